#pragma once
#include <string>

#include "journal/Journal.h"
#include "journal/JournalFormat.h"

// The JSON of what the station publishes, UTF-8, one object per message.
// A record: {"id","run","time","utc_ms","serial","type","index","value","text"}.
std::string RecordJson(const JournalEntry& entry);
// The station's status: online with its version and port.
std::string OnlineJson(const std::string& stationId, const std::string& version, uint32_t port, int64_t sinceUtcMs);
// The last will's message.
std::string OfflineJson(const std::string& stationId);
// Local time with its offset, ISO 8601 to the millisecond.
std::string IsoTime(int64_t utcMs, int32_t offsetS);
