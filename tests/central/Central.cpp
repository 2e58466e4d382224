#include "Central.h"

#include <csignal>
#include <httplib.h>
#include <sys/wait.h>

#include "Polling.h"

namespace {
constexpr unsigned StartMs = 20000;
constexpr unsigned EndMs = 20000;
constexpr const char* Address = "the page is at http";
constexpr const char* Subscribed = "subscribed at the broker";
}  // namespace

bool TestCentral::Start(const std::vector<std::string>& arguments, const std::string& outputFile)
{
    output = outputFile;
    std::vector<std::string> all = {P2B_CENTRAL};
    all.insert(all.end(), arguments.begin(), arguments.end());
    bool portGiven = false;
    for (const std::string& a : arguments)
        portGiven = portGiven || a == "--port";
    if (!portGiven)
        all.insert(all.end(), {"--port", "0"});
    if (!program.Start(all, {}, output))
        return false;
    port = 0;
    const bool started = WaitUntil(
        [&] {
            const std::string text = ReadWhole(output);
            const size_t at = text.find(Address);
            if (at == std::string::npos)
                return !program.Running() || (program.WaitForExit(0) && !program.Running());
            const size_t colon = text.find(':', text.find("://", at) + 3);
            const size_t end = text.find('/', colon);
            if (colon == std::string::npos || end == std::string::npos)
                return false;
            port = std::stoi(text.substr(colon + 1, end - colon - 1));
            return true;
        },
        StartMs);
    // Only then does a record published reach it: its session is new the first time.
    return started && port > 0 && WaitUntil([&] { return ReadWhole(output).find(Subscribed) != std::string::npos; }, StartMs);
}

bool TestCentral::Stop()
{
    program.Signal(SIGTERM);
    return program.WaitForExit(EndMs) && WIFEXITED(program.Status()) && WEXITSTATUS(program.Status()) == 0;
}

bool TestCentral::Kill()
{
    program.Signal(SIGKILL);
    return program.WaitForExit(EndMs);
}

std::string TestCentral::Output() const
{
    return ReadWhole(output);
}

int TestCentral::Get(const std::string& path, std::string& body) const
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    const httplib::Result r = client.Get(path.c_str());
    body = r ? r->body : std::string();
    return r ? r->status : -1;
}

int TestCentral::Post(const std::string& path, const std::string& body, const std::string& contentType, std::string& reply,
                      const std::vector<std::pair<std::string, std::string>>& headers) const
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    httplib::Headers h;
    for (const auto& [name, value] : headers)
        h.emplace(name, value);
    const httplib::Result r = client.Post(path.c_str(), h, body, contentType.c_str());
    reply = r ? r->body : std::string();
    return r ? r->status : -1;
}
