#pragma once
// A virtual panel linked as COM1 in a private port folder, and a station-side
// poller opened on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/PortFolder.h"
#include "sim/VirtualPanel.h"

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const Bytes& b)
{
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// A private XDG_CONFIG_HOME for one test, removed afterwards.
class ConfigHome {
public:
    ConfigHome()
    {
        char tmpl[] = "/tmp/p2b-test-XXXXXX";
        path = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigHome() { std::filesystem::remove_all(path); }
    std::string path;
};

inline uint64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr uint32_t RootSerial = 10300000;
