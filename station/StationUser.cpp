#include "station/StationUser.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
std::string LookUp()
{
    const uid_t uid = geteuid();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != 0)
        return found->pw_name;
    if (const char* user = std::getenv("USER"); user != nullptr && *user != 0)
        return user;
    return std::to_string(uid);
}
}  // namespace

const std::string& StationUser()
{
    static const std::string name = LookUp();
    return name;
}
