#pragma once
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "central/CentralStore.h"
#include "central/Sites.h"
#include "central/WebUsers.h"

namespace httplib {
class Server;
}

struct WebConfig {
    std::string address = "127.0.0.1";
    int port = 8080;  // 0: any free port
    std::string certFile;  // TLS with keyFile
    std::string keyFile;
    std::string usersFile;  // logins; needed, with TLS, to listen beyond this machine
};

// The page and its data over HTTP(S): the stations and calls as JSON, their
// changes as server-sent events, the history and its CSV, and the
// acknowledgements of the centre's operator. It gives nothing to the stations.
class CWebServer {
public:
    static constexpr int StreamsMax = 32;

    CWebServer(CSites& sites, CCentralStore& store);
    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    // False with the reason when the settings are refused or the port cannot be had.
    bool Start(const WebConfig& config, std::string& why);
    int Port() const { return port; }
    void Stop();

private:
    void Route();

    CSites& sites;
    CCentralStore& store;
    CWebUsers users;
    std::unique_ptr<httplib::Server> server;
    // On this machine's own address: the Host names the page may be asked by (no other
    // site's name rebound to 127.0.0.1). Empty: any, behind the login.
    std::set<std::string> hosts;
    std::thread listener;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> streams{0};
};

// Whether address is a numeric address of this machine (127.0.0.0/8 or ::1).
bool LoopbackAddress(const std::string& address);
