#pragma once
#include <mutex>
#include <string>

// The optional log file. Opened and closed on the window's thread, written on
// the poll thread; one lock serialises the three, so a line never reaches a
// closed or reused descriptor.
class CLogFile {
public:
    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Closes a file that is open, then starts an empty file at path, locked
    // against other writers. False when it cannot be created or locked.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;
    // One write() for the whole line, so a crash never leaves half a line;
    // nothing happens while no file is open, and a failed write is ignored.
    void Write(const std::string& line);

private:
    void CloseLocked();

    mutable std::mutex lock;
    int handle = -1;
};
