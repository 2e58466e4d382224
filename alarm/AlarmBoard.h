#pragma once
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

struct AlarmKey {
    uint32_t serial;
    AlarmElement element;
    uint32_t number;  // zone number or device index; 0 for lines and mode
    auto operator<=>(const AlarmKey&) const = default;
};

struct AlarmEntry {
    AlarmKey key;
    AlarmLevel level;  // now; Normal once the element has returned to normal
    AlarmLevel peak;   // the worst since it was last acknowledged
    std::string text;  // the state's text, as of the last change
    int64_t firstMs;   // first occurrence
    bool acknowledged;
    bool silenced;
    uint64_t order;    // the order of first occurrence
};

// The alarms and faults the operator has to see: each stays until it has been
// acknowledged and has returned to normal. A call is new when an element
// leaves normal, or rises above what it was when acknowledged or above its
// worst since; a new call is neither acknowledged nor silenced.
class CAlarmBoard {
public:
    // The element's level now; true when this is a new call.
    bool Update(const AlarmKey& key, AlarmLevel level, const std::string& text, int64_t nowMs);
    // Every element of the panel back to normal: it is gone from the tree.
    void ClearPanel(uint32_t serial);
    // False when there is no such entry.
    bool Acknowledge(const AlarmKey& key);
    // Stops the sound of every call made so far; acknowledges nothing.
    void Silence();

    // The worst peak among the calls not silenced: what the sound plays.
    AlarmLevel SoundLevel() const;
    // The worst level now of a panel, and of the site.
    AlarmLevel PanelLevel(uint32_t serial) const;
    AlarmLevel SiteLevel() const;
    // In the order of first occurrence.
    std::vector<AlarmEntry> Entries() const;
    std::vector<AlarmKey> Keys() const;
    const AlarmEntry* Find(const AlarmKey& key) const;

private:
    std::map<AlarmKey, AlarmEntry> entries;
    uint64_t nextOrder = 0;
};
