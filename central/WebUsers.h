#pragma once
#include <map>
#include <string>

#include "publisher/MqttConfig.h"

// Who may use the page: a file of "user:password" lines ('#' begins a
// comment), refused as the station's password file is unless only its owner
// may read it.
class CWebUsers {
public:
    PasswordFile Load(const std::string& path);
    bool Empty() const { return users.empty(); }
    // The value of an Authorization header, "Basic <base64 of user:password>"; the user when it fits.
    bool Check(const std::string& authorization, std::string& user) const;

private:
    std::map<std::string, std::string> users;
};
