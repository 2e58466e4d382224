/*
 * Keeps the centre's picture of its stations in memory and turns it into JSON for the page.
 * Updates from the broker and the store change it under one mutex, raise the shared revision and
 * wake WaitChange. StateJson compares the revisions kept for stations, calls and links with the
 * caller's, and sends just the newer parts; records go by a sequence of their own. Touch, Changed,
 * TakeCalls and StationRank expect the lock to be held.
 */
#include "central/Sites.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "central/Conditions.h"
#include "tree/Texts.h"
#include "ui/views/StatusTables.h"

using nlohmann::json;

namespace {
constexpr size_t FeedSent = 200;  // records at most in one change sent to the page
constexpr const char* StationOffline = "станция не на связи";
constexpr const char* ModeUnknown = "режим %d";

// The status goes to every format; one without a placeholder ignores the extra argument. Text
// beyond 127 bytes is cut.
std::string DeviceText(int32_t status)
{
    char text[128];
    std::snprintf(text, sizeof text, PickDeviceEntry(status).format, status);
    return text;
}

std::string ModeText(int32_t mode)
{
    const ModeEntry* e = FindModeEntry(mode);
    if (e != nullptr)
        return e->text != nullptr ? e->text : "";  // the working mode says nothing
    // A mode missing from the table is shown by its number: 99, if not listed, reads "режим 99".
    char text[64];
    std::snprintf(text, sizeof text, ModeUnknown, mode);
    return text;
}

// Words have to match exactly. On an unknown word element is left unset, so callers have to check
// the result before using it.
bool ElementOfWord(const std::string& word, AlarmElement& element)
{
    static const std::pair<const char*, AlarmElement> words[] = {{"zone", AlarmElement::Zone},
                                                                 {"device", AlarmElement::Device},
                                                                 {"lines", AlarmElement::Lines},
                                                                 {"mode", AlarmElement::Mode},
                                                                 {"station", AlarmElement::Station}};
    for (const auto& [w, e] : words)
        if (word == w) {
            element = e;
            return true;
        }
    return false;
}

// Zones are padded to three digits, so zone 7 is "Луч 007". Lines, mode and station exist once per
// key serial and are named without a number.
std::string ElementName(const AlarmKey& key)
{
    char name[64];
    switch (key.element) {
    case AlarmElement::Zone:
        std::snprintf(name, sizeof name, "Луч %03u", key.number);
        return name;
    case AlarmElement::Device:
        FormatElementName(name, sizeof name, key.serial, key.number);
        return name;
    case AlarmElement::Lines:
        return "линии";
    case AlarmElement::Mode:
        return "режим";
    case AlarmElement::Station:
        return "станция";
    }
    return {};
}

// The level a call is listed by, as the station's list shows it: its worst since acknowledged.
int ShownRank(const AlarmEntry& e)
{
    return RankOfLevel(e.peak);
}

// seq is the number given by the centre's feed, while id is the record's number in its station's
// journal; the page needs seq to ask for what follows.
json RecordJson(uint64_t seq, const CentralRecord& r)
{
    return {{"seq", seq},         {"station", r.station}, {"journal", r.journal}, {"id", r.id},
            {"time", r.time},     {"utc_ms", r.utcMs},    {"serial", r.serial},   {"type", r.type},
            {"index", r.index},   {"value", r.value},     {"text", r.text},       {"received_ms", r.receivedMs}};
}
}  // namespace

// The first mention of a station creates it with unknown presence, so a panel's state may arrive
// before the station's status. Map entries do not move, so the reference stays good when others
// are added.
CSites::StationEntry& CSites::Touch(const std::string& station)
{
    return stations[station];
}

// Gives the station a revision higher than any handed out before, so StateJson includes it for
// every caller. With calls set, the call list is sent again as well.
void CSites::Changed(StationEntry& s, bool calls)
{
    s.revision = ++revision;
    if (calls)
        callsRevision = revision;
    changed.notify_all();
}

void CSites::Status(const std::string& station, const StationStatus& status, int64_t nowMs)
{
    std::lock_guard<std::mutex> g(lock);
    StationEntry& s = Touch(station);
    const Presence now = status.online ? Presence::Online : Presence::Offline;
    // Compared before presence is overwritten, so repeated statuses keep the time of the last
    // change. A station's own time is capped at the centre's: with sinceMs 1500 and nowMs 1000 the
    // result is 1000. Going offline, or a time of 0 or less, takes nowMs.
    if (now != s.presence)
        s.sinceMs = status.online && status.sinceMs > 0 ? std::min(status.sinceMs, nowMs) : nowMs;
    s.presence = now;
    s.status = status;
    // Both directions use the same key, so coming online updates the very call that going offline
    // raised.
    s.calls.Update({StationSerial, AlarmElement::Station, 0}, status.online ? AlarmLevel::Normal : AlarmLevel::Fault,
                   StationOffline, nowMs);
    Changed(s, true);
}

void CSites::TakeCalls(StationEntry& s, const PanelState& state, int64_t nowMs)
{
    const uint32_t serial = state.serial;
    // A panel out of reach keeps its last known states, not current: nothing said they ended.
    if (state.linkLost) {
        // The panel is marked lost first and its mode updated after that, so the mode carried by
        // this state is applied last.
        s.calls.LosePanel(serial);
        s.calls.Update({serial, AlarmElement::Mode, 0}, ModeLevel(state.mode), ModeText(state.mode), nowMs);
        return;
    }
    s.calls.Update({serial, AlarmElement::Mode, 0}, ModeLevel(state.mode), ModeText(state.mode), nowMs);
    s.calls.Update({serial, AlarmElement::Lines, 0}, LinesLevel(state.lines), LinesText(state.lines), nowMs);
    // Collects the zones and devices in this state, to find those that dropped out. If the board
    // knows zones 1, 2 and 3 and the state holds 1 and 3, zone 2 is passed to Lose and not set to
    // normal.
    std::map<AlarmKey, bool> seen;
    for (const PanelZone& z : state.zones) {
        const AlarmKey key{serial, AlarmElement::Zone, z.zone};
        s.calls.Update(key, ZoneLevel(z.state), PickZoneEntry(z.state).text, nowMs);
        seen[key] = true;
    }
    for (const PanelDevice& d : state.devices) {
        const AlarmKey key{serial, AlarmElement::Device, d.index};
        s.calls.Update(key, DeviceLevel(d.status), DeviceText(d.status), nowMs);
        seen[key] = true;
    }
    // An element the state no longer holds is not known now: its call stays as it was.
    for (const AlarmKey& key : s.calls.Keys())
        if (key.serial == serial && (key.element == AlarmElement::Zone || key.element == AlarmElement::Device) &&
            !seen.count(key))
            s.calls.Lose(key);
}

void CSites::Panel(const std::string& station, uint32_t serial, const PanelState* state, int64_t nowMs)
{
    std::lock_guard<std::mutex> g(lock);
    StationEntry& s = Touch(station);
    if (state == nullptr) {
        // Gone from the station's tree: what it called for stays, not current, until acknowledged.
        s.panels.erase(serial);
        s.calls.LosePanel(serial);
    } else {
        PanelEntry& p = s.panels[serial];
        p.state = *state;
        // TakeCalls builds its keys from the state's serial, so it has to equal the key in panels.
        p.state.serial = serial;
        TakeCalls(s, p.state, nowMs);
    }
    // Has to come before the panel's revision is set, since this raises the number that the panel
    // copies.
    Changed(s, true);
    if (state != nullptr)
        s.panels[serial].revision = revision;
}

void CSites::Stored(const std::vector<CentralRecord>& records)
{
    if (records.empty())
        return;
    std::lock_guard<std::mutex> g(lock);
    for (const CentralRecord& r : records) {
        // Sequence numbers start at 1 and go on when old records leave the feed: after 620 records
        // it holds numbers 121 to 620.
        feed.emplace_back(++recordSeq, r);
        if (feed.size() > FeedSize)
            feed.pop_front();
    }
    // No station is marked as changed. The new revision only ends the wait in WaitChange;
    // StateJson picks records by their sequence.
    ++revision;
    changed.notify_all();
}

void CSites::Broker(bool connected, const std::string& reason)
{
    std::lock_guard<std::mutex> g(lock);
    brokerConnected = connected;
    brokerReason = reason;
    // Broker and Store share this revision, so a change in either makes StateJson send both.
    statusRevision = ++revision;
    changed.notify_all();
}

void CSites::Store(bool ok, const std::string& reason)
{
    std::lock_guard<std::mutex> g(lock);
    // Ingest reports after every batch it tries to store, so an unchanged result returns here
    // without waking the page.
    if (ok == storeOk && reason == storeReason)
        return;
    storeOk = ok;
    storeReason = reason;
    statusRevision = ++revision;
    changed.notify_all();
}

// Finds the call, has record keep the acknowledgement, and only then acknowledges it on the board.
bool CSites::Acknowledge(const std::string& station, const std::string& element, uint32_t serial, uint32_t number,
                         const std::string& user, int64_t nowMs, const std::function<bool(const CentralAck&)>& record)
{
    AlarmElement e;
    // Serial 0 goes with "station" and with nothing else: "station" with serial 5 is refused, and
    // so is "zone" with serial 0.
    if (!ElementOfWord(element, e) || (element == "station") != (serial == StationSerial))
        return false;
    std::lock_guard<std::mutex> g(lock);
    const auto found = stations.find(station);
    if (found == stations.end())
        return false;
    // Lines, mode and station are kept under number 0, so a number sent along with them is
    // dropped.
    const AlarmKey key{serial, e, element == "zone" || element == "device" ? number : 0};
    const AlarmEntry* call = found->second.calls.Find(key);
    if (call == nullptr)
        return false;
    // Takes the call's peak and text before the board is told, so the record shows what the
    // operator acknowledged.
    const CentralAck ack{nowMs, station, serial, element, key.number, WordOfRank(ShownRank(*call)), call->text, user};
    // When record refuses, the call stays as it was. It runs under the lock, so it must not call
    // back into this object, which would deadlock, and other callers wait until it returns.
    if (!record(ack))
        return false;
    found->second.calls.Acknowledge(key);
    Changed(found->second, true);
    return true;
}

uint64_t CSites::Revision() const
{
    std::lock_guard<std::mutex> g(lock);
    return revision;
}

uint64_t CSites::WaitChange(uint64_t since, int timeoutMs) const
{
    std::unique_lock<std::mutex> g(lock);
    // The condition is tested before sleeping, so a change made since the caller's last read
    // returns at once. A result not above since means that the time ran out.
    changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return revision > since; });
    return revision;
}

// Takes the worst of the panels' own levels and the calls' present levels. It uses level and not
// peak, so an ended call no longer raises the station, acknowledged or not.
int CSites::StationRank(const StationEntry& s) const
{
    int rank = 0;
    for (const auto& [serial, p] : s.panels)
        rank = std::max(rank, RankOfWord(p.state.level));
    for (const AlarmEntry& e : s.calls.Entries())
        rank = std::max(rank, RankOfLevel(e.level));
    return rank;
}

std::string CSites::StateJson(uint64_t sinceRevision, uint64_t sinceRecord, uint64_t* revisionNow,
                              uint64_t* recordNow) const
{
    // Held to the end, so the revision, the sequence and the data describe the same moment and
    // nothing falls between two calls.
    std::lock_guard<std::mutex> g(lock);
    if (revisionNow != nullptr)
        *revisionNow = revision;
    if (recordNow != nullptr)
        *recordNow = recordSeq;
    json state = {{"rev", revision}, {"seq", recordSeq}};
    // statusRevision is 0 until the first change of a link, so the comparison alone would leave
    // this part out of the first full answer.
    if (sinceRevision == 0 || statusRevision > sinceRevision) {
        state["broker"] = {{"connected", brokerConnected}, {"reason", brokerReason}};
        state["store"] = {{"ok", storeOk}, {"reason", storeReason}};
    }
    json list = json::array();
    for (const auto& [id, s] : stations) {
        // A caller at revision 7 does not get a station last changed at 7; one at 6 gets it whole,
        // with all its panels.
        if (s.revision <= sinceRevision)
            continue;
        // Levels go from word to rank and back below, so a word unknown to the centre reaches the
        // page as a fault.
        json panels = json::array();
        for (const auto& [serial, p] : s.panels)
            panels.push_back({{"serial", serial}, {"level", WordOfRank(RankOfWord(p.state.level))},
                              {"link_lost", p.state.linkLost}, {"rev", p.revision}});
        // Counted by peak, so an ended call stays in the counts while its peak is above normal.
        json counts = json::object();
        for (const AlarmEntry& e : s.calls.Entries())
            if (ShownRank(e) > 0)
                counts[WordOfRank(ShownRank(e))] = counts.value(WordOfRank(ShownRank(e)), 0) + 1;
        // Indexed by the value of Presence, so the order has to follow that enum.
        static const char* const presence[] = {"unknown", "online", "offline"};
        list.push_back({{"id", id},
                        {"presence", presence[static_cast<int>(s.presence)]},
                        {"since_ms", s.sinceMs},
                        {"version", s.status.version},
                        {"port", s.status.port},
                        {"journal", s.status.journal},
                        {"level", WordOfRank(StationRank(s))},
                        {"rank", StationRank(s)},
                        {"counts", counts},
                        {"panels", panels},
                        {"rev", s.revision}});
    }
    state["stations"] = list;
    // One changed call sends the list of all stations again, because its order runs across them.
    if (sinceRevision == 0 || callsRevision > sinceRevision) {
        struct Row {
            const std::string* station;
            const StationEntry* s;
            AlarmEntry e;
        };
        // Each row copies its entry and points to the station's name and data, which cannot change
        // while the lock is held.
        std::vector<Row> rows;
        for (const auto& [id, s] : stations)
            for (const AlarmEntry& e : s.calls.Entries())
                rows.push_back({&id, &s, e});
        // As the station's list: worst first, then unacknowledged before acknowledged, then oldest first.
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            // Peak outweighs acknowledgement: an acknowledged call with a higher peak stands above
            // an unacknowledged one with a lower. Full ties keep the order of the stations map, as
            // the sort is stable.
            if (a.e.peak != b.e.peak)
                return a.e.peak > b.e.peak;
            if (a.e.acknowledged != b.e.acknowledged)
                return !a.e.acknowledged;
            return a.e.firstMs < b.e.firstMs;
        });
        json calls = json::array();
        json counts = json::object();
        for (const Row& r : rows) {
            const AlarmKey& k = r.e.key;
            // The station's own call is the centre's present knowledge; a panel's is only while the station is there.
            const bool current = k.element == AlarmElement::Station || (r.s->presence != Presence::Offline && r.e.current);
            const char* word = WordOfRank(ShownRank(r.e));
            // These totals span all stations and, unlike the counts of each station, do not leave
            // out rank 0.
            counts[word] = counts.value(word, 0) + 1;
            calls.push_back({{"station", *r.station},
                             {"serial", k.serial},
                             {"element", ElementWord(k.element)},
                             {"number", k.number},
                             {"name", ElementName(k)},
                             {"level", word},
                             {"cleared", r.e.level == AlarmLevel::Normal},
                             {"text", r.e.text},
                             {"first_ms", r.e.firstMs},
                             {"acknowledged", r.e.acknowledged},
                             {"current", current}});
        }
        state["calls"] = calls;
        state["counts"] = counts;
    }
    // A record has to be newer than sinceRecord and among the last 200 in the feed. With 500 in it
    // and sinceRecord 0, positions 300 to 499 are sent, oldest first.
    json records = json::array();
    for (auto at = feed.begin(); at != feed.end(); ++at)
        if (at->first > sinceRecord && static_cast<size_t>(feed.end() - at) <= FeedSent)
            records.push_back(RecordJson(at->first, at->second));
    state["records"] = records;
    // Bytes that are not valid UTF-8 become the replacement character; by default dump would throw
    // on them.
    return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool CSites::PanelJson(const std::string& station, uint32_t serial, std::string& out) const
{
    std::lock_guard<std::mutex> g(lock);
    // Looked up with find, since [] would create a station just because the page asked for it.
    // When nothing is found, out stays untouched.
    const auto s = stations.find(station);
    if (s == stations.end())
        return false;
    const auto p = s->second.panels.find(serial);
    if (p == s->second.panels.end())
        return false;
    const PanelState& st = p->second.state;
    json zones = json::array(), devices = json::array();
    for (const PanelZone& z : st.zones) {
        const ZoneStateEntry& e = PickZoneEntry(z.state);
        zones.push_back({{"zone", z.zone}, {"state", z.state}, {"text", e.text}, {"back", e.back}, {"fore", e.fore}});
    }
    for (const PanelDevice& d : st.devices) {
        const DeviceStateEntry& e = PickDeviceEntry(d.status);
        char name[64];
        FormatElementName(name, sizeof name, serial, d.index);
        devices.push_back({{"index", d.index}, {"name", name}, {"type", d.type}, {"status", d.status},
                           {"text", DeviceText(d.status)}, {"back", e.back}, {"fore", e.fore}});
    }
    json panel = {{"station", station},  {"serial", serial},          {"mode", st.mode},
                  {"mode_text", ModeText(st.mode)}, {"lines", st.lines}, {"lines_text", LinesText(st.lines)},
                  {"level", WordOfRank(RankOfWord(st.level))}, {"link_lost", st.linkLost},
                  {"zones", zones},      {"devices", devices},        {"rev", p->second.revision}};
    out = panel.dump(-1, ' ', false, json::error_handler_t::replace);
    return true;
}
