#include "ui/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Errors that say the folder cannot take the file at all.
bool FolderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOTDIR || error == ENOENT;
}

// The descriptor, or -errno. The folder is made only when it is missing.
int CreateForWriting(const std::string& path)
{
    constexpr int flags = O_CREAT | O_WRONLY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ignored;  // the second open says whether it worked
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        fd = ::open(path.c_str(), flags, 0644);
    }
    return fd >= 0 ? fd : -errno;
}

// Only a regular file has lines of an earlier run to drop; a device has none.
bool Empty(int fd)
{
    struct stat node;
    return fstat(fd, &node) == 0 && (!S_ISREG(node.st_mode) || ftruncate(fd, 0) == 0);
}

}  // namespace

CLogFile::~CLogFile()
{
    Close();
}

bool CLogFile::Open(const std::vector<std::string>& places)
{
    std::lock_guard<std::mutex> g(lock);
    CloseLocked();
    for (const std::string& place : places) {
        const Attempt attempt = OpenAt(place);
        if (attempt != Attempt::NextPlace)
            return attempt == Attempt::Opened;
    }
    return false;
}

CLogFile::Attempt CLogFile::OpenAt(const std::string& place)
{
    const int fd = CreateForWriting(place);
    if (fd < 0)
        return FolderRefuses(-fd) ? Attempt::NextPlace : Attempt::Refused;
    // Emptied only once the lock is ours, so another station's log is never cut.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !Empty(fd)) {
        ::close(fd);
        return Attempt::Refused;
    }
    handle = fd;
    path = place;
    lost = {};
    return Attempt::Opened;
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

std::string CLogFile::Path() const
{
    std::lock_guard<std::mutex> g(lock);
    return path;
}

CLogFile::Losses CLogFile::Lost() const
{
    std::lock_guard<std::mutex> g(lock);
    return lost;
}

void CLogFile::Write(const std::string& line)
{
    std::lock_guard<std::mutex> g(lock);
    if (handle < 0)
        return;
    const ssize_t written = ::write(handle, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size()))
        return;
    // A file is written short only when the disk fills up in the middle of the line.
    lost.error = written < 0 ? errno : ENOSPC;
    ++lost.lines;
}

void CLogFile::CloseLocked()
{
    if (handle >= 0)
        ::close(handle);  // closing also gives up the lock
    handle = -1;
    path.clear();
}
