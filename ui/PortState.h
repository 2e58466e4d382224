#pragma once
#include <QString>
#include <cstdint>
#include <string>

// What the line is doing, as the operator is told it.
enum class PortCondition {
    Connected,     // the root answers
    NoAnswer,      // the port is open, no root answers
    Unplugged,     // the entry leads to a device that is not there
    Busy,          // another program holds the port
    NoPermission,  // the user may not open the device
    NoSuchPort,    // no entry of that number
    Failed,        // any other reason the port does not open
};

struct PortState {
    uint32_t number = 0;  // COM number
    std::string device;   // where the entry leads; empty without an entry
    int openError = 0;    // errno of the latest failed opening, 0 when it opened
    uint32_t root = 0;    // the root's serial while it answers, else 0
};

PortCondition ClassifyPort(const PortState& state);
// One line: the port, its device and its condition.
QString PortStateText(const PortState& state);
