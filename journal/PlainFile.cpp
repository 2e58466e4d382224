#include "journal/PlainFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PlainFile InspectPlainFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? PlainFile::Missing : PlainFile::Unreadable;
    struct stat node;
    const bool regular = fstat(fd, &node) == 0 && S_ISREG(node.st_mode);
    close(fd);
    return regular ? PlainFile::Regular : PlainFile::NotRegular;
}
