#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The optional log file. Opened and closed on the window's thread, written on
// the poll thread; one lock serialises the three, so a line never reaches a
// closed or reused descriptor.
class CLogFile {
public:
    // Lines that did not reach the file since it was opened.
    struct Losses {
        uint64_t lines = 0;
        int error = 0;  // errno of the latest loss
    };

    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Closes a file that is open, then starts an empty file at the first of
    // places whose folder takes it, locked against other writers. A missing
    // folder is made; one that is read-only, forbidden or not a folder passes
    // to the next place, as does a name that is a link, a device, a pipe, a folder or a
    // second name of another file. False when no place took it, or when the file is
    // locked: another station is logging there, and a second log elsewhere
    // would split one record in two.
    bool Open(const std::vector<std::string>& places);
    void Close();
    bool IsOpen() const;
    // The open file's path; empty while none is open.
    std::string Path() const;
    Losses Lost() const;
    // One write() for the whole line, so a crash never leaves half a line;
    // nothing happens while no file is open. A line that does not fit whole
    // (a full disk, a size limit) is cut off again and counted, and the next
    // line is tried all the same: a full disk may be given room again.
    void Write(const std::string& line);

private:
    enum class Attempt { Opened, NextPlace, Refused };
    Attempt OpenAt(const std::string& path);
    void CloseLocked();
    void CutBack(int error);

    mutable std::mutex lock;
    int handle = -1;
    uint64_t size = 0;  // bytes of whole lines in the file
    std::string path;
    Losses lost;
};
