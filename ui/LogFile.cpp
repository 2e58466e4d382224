#include "ui/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CLogFile::~CLogFile()
{
    Close();
}

bool CLogFile::Open(const std::string& path)
{
    std::lock_guard<std::mutex> g(lock);
    CloseLocked();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Emptied only once the lock is ours, so another station's log is never cut.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    handle = fd;
    return true;
}

void CLogFile::Close()
{
    std::lock_guard<std::mutex> g(lock);
    CloseLocked();
}

bool CLogFile::IsOpen() const
{
    std::lock_guard<std::mutex> g(lock);
    return handle >= 0;
}

void CLogFile::Write(const std::string& line)
{
    std::lock_guard<std::mutex> g(lock);
    if (handle < 0)
        return;
    const ssize_t written = ::write(handle, line.data(), line.size());
    static_cast<void>(written);  // a failed write is ignored; the row in the list stands
}

void CLogFile::CloseLocked()
{
    if (handle >= 0)
        ::close(handle);  // closing also gives up the lock
    handle = -1;
}
