#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "alarm/AlarmLevel.h"

// What of a panel an alarm is about.
enum class AlarmElement : uint8_t {
    Zone,
    Device,
    Lines,
    Mode,
    Station,  // the station's own faults, under serial 0
};

// The element's word in the journal and in what is published: "zone", "device", ...
const char* ElementWord(AlarmElement element);

struct AlarmKey {
    uint32_t serial;
    AlarmElement element;
    uint32_t number;  // zone number or device index; 0 for lines and mode
    auto operator<=>(const AlarmKey&) const = default;
};

struct AlarmEntry {
    AlarmKey key;
    AlarmLevel level;  // now, or as last known; Normal once the element has returned to normal
    AlarmLevel peak;   // the worst since it was last acknowledged
    std::string text;  // the state's text, as of the last change
    int64_t firstMs;   // first occurrence
    bool acknowledged;
    bool silenced;
    uint64_t order;    // the order of first occurrence
    // False while the panel does not answer, or has not reported the element
    // again since: the level and acknowledgement are the last known.
    bool current = true;
    int64_t shelvedUntilMs = 0;  // 0: not shelved
    std::string shelveReason{};
    bool Shelved() const { return shelvedUntilMs != 0; }
};

// How many calls of each kind a list holds.
struct AlarmCounts {
    std::array<int, AlarmLevelCount> byLevel{};  // by the level shown (peak), shelved ones left out
    int shelved = 0;
    int unacknowledged = 0;
    int notCurrent = 0;
    bool operator==(const AlarmCounts&) const = default;
};

// Worst level shown first; then the unacknowledged; then the oldest.
void SortCalls(std::vector<AlarmEntry>& calls);
AlarmCounts CountCalls(const std::vector<AlarmEntry>& calls);

// The alarms and faults the operator has to see: each stays until it has been
// acknowledged and has returned to normal. A call is new when an element
// leaves normal, or rises above what it was when acknowledged or above its
// worst since; a new call is neither acknowledged nor silenced. Only the
// panel's own report lowers a level: a state that is not known now leaves
// the call as it was, not current. Times are the caller's clock, in
// milliseconds since 1970 UTC.
class CAlarmBoard {
public:
    // The element's level as the panel reports it; true when this is a new call.
    bool Update(const AlarmKey& key, AlarmLevel level, const std::string& text, int64_t nowMs);
    // The element's state, or every one of the panel's, is not known now.
    void Lose(const AlarmKey& key);
    void LosePanel(uint32_t serial);
    // Every element of the panel back to normal: the station no longer watches it.
    void ClearPanel(uint32_t serial, int64_t nowMs);
    // False when there is no such entry.
    bool Acknowledge(const AlarmKey& key);
    // Stops the sound of every call made so far; acknowledges nothing.
    void Silence();
    // Puts a fault or a disablement off until then: silent, and back when the
    // time ends or its element changes level. False when refused.
    bool Shelve(const AlarmKey& key, int64_t untilMs, const std::string& reason, int64_t nowMs);
    // The calls whose shelving has ended by now; each is back, and calls anew
    // when it is not normal.
    std::vector<AlarmKey> ExpireShelved(int64_t nowMs);

    // The worst peak among the calls that sound and are neither silenced nor shelved.
    AlarmLevel SoundLevel() const;
    // The worst level of a panel, and of the site, as now or last known.
    AlarmLevel PanelLevel(uint32_t serial) const;
    AlarmLevel SiteLevel() const;
    // In the order of SortCalls.
    std::vector<AlarmEntry> Entries() const;
    AlarmCounts Counts() const;
    std::vector<AlarmKey> Keys() const;
    const AlarmEntry* Find(const AlarmKey& key) const;

private:
    static void CallAnew(AlarmEntry& e);
    void Tally(const AlarmEntry& e, int sign);
    // Runs change on the entry, its tallies taken out before and put back
    // after, or the entry removed once it is over; change's result.
    template <class F>
    bool Alter(std::map<AlarmKey, AlarmEntry>::iterator at, F change);
    std::vector<AlarmKey> PanelKeys(uint32_t serial) const;

    std::map<AlarmKey, AlarmEntry> entries;
    uint64_t nextOrder = 0;
    // By level: the entries (site, and each panel's) and those that sound, by peak.
    std::array<int, AlarmLevelCount> site{}, sounding{};
    std::map<uint32_t, std::array<int, AlarmLevelCount>> panels;
    AlarmCounts counts;
};
