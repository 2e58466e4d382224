#include "station/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Errors that say the place cannot take the file at all; ELOOP, ENXIO and
// EISDIR: a link, a pipe or a folder of that name, which the log never writes through.
bool FolderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOTDIR || error == ENOENT ||
           error == ELOOP || error == ENXIO || error == EISDIR;
}

// The descriptor, or -errno. The folder is made only when it is missing. A
// link is never followed and a pipe never waited for.
int CreateForWriting(const std::string& path)
{
    constexpr int flags = O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ignored;  // the second open says whether it worked
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        fd = ::open(path.c_str(), flags, 0644);
    }
    return fd >= 0 ? fd : -errno;
}

// Only a file of the log's own: a device, a pipe or a second name of another
// file (a hard link) would be emptied and written over.
bool OwnRegularFile(int fd)
{
    struct stat node;
    return fstat(fd, &node) == 0 && S_ISREG(node.st_mode) && node.st_nlink == 1;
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
    if (!OwnRegularFile(fd)) {
        ::close(fd);
        return Attempt::NextPlace;
    }
    // Emptied only once the lock is ours, so another station's log is never cut.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        ::close(fd);
        return Attempt::Refused;
    }
    handle = fd;
    path = place;
    lost = {};
    size = 0;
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
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(handle, line.data() + written, line.size() - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        CutBack(count < 0 ? errno : EIO);
        return;
    }
    size += written;
}

// A line written in part is cut off again, so the next one starts a line of
// its own; the file ends with the last whole line.
void CLogFile::CutBack(int error)
{
    if (ftruncate(handle, static_cast<off_t>(size)) != 0 || lseek(handle, static_cast<off_t>(size), SEEK_SET) < 0)
        error = errno;
    lost.error = error;
    ++lost.lines;
}

void CLogFile::CloseLocked()
{
    if (handle >= 0)
        ::close(handle);  // closing also gives up the lock
    handle = -1;
    path.clear();
}
