/*
 * Checks and decodes what comes from the broker: ParseTopic splits a topic into station and kind,
 * and ParseRecord, ParseStatus and ParsePanel turn a JSON payload into a struct. Each payload
 * first goes through Parse, which gives an object or null, and then through small readers that
 * fetch one member and answer false when it is missing or of the wrong type. No state is kept
 * between calls. The output arguments are filled as the reading goes on, so a caller may use them
 * only after true.
 */
#include "central/CentralMessages.h"

#include <nlohmann/json.hpp>

#include "publisher/MqttConfig.h"

using nlohmann::json;

namespace {
constexpr size_t TextBytes = 4096;
constexpr size_t WordBytes = 64;
constexpr size_t MaxElements = 1024;  // a panel has 768 devices at most
constexpr uint32_t MaxZone = 255;
constexpr uint32_t MaxDevice = 1023;

// Takes whole numbers only: 1.0 and "5" are refused, not converted.
bool Integer(const json& object, const char* name, int64_t& value)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        return false;
    value = found->get<int64_t>();
    return true;
}

// The value is stored before its content is checked, so after false it can hold the refused text.
// ParseStatus clears its fields for that reason.
bool Text(const json& object, const char* name, size_t maxBytes, std::string& value)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return false;
    value = found->get<std::string>();
    return PlainText(value, maxBytes);
}

bool Int32(const json& object, const char* name, int32_t& value)
{
    // Read in 64 bits first, so that 2147483648 is refused instead of wrapping to a negative
    // number.
    int64_t v = 0;
    if (!Integer(object, name, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool Journal(const std::string& text)
{
    // Exactly 16 lower-case hex digits; upper case is refused, so one journal cannot appear under
    // two spellings.
    if (text.size() != 16)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

json Parse(const std::string& payload)
{
    // The false turns exceptions off: broken JSON gives a discarded value, which is no object and
    // so ends as null, like an array or a bare number.
    json object = json::parse(payload, nullptr, false);
    return object.is_object() ? object : json();
}
}  // namespace

bool PlainText(const std::string& text, size_t maxBytes)
{
    if (text.size() > maxBytes)
        return false;
    // Continuation bytes still due for the current character: for C3 A9, C3 sets it to 1 and A9
    // brings it back to 0.
    size_t follow = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (follow > 0) {
            if ((c & 0xC0) != 0x80)
                return false;
            --follow;
            continue;
        }
        if (c < 0x20 ? c != '\t' : c == 0x7F)
            return false;
        if (c >= 0x80) {
            // C0 and C1 could only start overlong forms of ASCII, bytes above F4 would lie beyond
            // U+10FFFF, and 80 to BF cannot start a character.
            if (c >= 0xC2 && c <= 0xDF)
                follow = 1;
            else if (c >= 0xE0 && c <= 0xEF)
                follow = 2;
            else if (c >= 0xF0 && c <= 0xF4)
                follow = 3;
            else
                return false;
        }
    }
    // A text cut off inside a character is refused; an empty one passes.
    return follow == 0;
}

bool ValidStationName(const std::string& name)
{
    return !name.empty() && !CheckTopicPart(TopicPart::StationId, name);
}

StationTopic ParseTopic(const std::string& root, const std::string& topic)
{
    StationTopic t;
    // The length test comes first, so that topic[root.size()] exists. The slash test keeps root
    // "p2b" from matching "p2bx/north/events".
    if (topic.size() <= root.size() + 1 || topic.compare(0, root.size(), root) != 0 || topic[root.size()] != '/')
        return t;
    const std::string rest = topic.substr(root.size() + 1);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return t;
    const std::string station = rest.substr(0, slash), what = rest.substr(slash + 1);
    if (!ValidStationName(station))
        return t;
    if (what == "events")
        t.kind = TopicKind::Events;
    else if (what == "status")
        t.kind = TopicKind::Status;
    else if (what.rfind("panel/", 0) == 0) {
        const std::string digits = what.substr(6);
        // Ten digits at most, so stoull cannot overflow or throw; 4294967296 still gets this far
        // and is refused by the range check below.
        if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
            return t;
        const uint64_t serial = std::stoull(digits);
        if (serial == 0 || serial > UINT32_MAX)
            return t;
        t.serial = static_cast<uint32_t>(serial);
        t.kind = TopicKind::Panel;
    } else
        return t;
    // Set last, so that a topic of kind Other leaves with an empty station.
    t.station = station;
    return t;
}

bool ParseRecord(const std::string& payload, CentralRecord& r)
{
    const json o = Parse(payload);
    if (o.is_null())
        return false;
    // The order matters: each range check relies on the read before it. Serial 0 is accepted here,
    // though not in a panel state. The station and receivedMs are left for the caller to fill.
    return Text(o, "journal", 16, r.journal) && Journal(r.journal) && Integer(o, "id", r.id) && r.id > 0 &&
           Integer(o, "run", r.run) && Text(o, "time", WordBytes, r.time) && Integer(o, "utc_ms", r.utcMs) &&
           Integer(o, "serial", r.serial) && r.serial >= 0 && r.serial <= UINT32_MAX && Integer(o, "type", r.type) &&
           Integer(o, "index", r.index) && Integer(o, "value", r.value) && Text(o, "text", TextBytes, r.text);
}

bool ParseStatus(const std::string& payload, StationStatus& s)
{
    const json o = Parse(payload);
    std::string state;
    if (o.is_null() || !Text(o, "state", WordBytes, state))
        return false;
    // Start from the defaults, so that an offline message leaves nothing of an earlier online one.
    s = StationStatus{};
    if (state == "offline")
        return true;
    if (state != "online")
        return false;
    s.online = true;
    // Only the state is needed; the rest is shown when it is there and fits.
    if (!Integer(o, "since_ms", s.sinceMs))
        s.sinceMs = 0;
    if (!Text(o, "journal", 16, s.journal) || !(s.journal.empty() || Journal(s.journal)))
        s.journal.clear();
    if (!Text(o, "version", WordBytes, s.version))
        s.version.clear();
    if (!Integer(o, "port", s.port))
        s.port = 0;
    return true;
}

bool ParsePanel(const std::string& payload, PanelState& p)
{
    const json o = Parse(payload);
    int64_t serial = 0;
    if (o.is_null() || !Integer(o, "serial", serial) || serial <= 0 || serial > UINT32_MAX || !Int32(o, "mode", p.mode) ||
        !Int32(o, "lines", p.lines) || !Text(o, "level", WordBytes, p.level))
        return false;
    p.serial = static_cast<uint32_t>(serial);
    const auto zones = o.find("zones"), devices = o.find("devices");
    if (zones == o.end() || !zones->is_array() || zones->size() > MaxElements || devices == o.end() ||
        !devices->is_array() || devices->size() > MaxElements)
        return false;
    // The caller may pass a state used before; without this its old elements would stay in front
    // of the new ones.
    p.zones.clear();
    p.devices.clear();
    for (const json& z : *zones) {
        int64_t number = 0;
        PanelZone zone{};
        // The range is checked before the cast below, where -1 would become 4294967295.
        if (!z.is_object() || !Integer(z, "zone", number) || number < 0 || number > MaxZone || !Int32(z, "state", zone.state))
            return false;
        zone.zone = static_cast<uint32_t>(number);
        p.zones.push_back(zone);
    }
    for (const json& d : *devices) {
        int64_t index = 0;
        PanelDevice device{};
        if (!d.is_object() || !Integer(d, "index", index) || index < 0 || index > MaxDevice || !Int32(d, "type", device.type) ||
            !Int32(d, "status", device.status))
            return false;
        device.index = static_cast<uint32_t>(index);
        p.devices.push_back(device);
    }
    const auto link = o.find("link");
    // A missing link, or any value but "down", counts as not lost.
    p.linkLost = link != o.end() && link->is_string() && *link == "down";
    return true;
}
