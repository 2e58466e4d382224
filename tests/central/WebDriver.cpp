/*
 * Drives a headless chromium through chromedriver's HTTP interface on 127.0.0.1. Start launches
 * the driver, waits until it answers and opens a session, whose id is part of the path of later
 * commands. These go through Command, which returns the reply's value or, on failure, null with
 * the reason in error. Quit closes the session before it ends the driver.
 */
#include "WebDriver.h"

#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <unistd.h>

#include "Broker.h"
#include "Polling.h"

using nlohmann::json;

namespace {
constexpr unsigned StartMs = 30000;

// Returns the first executable of that name in the folders of PATH, or an empty string when there
// is none.
std::string OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= dirs.size()) {
        const size_t end = dirs.find(':', begin);
        // For the last folder end is npos, and the huge length makes substr take the rest. In
        // "/usr/bin:/bin" the first folder is 8 characters from 0 and the second runs from 9 to
        // the end.
        const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return {};
}
}  // namespace

std::string ChromiumPath()
{
    const char* set = std::getenv("P2B_CHROMIUM");
    // An unset or empty variable falls back to PATH; a set one is taken as it is, without a check
    // that the program exists.
    return set != nullptr && set[0] != '\0' ? set : OnPath("chromium");
}

WebDriver::~WebDriver()
{
    Quit();
}

bool WebDriver::Start(const std::string& folder)
{
    const std::string chromedriver = OnPath("chromedriver"), chromium = ChromiumPath();
    if (chromedriver.empty() || chromium.empty()) {
        error = "chromium or chromedriver is not on PATH";
        return false;
    }
    port = FreePort();
    if (!driver.Start({chromedriver, "--port=" + std::to_string(port), "--log-path=" + folder + "/chromedriver.log"}, {},
                      folder + "/chromedriver.out"))
        return false;
    json args = {"--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--window-size=1280,1000",
                 "--user-data-dir=" + folder + "/profile"};
    if (geteuid() == 0)
        args.push_back("--no-sandbox");  // chromium's sandbox refuses root
    // nlohmann makes an object of a brace list whose elements are all pairs starting with a
    // string, and an array of any other list.
    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", {{"binary", chromium}, {"args", args}}}}}}}};
    json reply;
    const bool up = WaitUntil(
        [&] {
            httplib::Client probe("127.0.0.1", port);
            // Any HTTP answer ends the wait, whatever its status.
            return static_cast<bool>(probe.Get("/status"));
        },
        StartMs);
    if (!up) {
        error = "chromedriver did not answer";
        return false;
    }
    reply = Command("POST", "/session", capabilities);
    // When Command failed, the reply is null and error already holds the reason.
    if (!reply.is_object() || !reply.contains("sessionId"))
        return false;
    session = reply["sessionId"].get<std::string>();
    return true;
}

void WebDriver::Quit()
{
    // The driver must still run to close the browser. Clearing the session afterwards lets the
    // destructor call Quit again without a second DELETE.
    if (!session.empty())
        Command("DELETE", "/session/" + session, nullptr);
    session.clear();
    if (driver.Running()) {
        driver.Signal(SIGTERM);
        driver.WaitForExit(StartMs);
    }
}

json WebDriver::Command(const std::string& method, const std::string& path, const json& body)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const httplib::Result r = method == "POST"     ? client.Post(path.c_str(), body.dump(), "application/json")
                              : method == "DELETE" ? client.Delete(path.c_str())
                                                   : client.Get(path.c_str());
    if (!r) {
        error = "chromedriver: " + httplib::to_string(r.error());
        return json();
    }
    // With exceptions off, a body that is not JSON gives a discarded value, which the is_object
    // test below turns away.
    const json reply = json::parse(r->body, nullptr, false);
    if (r->status != 200 || !reply.is_object() || !reply.contains("value")) {
        error = r->body.substr(0, 500);
        return json();
    }
    // A new session answers with the id beside its capabilities.
    if (reply["value"].is_object() && reply["value"].contains("sessionId"))
        return reply["value"];
    // This may be null on success too, for a script that returns nothing, so callers look at error
    // to tell the two apart.
    return reply["value"];
}

bool WebDriver::Open(const std::string& url)
{
    // Command sets error but does not clear it; an old text left here would make a good command
    // look failed.
    error.clear();
    Command("POST", "/session/" + session + "/url", {{"url", url}});
    return error.empty();
}

json WebDriver::Script(const std::string& body)
{
    error.clear();
    json value = Command("POST", "/session/" + session + "/execute/sync", {{"script", body}, {"args", json::array()}});
    return error.empty() ? value : json();
}

std::string WebDriver::Element(const std::string& selector)
{
    error.clear();
    const json found = Command("POST", "/session/" + session + "/element", {{"using", "css selector"}, {"value", selector}});
    if (!found.is_object() || found.empty())
        return {};
    // The reply has a single member, whose key is a fixed name from the WebDriver standard and
    // whose value is the element's id, so the first value is the id.
    return found.begin().value().get<std::string>();
}

// Found and clicked in one turn of the page's script: the page rebuilds its lists as
// changes come, and an element found in one command may be gone by the next.
bool WebDriver::Click(const std::string& selector)
{
    // dump() quotes and escapes the selector into a JavaScript string: a[href="x"] becomes
    // "a[href=\"x\"]".
    const json done = Script("const e = document.querySelector(" + json(selector).dump() +
                             "); if (!e) return false; e.click(); return true;");
    // Null, from a failed script, is not equal to true, so it counts as not clicked.
    return done == true;
}

bool WebDriver::Type(const std::string& selector, const std::string& text)
{
    const std::string id = Element(selector);
    if (id.empty())
        return false;
    Command("POST", "/session/" + session + "/element/" + id + "/value", {{"text", text}});
    return error.empty();
}
