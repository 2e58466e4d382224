#include "publisher/PublishJson.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string IsoTime(int64_t utcMs, int32_t offsetS)
{
    int64_t localMs = utcMs + static_cast<int64_t>(offsetS) * 1000;
    int64_t ms = localMs % 1000;
    if (ms < 0) {
        ms += 1000;
        localMs -= 1000;
    }
    const std::time_t seconds = static_cast<std::time_t>((localMs - ms) / 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    const int offsetMin = std::abs(offsetS) / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms), offsetS < 0 ? '-' : '+',
                  offsetMin / 60, offsetMin % 60);
    return text;
}

std::string RecordJson(const JournalEntry& e, const std::string& journal)
{
    const JournalRecord& r = e.record;
    return "{\"journal\":" + JsonString(journal) + ",\"id\":" + std::to_string(e.id) +
           ",\"run\":" + std::to_string(e.run) + ",\"time\":" + JsonString(IsoTime(r.utcMs, r.offsetS)) +
           ",\"utc_ms\":" + std::to_string(r.utcMs) +
           ",\"serial\":" + std::to_string(r.serial) + ",\"type\":" + std::to_string(r.type) +
           ",\"index\":" + std::to_string(r.index) + ",\"value\":" + std::to_string(r.value) +
           ",\"text\":" + JsonString(r.text) + "}";
}

std::string OnlineJson(const std::string& stationId, const std::string& version, uint32_t port, int64_t sinceUtcMs,
                       const std::string& journal)
{
    return "{\"state\":\"online\",\"station\":" + JsonString(stationId) + ",\"version\":" + JsonString(version) +
           ",\"port\":" + std::to_string(port) + ",\"since_ms\":" + std::to_string(sinceUtcMs) +
           ",\"journal\":" + JsonString(journal) + "}";
}

std::string OfflineJson(const std::string& stationId)
{
    return "{\"state\":\"offline\",\"station\":" + JsonString(stationId) + "}";
}
