// The centre's page and its data over HTTP, as built: what it answers to
// hostile input, what it refuses to start with, logins and TLS, and the
// calls of a station gone and acknowledged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Broker.h"
#include "Central.h"
#include "FakeStation.h"
#include "Polling.h"

using nlohmann::json;

namespace {
constexpr unsigned WaitMs = 30000;
constexpr const char* J1 = "5663a9b63639fb04";
// A panel message with zone 3 in use and in alarm: state 129 is 0x80 | 0x01.
constexpr const char* FirePanel =
    "{\"serial\":10300000,\"mode\":1,\"lines\":0,\"zones\":[{\"zone\":3,\"state\":129}],\"devices\":[],\"level\":\"fire\"}";

// Gives each test a folder and a running broker of its own. The centre is not started here,
// because the tests need different arguments: a test calls StartCentral, or starts a TestCentral
// of its own.
class CentralWeb : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/p2b_web_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder + "/broker");
        ASSERT_TRUE(broker.Start(folder + "/broker"));
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the broker may still be using the
        // folder. The error_code form keeps a failed removal from throwing.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    // The arguments common to every start of the centre; a test adds its own after them.
    std::vector<std::string> Base() const
    {
        return {"--broker-port", std::to_string(broker.Port()), "--store", folder + "/central.sqlite"};
    }
    bool StartCentral(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = Base();
        args.insert(args.end(), extra.begin(), extra.end());
        return central.Start(args, folder + "/central.out");
    }
    json State()
    {
        std::string body;
        // Any status but 200 gives null, and a body that does not parse gives a discarded value.
        // Neither is an object, which is what Call tests for.
        return central.Get("/api/state", body) == 200 ? json::parse(body, nullptr, false) : json();
    }
    // The call of a station's element, or null.
    json Call(const std::string& station, const std::string& element)
    {
        // Each call fetches the state anew, so it can be polled. Null means that there is no such
        // call yet or that the centre gave no usable answer, and a wait simply tries again. Of
        // several matching calls the first in the list is returned.
        const json state = State();
        if (state.is_object())
            for (const json& c : state["calls"])
                if (c["station"] == station && c["element"] == element)
                    return c;
        return json();
    }
    std::string Private(const std::string& name, const std::string& text, mode_t mode)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << text;
        // Sets the mode exactly, whatever the umask made of it when the file was created.
        chmod(path.c_str(), mode);
        return path;
    }

    std::string folder;
    TestBroker broker;
    TestCentral central;
};

// Takes one station from a burning zone to a lost connection, then acknowledges the zone's call
// while the station is away, and checks both the page's state and the stored list.
TEST_F(CentralWeb, AStationGoneIsShownOfflineAndAsACallAndItsAcknowledgementIsRecordedWithTheUser)
{
    ASSERT_TRUE(StartCentral()) << central.Output();
    FakeStation desk("desk-1", J1);
    ASSERT_TRUE(desk.Connect(broker.Port()));
    ASSERT_TRUE(desk.Panel(10300000, FirePanel));
    // The message passes through the broker, so the call appears some time after Panel returns;
    // the test polls for it, and on a timeout prints the last state.
    ASSERT_TRUE(WaitUntil([&] { return !Call("desk-1", "zone").is_null(); }, WaitMs)) << State().dump();
    EXPECT_EQ(Call("desk-1", "zone")["level"], "fire");
    desk.Drop();
    ASSERT_TRUE(WaitUntil([&] { return !Call("desk-1", "station").is_null(); }, WaitMs)) << State().dump();
    EXPECT_EQ(State()["stations"][0]["presence"], "offline");
    EXPECT_EQ(Call("desk-1", "station")["level"], "fault");
    EXPECT_EQ(Call("desk-1", "zone")["current"], false);  // the last known, while the station is away

    std::string reply;
    const std::string ack = R"({"station":"desk-1","element":"zone","serial":10300000,"number":3,"user":"Иванов"})";
    ASSERT_EQ(central.Post("/api/ack", ack, "application/json", reply), 200) << reply;
    // Read without waiting: once the post has answered 200, the next state must already show the
    // acknowledgement.
    EXPECT_EQ(Call("desk-1", "zone")["acknowledged"], true);
    std::string acks;
    ASSERT_EQ(central.Get("/api/acks", acks), 200);
    const json list = json::parse(acks);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["user"], "Иванов");
    // The request carried neither level nor text, so the centre must have taken both from the
    // call.
    EXPECT_EQ(list[0]["level"], "fire");
    EXPECT_EQ(list[0]["text"], "ТРЕВОГА");
    // A zone that calls for nothing has no call to acknowledge.
    EXPECT_EQ(central.Post("/api/ack", R"({"station":"desk-1","element":"zone","serial":10300000,"number":4,"user":"x"})",
                           "application/json", reply),
              404);
    ASSERT_TRUE(central.Stop()) << central.Output();
}

// Each row is one request with the status it must get. They all go to the same running centre, and
// the checks after the loop show that none of them changed anything.
TEST_F(CentralWeb, EveryHostileRequestIsRefusedWithoutHarm)
{
    ASSERT_TRUE(StartCentral()) << central.Output();
    FakeStation desk("desk-1", J1);
    ASSERT_TRUE(desk.Connect(broker.Port()));
    ASSERT_TRUE(desk.Panel(10300000, FirePanel));
    // The call must exist before the table starts, or the acknowledgements in it could be refused
    // merely for want of a call.
    ASSERT_TRUE(WaitUntil([&] { return !Call("desk-1", "zone").is_null(); }, WaitMs));
    // Valid in itself: it names the zone that is calling. Where a row sends it, the refusal must
    // therefore come from the content type, the Origin or Host header, or the size.
    const std::string goodAck = R"({"station":"desk-1","element":"zone","serial":10300000,"number":3,"user":"u"})";
    struct Case {
        const char* what;
        std::string method, path, body, type;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    // Many rows sit just past a limit: 4294967296 is 2^32, one more than 32 bits hold, and 1001 is
    // one past the greatest limit. The deep JSON is 2000 + 2000 = 4000 bytes, under 4 KiB, so it
    // is refused with 400 and not for its size. The row with SQL expects 200, because such a text
    // is merely searched for.
    const Case cases[] = {
        {"an unknown parameter", "GET", "/api/history?station=desk-1&drop=1", "", "", {}, 400},
        {"a parameter twice", "GET", "/api/history?limit=1&limit=2", "", "", {}, 400},
        {"a negative serial", "GET", "/api/history?serial=-1", "", "", {}, 400},
        {"a serial past 32 bits", "GET", "/api/history?serial=4294967296", "", "", {}, 400},
        {"a number past 64 bits", "GET", "/api/state?since=999999999999999999999", "", "", {}, 400},
        {"an exponent", "GET", "/api/panel?station=desk-1&serial=1e7", "", "", {}, 400},
        {"a limit of 0", "GET", "/api/history?limit=0", "", "", {}, 400},
        {"a limit past 1000", "GET", "/api/history?limit=1001", "", "", {}, 400},
        {"a time that is none", "GET", "/api/history?from=2025-02-30", "", "", {}, 400},
        {"a station with a slash", "GET", "/api/history?station=a%2Fb", "", "", {}, 400},
        {"a station with a wildcard", "GET", "/api/panel?station=%23&serial=10300000", "", "", {}, 400},
        {"a control character", "GET", "/api/history?text=a%01b", "", "", {}, 400},
        {"a broken UTF-8", "GET", "/api/history?text=%FF%FE", "", "", {}, 400},
        {"a text too long", "GET", "/api/history?text=" + std::string(201, 'x'), "", "", {}, 400},
        {"SQL in the text", "GET", "/api/history?text=%27%20OR%201%3D1%20--", "", "", {}, 200},
        {"a parameter on the page", "GET", "/?x=%3Cscript%3E", "", "", {}, 400},
        {"a path out of the page", "GET", "/../../etc/passwd", "", "", {}, 404},
        {"an encoded path out", "GET", "/%2e%2e/%2e%2e/etc/passwd", "", "", {}, 404},
        {"a panel not there", "GET", "/api/panel?station=desk-1&serial=10300001", "", "", {}, 404},
        {"a panel without station", "GET", "/api/panel?serial=10300000", "", "", {}, 400},
        {"an ack as a form", "POST", "/api/ack", goodAck, "application/x-www-form-urlencoded", {}, 415},
        {"an ack as text", "POST", "/api/ack", goodAck, "text/plain", {}, 415},
        {"an ack from another site", "POST", "/api/ack", goodAck, "application/json", {{"Origin", "http://evil.example"}}, 403},
        {"an ack not JSON", "POST", "/api/ack", "{\"station\":", "application/json", {}, 400},
        {"an ack of an array", "POST", "/api/ack", "[1,2]", "application/json", {}, 400},
        {"an ack with a field more", "POST", "/api/ack",
         R"({"station":"desk-1","element":"zone","serial":10300000,"number":3,"user":"u","command":"reset"})",
         "application/json", {}, 400},
        {"an ack of a negative number", "POST", "/api/ack",
         R"({"station":"desk-1","element":"zone","serial":10300000,"number":-3,"user":"u"})", "application/json", {}, 400},
        {"an ack of an unknown element", "POST", "/api/ack",
         R"({"station":"desk-1","element":"panel","serial":10300000,"number":3,"user":"u"})", "application/json", {}, 404},
        {"an ack without a user", "POST", "/api/ack",
         R"({"station":"desk-1","element":"zone","serial":10300000,"number":3})", "application/json", {}, 400},
        {"an ack by a user with a line break", "POST", "/api/ack",
         R"({"station":"desk-1","element":"zone","serial":10300000,"number":3,"user":"a\nb"})", "application/json", {}, 400},
        {"a body past 4 KiB", "POST", "/api/ack", std::string(5000, ' ') + goodAck, "application/json", {}, 413},
        {"a deep JSON", "POST", "/api/ack", std::string(2000, '[') + std::string(2000, ']'), "application/json", {}, 400},
        {"a page posted to", "POST", "/", "x", "text/plain", {}, 404},
        {"another site's name rebound to this machine", "POST", "/api/ack", goodAck, "application/json",
         {{"Host", "evil.example:8080"}}, 403},
        {"the state asked by another name", "POST", "/api/state", "", "text/plain", {{"Host", "evil.example"}}, 403},
    };
    for (const Case& c : cases) {
        std::string reply;
        // Type, body and headers go out only with a POST; a GET row that set them would be sent
        // without them.
        const int status =
            c.method == "GET" ? central.Get(c.path, reply) : central.Post(c.path, c.body, c.type, reply, c.headers);
        // EXPECT lets the remaining rows run after a failure, and what names the row that failed.
        EXPECT_EQ(status, c.status) << c.what << ": " << reply.substr(0, 200);
    }
    // Nothing of it acknowledged the call, and the centre still answers.
    EXPECT_EQ(Call("desk-1", "zone")["acknowledged"], false);
    std::string acks;
    ASSERT_EQ(central.Get("/api/acks", acks), 200);
    // The stored list is compared as text, so it must be exactly an empty array.
    EXPECT_EQ(acks, "[]");
    ASSERT_TRUE(central.Stop()) << central.Output();
}

// Each row adds its arguments to Base(), which is enough for a start on its own, so the refusal
// comes from what the row adds.
TEST_F(CentralWeb, SettingsThatWouldOpenThePageToOthersAreRefusedAtStart)
{
    // The two files have the same content and differ only in mode, 0600 against 0644, so the mode
    // alone decides whether one is refused.
    const std::string users = Private("users", "admin:secret\n", 0600);
    const std::string shared = Private("shared-users", "admin:secret\n", 0644);
    // Made with mode 0600, so that it is refused for being a pipe and not for who may read it.
    const std::string pipe = folder + "/users-pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // nothing ever writes it: read, it would wait for good
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    };
    // The text in says must appear in the output, which shows that the centre refused for the
    // expected reason and not for some other one. The second row does give a users file, so TLS is
    // the only thing it lacks.
    const Case cases[] = {
        {"another address without TLS", {"--listen", "192.0.2.1"}, "needs TLS and a users file"},
        {"another address with users and no TLS", {"--listen", "0.0.0.0", "--users-file", users}, "needs TLS"},
        {"a host name to listen on", {"--listen", "localhost"}, "not a numeric address"},
        {"a users file others may read", {"--users-file", shared}, "may be read by others"},
        {"a users file not there", {"--users-file", folder + "/none"}, "was not read"},
        {"a users file that is a pipe", {"--users-file", pipe}, "is not a plain file"},
        {"a certificate without its key", {"--tls-cert", folder + "/cert.pem"}, "both a certificate and its key"},
        {"a broker password others may read", {"--password-file", shared}, "readable by others"},
        {"a root with a wildcard", {"--root", "p2b/#"}, "bad root topic"},
        {"a port past 65535", {"--port", "70000"}, "bad port"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = Base();
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A new object for each row, so that the exit status read below belongs to this start
        // alone.
        TestCentral refused;
        EXPECT_FALSE(refused.Start(args, folder + "/refused.out")) << c.what;
        // A false from Start does not prove that the process has ended. It must exit by itself
        // within the wait, and only then is there a status to read.
        ASSERT_TRUE(refused.Process().WaitForExit(WaitMs)) << c.what;
        // WEXITSTATUS is 0 for a process ended by a signal, so a crash fails this check as a clean
        // exit would.
        EXPECT_NE(WEXITSTATUS(refused.Process().Status()), 0) << c.what;
        EXPECT_NE(refused.Output().find(c.says), std::string::npos) << c.what << ": " << refused.Output();
    }
}

// Makes a certificate for this run, starts the centre with it and a users file, and then tries no
// login, a wrong password and a right one on the same client.
TEST_F(CentralWeb, WithTlsAndUsersThePageAsksForALoginAndTheAcknowledgementNamesIt)
{
    const std::string cert = folder + "/cert.pem", key = folder + "/key.pem";
    ASSERT_EQ(std::system((std::string(P2B_OPENSSL) + " req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                           key + " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // One name:password to a line, with a comment line first. The first login has Cyrillic letters
    // and a space in its password, so the login below also checks that these survive the header
    // and the file.
    const std::string users = Private("users", "# who may\nИванов:верный пароль\nadmin:secret\n", 0600);
    ASSERT_TRUE(StartCentral({"--tls-cert", cert, "--tls-key", key, "--users-file", users})) << central.Output();
    FakeStation desk("desk-1", J1);
    ASSERT_TRUE(desk.Connect(broker.Port()));
    ASSERT_TRUE(desk.Panel(10300000, FirePanel));

    httplib::SSLClient client("127.0.0.1", central.Port());
    client.set_ca_cert_path(cert.c_str());
    // With verification on, a request succeeds only if the centre presents the certificate made
    // above.
    client.enable_server_certificate_verification(true);
    const httplib::Result anonymous = client.Get("/api/state");
    // Without a reply there is nothing behind the arrow below, so the test stops here and prints
    // the connection error.
    ASSERT_TRUE(anonymous) << httplib::to_string(anonymous.error());
    EXPECT_EQ(anonymous->status, 401);
    // This header is what makes a browser ask for a name and password; a 401 without it would only
    // show an error.
    EXPECT_NE(anonymous->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
    client.set_basic_auth("admin", "wrong");
    EXPECT_EQ(client.Get("/")->status, 401);
    // The login stays set on the client, so the requests from here on, the acknowledgement
    // included, are made by this user.
    client.set_basic_auth("Иванов", "верный пароль");
    EXPECT_EQ(client.Get("/")->status, 200);
    // Polls with the TLS client, because State() and Call() go through central.Get, which speaks
    // plain HTTP. The zone's call is looked for in the raw body, and r is tested first, since a
    // failed request has no body.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const httplib::Result r = client.Get("/api/state");
            return r && r->body.find("\"element\":\"zone\"") != std::string::npos;
        },
        WaitMs));
    // The login names who acknowledged, whatever the body says.
    const httplib::Result acked = client.Post(
        "/api/ack", R"({"station":"desk-1","element":"zone","serial":10300000,"number":3,"user":"someone else"})",
        "application/json");
    ASSERT_TRUE(acked);
    EXPECT_EQ(acked->status, 200) << acked->body;
    const json list = json::parse(client.Get("/api/acks")->body);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["user"], "Иванов");
    // Plain HTTP on the TLS port gets no page.
    std::string body;
    // The same port, asked without TLS. Any result other than 200 will do, as the way it fails
    // does not matter.
    EXPECT_NE(central.Get("/api/state", body), 200);
    ASSERT_TRUE(central.Stop()) << central.Output();
}

}  // namespace
