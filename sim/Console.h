#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/Records.h"

// Lines for the operator on standard output, whole, from any thread.
class ConsoleOutput {
public:
    void Say(const std::string& line);

private:
    std::mutex lock;
};

// The lines typed on a descriptor. The descriptor is left blocking, since a
// terminal's mode is shared with the shell; Read is called when poll says so.
class LineReader {
public:
    explicit LineReader(int fd);
    int Fd() const { return open ? fd : -1; }
    // One read's worth of complete lines; at the end of input the unfinished one too.
    std::vector<std::string> Read();

private:
    int fd;
    bool open = true;
    std::string partial;
};

// The --record file: "serial type index value", one record a line, flushed as written.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    bool Open(const std::string& path);
    void Append(const SiteRecords& records);

private:
    std::FILE* file = nullptr;
};
