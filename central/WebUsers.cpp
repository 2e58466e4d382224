/*
 * Reads a file of logins and checks HTTP Basic Authorization headers against it. Load fills the
 * user map; Check decodes the header, splits it at the first colon and compares the password with
 * the one stored for that user. Load must be finished before several threads call Check, since the
 * map has no lock.
 */
#include "central/WebUsers.h"

#include <sstream>

#include "central/CentralMessages.h"

namespace {
constexpr size_t UserBytes = 64;
constexpr size_t HeaderBytes = 1024;

bool Base64(const std::string& text, std::string& out)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            if (i + 2 < text.size() || (i + 1 < text.size() && text[i + 1] != '='))
                return false;
            continue;
        }
        const size_t v = alphabet.find(c);
        if (v == std::string::npos)
            return false;
        // YTpi gives a:b: after the T twelve bits are held, eight go out as a and four wait for
        // the next letter. Bits left over at the end, as in YQ==, are dropped.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return true;
}

// Compares in a time that does not tell how much of it matched.
bool Same(const std::string& a, const std::string& b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    // The index wraps, so abab against ab matches at every position and just the length difference
    // already in diff refuses it. For an empty b the divisor is 1, which avoids a division by
    // zero.
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.empty() ? 1 : b.size())]);
    return diff == 0 && !b.empty();
}
}  // namespace

PasswordFile CWebUsers::Load(const std::string& path)
{
    users.clear();
    std::string content;
    const PasswordFile read = ReadPrivateFile(path, content);
    if (read != PasswordFile::Read)
        return read;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t colon = line.find(':');
        // Unusable lines are skipped, not reported. The first colon splits, so op:x:y is user op
        // with password x:y; of two lines for one user the last stands.
        if (line.empty() || line[0] == '#' || colon == std::string::npos || colon == 0 || colon + 1 == line.size())
            continue;
        const std::string user = line.substr(0, colon);
        if (PlainText(user, UserBytes))
            users[user] = line.substr(colon + 1);
    }
    return users.empty() ? PasswordFile::Empty : PasswordFile::Read;
}

bool CWebUsers::Check(const std::string& authorization, std::string& user) const
{
    constexpr const char* Scheme = "Basic ";
    if (authorization.size() > HeaderBytes || authorization.rfind(Scheme, 0) != 0)
        return false;
    std::string pair;
    if (!Base64(authorization.substr(6), pair))
        return false;
    const size_t colon = pair.find(':');
    if (colon == std::string::npos)
        return false;
    const auto found = users.find(pair.substr(0, colon));
    if (found == users.end() || !Same(pair.substr(colon + 1), found->second))
        return false;
    user = found->first;
    return true;
}
