/*
 * Builds the JSON payloads the station publishes, one function per kind of message. Each fills an
 * object of its own from its arguments and returns it as text, so the functions share no state;
 * RecordJson alone relies on another, IsoTime, for its readable time.
 */
#include "publisher/PublishJson.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string IsoTime(int64_t utcMs, int32_t offsetS)
{
    // The offset is added first, so that gmtime_r yields the local wall clock whatever the host's
    // own time zone. utcMs 0 with offsetS 7200 gives 1970-01-01T02:00:00.000+02:00.
    int64_t localMs = utcMs + static_cast<int64_t>(offsetS) * 1000;
    int64_t ms = localMs % 1000;
    if (ms < 0) {
        ms += 1000;
        localMs -= 1000;
    }
    const std::time_t seconds = static_cast<std::time_t>((localMs - ms) / 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    // The sign is printed apart from the digits: -12600 becomes 210 minutes, then -03:30.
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
    JsonObject json;
    // The publisher may send a record more than once; journal and id stay the same, so a consumer
    // can recognise the repeat.
    json["journal"] = journal;
    json["id"] = e.id;
    json["run"] = e.run;
    json["time"] = IsoTime(r.utcMs, r.offsetS);
    json["utc_ms"] = r.utcMs;
    PutRecordFields(json, r);
    return JsonText(json);
}

std::string OnlineJson(const std::string& stationId, const std::string& version, uint32_t port, int64_t sinceUtcMs,
                       const std::string& journal)
{
    JsonObject json;
    json["state"] = "online";
    json["station"] = stationId;
    json["version"] = version;
    json["port"] = port;
    json["since_ms"] = sinceUtcMs;
    json["journal"] = journal;
    return JsonText(json);
}

std::string OfflineJson(const std::string& stationId)
{
    // Also registered as the will before connecting, so it holds nothing that could be out of date
    // when the broker sends it.
    JsonObject json;
    json["state"] = "offline";
    json["station"] = stationId;
    return JsonText(json);
}

// Carries no timestamp: equal states give equal text, and CPublisher::SetRetained skips a payload
// equal to the one it keeps.
std::string PanelJson(const PanelState& panel)
{
    JsonObject json;
    json["serial"] = panel.serial;
    json["mode"] = panel.mode;
    json["lines"] = panel.lines;
    // Made an array before the loop, so a panel without zones still publishes an empty list.
    JsonObject& zones = json["zones"] = JsonObject::array();
    for (const PanelState::Zone& z : panel.zones) {
        JsonObject& zone = zones.emplace_back();
        zone["zone"] = z.zone;
        zone["state"] = z.state;
    }
    JsonObject& devices = json["devices"] = JsonObject::array();
    for (const PanelState::Device& d : panel.devices) {
        JsonObject& device = devices.emplace_back();
        device["index"] = d.index;
        device["type"] = d.type;
        device["status"] = d.status;
    }
    json["level"] = panel.level;
    json["link"] = panel.linked ? "up" : "down";
    return JsonText(json);
}
