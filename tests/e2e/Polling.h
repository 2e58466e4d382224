#pragma once
// Watching what another process writes: files read whole, and conditions
// polled until they hold or the time is up, or until the programs stop moving.
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <thread>

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Bytes in the files together; a file not there counts 0.
inline size_t SizeOf(const std::vector<std::string>& paths) {
    size_t total = 0;
    for (const std::string& path : paths) {
        struct stat file;
        if (stat(path.c_str(), &file) == 0) total += static_cast<size_t>(file.st_size);
    }
    return total;
}

// Waits until condition holds as long as the files grow: false once they have
// not grown for stallMs, or after limitMs in all. On a slow machine the
// programs take longer, not stop; a stall means they are stuck.
inline bool WaitWhileGrowing(const std::function<bool()>& condition, const std::vector<std::string>& files,
                             unsigned stallMs, unsigned limitMs) {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::milliseconds(limitMs);
    size_t size = SizeOf(files);
    auto grew = Clock::now();
    while (!condition()) {
        const auto now = Clock::now();
        const size_t nowSize = SizeOf(files);
        if (nowSize != size) {
            size = nowSize;
            grew = now;
        }
        if (now > limit || now - grew > std::chrono::milliseconds(stallMs)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
