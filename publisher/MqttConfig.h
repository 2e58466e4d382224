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

    bool Enabled() const { return !host.empty(); }
};

// The host's name, the default station id.
std::string HostName();

enum class PasswordFile { Read, Missing, Unsafe, Empty };
// The file at path, up to 64 KiB; refused unless it is a plain file of this
// user's that no one else may read or write.
PasswordFile ReadPrivateFile(const std::string& path, std::string& content);
// The first line of the file at path; refused unless the file is a plain file
// of this user's that no one else may read or write.
PasswordFile ReadPasswordFile(const std::string& path, std::string& password);
