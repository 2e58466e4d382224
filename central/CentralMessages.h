#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "central/CentralRecord.h"

// What a station publishes, read and checked: a message that does not fit is
// refused whole (false), never half taken.

enum class TopicKind { Events, Status, Panel, Other };
struct StationTopic {
    TopicKind kind = TopicKind::Other;
    std::string station;
    uint32_t serial = 0;  // of a panel's state
};
// "<root>/<station>/events", ".../status" or ".../panel/<serial>".
StationTopic ParseTopic(const std::string& root, const std::string& topic);

// A station's name as the station's own settings allow it: 1 to 64 bytes of UTF-8 without
// control characters, '/', '+' or '#'.
bool ValidStationName(const std::string& name);
// UTF-8 without control characters (tab allowed) and at most maxBytes long.
bool PlainText(const std::string& text, size_t maxBytes);

// A record; its station comes from the topic.
bool ParseRecord(const std::string& payload, CentralRecord& record);

struct StationStatus {
    bool online = false;
    int64_t sinceMs = 0;
    std::string journal;
    std::string version;
    int64_t port = 0;
};
bool ParseStatus(const std::string& payload, StationStatus& status);

struct PanelZone {
    uint32_t zone;
    int32_t state;
};
struct PanelDevice {
    uint32_t index;
    int32_t type;
    int32_t status;
};
struct PanelState {
    uint32_t serial = 0;
    int32_t mode = 0;
    int32_t lines = 0;
    std::vector<PanelZone> zones;
    std::vector<PanelDevice> devices;
    std::string level;     // the station's word for the panel's worst state
    bool linkLost = false; // the station has no answer from it: its states are the last known
};
bool ParsePanel(const std::string& payload, PanelState& state);
