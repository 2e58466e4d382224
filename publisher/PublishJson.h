#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalFormat.h"

// The JSON of what the station publishes, UTF-8, one object per message.
// A record: {"journal","id","run","time","utc_ms","serial","type","index","value","text"},
// journal the identity of the journal it is from, as IdentityText gives it.
std::string RecordJson(const JournalEntry& entry, const std::string& journal);
// The station's status: online with its version, port and journal (empty when it keeps none).
std::string OnlineJson(const std::string& stationId, const std::string& version, uint32_t port, int64_t sinceUtcMs,
                       const std::string& journal);
// The last will's message.
std::string OfflineJson(const std::string& stationId);
// Local time with its offset, ISO 8601 to the millisecond.
std::string IsoTime(int64_t utcMs, int32_t offsetS);

// A panel's state as published: its zones and devices that are not absent, and
// its level's name.
struct PanelState {
    struct Zone {
        uint32_t zone;
        int32_t state;
    };
    struct Device {
        uint32_t index;
        int32_t type;
        int32_t status;
    };
    uint32_t serial = 0;
    int32_t mode = 0;
    int32_t lines = 0;
    std::vector<Zone> zones;
    std::vector<Device> devices;
    std::string level;
    bool linked = false;
};
// {"serial","mode","lines","zones":[{"zone","state"}],"devices":[{"index","type","status"}],"level","link"}.
std::string PanelJson(const PanelState& panel);
