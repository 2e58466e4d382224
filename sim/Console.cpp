/*
 * Handles console lines in and out and writes records to a file. Input is split at newlines, and
 * an unfinished line waits in partial for later reads.
 */
#include "sim/Console.h"

#include <cerrno>
#include <unistd.h>

void ConsoleOutput::Say(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

LineReader::LineReader(int fd) : fd(fd) {}

std::vector<std::string> LineReader::Read() {
    std::vector<std::string> lines;
    char bytes[512];
    ssize_t count = read(fd, bytes, sizeof bytes);
    // After EAGAIN or EINTR the reader stays open; the loop below does nothing and no line is
    // returned.
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
        // From here on Fd() gives -1, which poll ignores.
        open = false;
        if (!partial.empty()) lines.push_back(partial);
        partial.clear();
        return lines;
    }
    // Reading "ab\ncd" returns "ab" and keeps "cd" for the next call.
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n') {
            partial += bytes[i];
            continue;
        }
        lines.push_back(partial);
        partial.clear();
    }
    return lines;
}

RecordFile::~RecordFile() {
    if (file) std::fclose(file);
}

bool RecordFile::Open(const std::string& path) {
    file = std::fopen(path.c_str(), "w");
    return file != nullptr;
}

void RecordFile::Append(const SiteRecords& records) {
    if (!file || records.empty()) return;
    for (const SiteRecord& r : records) std::fprintf(file, "%u %u %u %u\n", r.serial, r.type, r.index, r.value);
    std::fflush(file);
}
