#pragma once
#include <string>

#include "central/WebServer.h"
#include "publisher/MqttConfig.h"

// What p2b-central is told on its command line.
struct CentralOptions {
    MqttConfig broker;  // stationId is the centre's client id
    std::string passwordFile;
    std::string root = "p2b";
    std::string shareGroup;
    std::string storePath;  // SQLite
    std::string postgres;   // a libpq connection string: PostgreSQL instead
    WebConfig web;
    bool help = false;
    bool version = false;
};

// False with the reason for a command line that does not fit.
bool ParseCentralOptions(int argc, char** argv, CentralOptions& options, std::string& why);
extern const char* const CentralUsage;
// $STATE_DIRECTORY/central.sqlite (a service's), $XDG_STATE_HOME/p2b-central/central.sqlite,
// or ~/.local/state/p2b-central/central.sqlite.
std::string DefaultStorePath();
