#include "publisher/MqttConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "station";
    return name;
}

PasswordFile ReadPrivateFile(const std::string& path, std::string& content)
{
    content.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return PasswordFile::Missing;
    struct stat node;
    // The checks are made on the file opened, so that it cannot be swapped between them.
    if (fstat(fd, &node) != 0 || !S_ISREG(node.st_mode) || node.st_uid != geteuid() ||
        (node.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return PasswordFile::Unsafe;
    }
    char buffer[1024];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && content.size() < 65536)
        content.append(buffer, static_cast<size_t>(n));
    close(fd);
    return content.empty() ? PasswordFile::Empty : PasswordFile::Read;
}

PasswordFile ReadPasswordFile(const std::string& path, std::string& password)
{
    std::string content;
    const PasswordFile read = ReadPrivateFile(path, content);
    password = content.substr(0, content.find_first_of("\r\n"));
    if (read != PasswordFile::Read)
        return read;
    return password.empty() ? PasswordFile::Empty : PasswordFile::Read;
}
