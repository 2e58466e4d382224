#pragma once
#include <cstdint>
#include <string>

// Where and how the station publishes. An empty host: it does not.
struct MqttConfig {
    std::string host;
    int port = 1883;
    // TLS when caFile is set; a client certificate when certFile and keyFile are.
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string user;
    std::string password;  // read from a file, never kept in the settings
    std::string stationId;
    std::string prefix;  // topics begin with it
    int keepAliveS = 10;  // 5 at least
    int reconnectMaxS = 8;
    // A record the broker refuses for longer than this is a fault of the station's.
    int undeliveredFaultS = 60;

    bool Enabled() const { return !host.empty(); }
};

// The two settings that make the topics, each checked on its own.
enum class TopicPart { StationId, Prefix };
// What makes a station id or a prefix unfit for a topic: a wildcard (+, #),
// NUL or another control character; in a station id a level separator (/);
// a prefix that begins with $, which brokers keep for themselves; more bytes
// than the limit; bytes that are no UTF-8.
struct TopicPartFault {
    enum class Kind { None, Character, Dollar, TooLong, NotUtf8 };
    Kind kind = Kind::None;
    char32_t character = 0;  // the code point refused, for Character
    explicit operator bool() const { return kind != Kind::None; }
};
constexpr size_t StationIdMaxBytes = 64;
constexpr size_t PrefixMaxBytes = 128;
TopicPartFault CheckTopicPart(TopicPart part, const std::string& value);

// The host's name, the default station id.
std::string HostName();

enum class PasswordFile { Read, Missing, NotRegular, Unsafe, Empty };
// The file at path, up to 64 KiB; refused unless it is a plain file of this
// user's that no one else may read or write. Opened without waiting, so a
// pipe or a device there never holds the caller up.
PasswordFile ReadPrivateFile(const std::string& path, std::string& content);
// The first line of the file at path; refused unless the file is a plain file
// of this user's that no one else may read or write. Opened without waiting,
// so a pipe or a device there never holds the caller up.
PasswordFile ReadPasswordFile(const std::string& path, std::string& password);
