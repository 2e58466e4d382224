/*
 * Checks the text that goes into MQTT topics and reads files closed to other users. CheckTopicPart
 * walks a value one code point at a time through DecodeUtf8 and Refused, and reports a single
 * fault. ReadPasswordFile cuts the first line out of what ReadPrivateFile returns. No state is
 * kept between calls.
 */
#include "publisher/MqttConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The code point at text[at], its length in bytes; 0 for bytes that are no UTF-8.
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& point)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The lead byte gives only its payload bits, masked with 0x0F for three bytes. E2 82 AC builds
    // up as 0x2, 0x82, 0x20AC.
    point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length: C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so it is
    // refused.
    constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < Least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;  // an overlong form or no character
    return length;
}

bool Refused(TopicPart part, uint32_t point)
{
    // 0x80 to 0x9F arrive as two bytes, so this needs the decoded point; as single bytes they also
    // occur inside ordinary letters.
    const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
    return control || point == '+' || point == '#' || (part == TopicPart::StationId && point == '/');
}
}  // namespace

TopicPartFault CheckTopicPart(TopicPart part, const std::string& value)
{
    TopicPartFault fault;
    for (size_t at = 0; at < value.size();) {
        uint32_t point = 0;
        const size_t length = DecodeUtf8(value, at, point);
        if (length == 0) {
            fault.kind = TopicPartFault::Kind::NotUtf8;
            return fault;
        }
        if (Refused(part, point)) {
            fault.kind = TopicPartFault::Kind::Character;
            fault.character = static_cast<char32_t>(point);
            return fault;
        }
        at += length;
    }
    // Reached only once the whole value has decoded, so a refused character is reported ahead of
    // excess length. An empty value has no fault.
    if (part == TopicPart::Prefix && !value.empty() && value[0] == '$')
        fault.kind = TopicPartFault::Kind::Dollar;
    else if (value.size() > (part == TopicPart::StationId ? StationIdMaxBytes : PrefixMaxBytes))
        fault.kind = TopicPartFault::Kind::TooLong;
    return fault;
}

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
    // Missing stands for any failed open, also for a symbolic link at the end of the path, which
    // O_NOFOLLOW turns away.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return PasswordFile::Missing;
    struct stat node;
    // The checks are made on the file opened, so that it cannot be swapped between them.
    if (fstat(fd, &node) != 0 || !S_ISREG(node.st_mode)) {
        close(fd);
        return PasswordFile::NotRegular;
    }
    if (node.st_uid != geteuid() || (node.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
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
    // A refused file leaves content empty, so password is cleared too. With no line break the
    // whole text is kept; a file that starts with one gives Empty.
    password = content.substr(0, content.find_first_of("\r\n"));
    if (read != PasswordFile::Read)
        return read;
    return password.empty() ? PasswordFile::Empty : PasswordFile::Read;
}
