#include "alarm/AlarmBoard.h"

#include <algorithm>

namespace {
void Count(AlarmCounts& counts, const AlarmEntry& e, int sign)
{
    if (e.Shelved())
        counts.shelved += sign;
    else if (e.peak != AlarmLevel::Normal)
        counts.byLevel[static_cast<size_t>(e.peak)] += sign;
    counts.unacknowledged += e.acknowledged ? 0 : sign;
    counts.notCurrent += e.current ? 0 : sign;
}
}  // namespace

void SortCalls(std::vector<AlarmEntry>& calls)
{
    std::sort(calls.begin(), calls.end(), [](const AlarmEntry& a, const AlarmEntry& b) {
        if (a.peak != b.peak)
            return a.peak > b.peak;
        if (a.acknowledged != b.acknowledged)
            return !a.acknowledged;
        if (a.firstMs != b.firstMs)
            return a.firstMs < b.firstMs;
        return a.order < b.order;
    });
}

AlarmCounts CountCalls(const std::vector<AlarmEntry>& calls)
{
    AlarmCounts counts;
    for (const AlarmEntry& e : calls)
        Count(counts, e, 1);
    return counts;
}

namespace {
using Tallies = std::array<int, AlarmLevelCount>;

AlarmLevel WorstOf(const Tallies& t)
{
    for (size_t i = AlarmLevelCount - 1; i > 0; --i)
        if (t[i] > 0)
            return static_cast<AlarmLevel>(i);
    return AlarmLevel::Normal;
}

// Acknowledged and back to normal: nothing more to show.
bool Over(const AlarmEntry& e)
{
    return e.acknowledged && e.level == AlarmLevel::Normal;
}
}  // namespace

// What the levels and counts are made of, kept as each entry changes, so
// that no question walks every call.
void CAlarmBoard::Tally(const AlarmEntry& e, int sign)
{
    site[static_cast<size_t>(e.level)] += sign;
    panels[e.key.serial][static_cast<size_t>(e.level)] += sign;
    if (!e.silenced && !e.Shelved() && Sounds(e.peak))
        sounding[static_cast<size_t>(e.peak)] += sign;
    Count(counts, e, sign);
}

template <class F>
bool CAlarmBoard::Alter(std::map<AlarmKey, AlarmEntry>::iterator at, F change)
{
    Tally(at->second, -1);
    const bool result = change(at->second);
    if (Over(at->second))
        entries.erase(at);
    else
        Tally(at->second, +1);
    return result;
}

bool CAlarmBoard::Update(const AlarmKey& key, AlarmLevel level, const std::string& text, int64_t nowMs)
{
    const auto found = entries.find(key);
    if (found == entries.end()) {
        if (level == AlarmLevel::Normal)
            return false;
        const auto made = entries.emplace(key, AlarmEntry{key, level, level, text, nowMs, false, false, nextOrder++});
        Tally(made.first->second, +1);
        return true;
    }
    return Alter(found, [&](AlarmEntry& e) {
        const AlarmLevel before = e.level;
        const bool wasShelved = e.Shelved() && level != before;
        if (wasShelved) {
            e.shelvedUntilMs = 0;  // a change of level brings it back
            e.shelveReason.clear();
        }
        e.level = level;
        e.text = text;
        e.current = true;
        if (level == AlarmLevel::Normal)
            return false;
        if (!wasShelved) {
            if (e.acknowledged && level < e.peak)
                e.peak = level;  // seen going down, so coming back up calls again
            if (before != AlarmLevel::Normal && level <= e.peak)
                return false;
        }
        CallAnew(e);
        return true;
    });
}

void CAlarmBoard::CallAnew(AlarmEntry& e)
{
    e.peak = e.acknowledged ? e.level : Worst(e.peak, e.level);
    e.acknowledged = false;
    e.silenced = false;
}

std::vector<AlarmKey> CAlarmBoard::PanelKeys(uint32_t serial) const
{
    std::vector<AlarmKey> keys;
    for (auto it = entries.lower_bound({serial, AlarmElement::Zone, 0});
         it != entries.end() && it->first.serial == serial; ++it)
        keys.push_back(it->first);
    return keys;
}

void CAlarmBoard::Lose(const AlarmKey& key)
{
    if (const auto found = entries.find(key); found != entries.end())
        Alter(found, [](AlarmEntry& e) {
            e.current = false;
            return true;
        });
}

void CAlarmBoard::LosePanel(uint32_t serial)
{
    for (const AlarmKey& key : PanelKeys(serial))
        Lose(key);
}

void CAlarmBoard::ClearPanel(uint32_t serial, int64_t nowMs)
{
    for (const AlarmKey& key : PanelKeys(serial))
        Update(key, AlarmLevel::Normal, entries.at(key).text, nowMs);
}

bool CAlarmBoard::Acknowledge(const AlarmKey& key)
{
    const auto found = entries.find(key);
    if (found == entries.end())
        return false;
    return Alter(found, [](AlarmEntry& e) {
        e.acknowledged = true;
        e.silenced = true;
        e.peak = e.level;
        return true;
    });
}

void CAlarmBoard::Silence()
{
    for (auto it = entries.begin(); it != entries.end(); ++it)
        Alter(it, [](AlarmEntry& e) {
            e.silenced = true;
            return true;
        });
}

bool CAlarmBoard::Shelve(const AlarmKey& key, int64_t untilMs, const std::string& reason, int64_t nowMs)
{
    const auto found = entries.find(key);
    if (found == entries.end() || untilMs <= nowMs)
        return false;
    const AlarmEntry& e = found->second;
    if (!Shelvable(e.peak) || !(e.level == AlarmLevel::Normal || Shelvable(e.level)))
        return false;
    return Alter(found, [&](AlarmEntry& shelved) {
        shelved.shelvedUntilMs = untilMs;
        shelved.shelveReason = reason;
        shelved.silenced = true;
        return true;
    });
}

std::vector<AlarmKey> CAlarmBoard::ExpireShelved(int64_t nowMs)
{
    std::vector<AlarmKey> due, back;
    for (const auto& [key, e] : entries)
        if (e.Shelved() && e.shelvedUntilMs <= nowMs)
            due.push_back(key);
    for (const AlarmKey& key : due)
        if (Alter(entries.find(key), [](AlarmEntry& e) {
                e.shelvedUntilMs = 0;
                e.shelveReason.clear();
                if (e.level == AlarmLevel::Normal)
                    return false;
                CallAnew(e);
                return true;
            }))
            back.push_back(key);
    return back;
}

AlarmLevel CAlarmBoard::SoundLevel() const
{
    return WorstOf(sounding);
}

AlarmLevel CAlarmBoard::PanelLevel(uint32_t serial) const
{
    const auto found = panels.find(serial);
    return found != panels.end() ? WorstOf(found->second) : AlarmLevel::Normal;
}

AlarmLevel CAlarmBoard::SiteLevel() const
{
    return WorstOf(site);
}

std::vector<AlarmEntry> CAlarmBoard::Entries() const
{
    std::vector<AlarmEntry> list;
    list.reserve(entries.size());
    for (const auto& [key, e] : entries)
        list.push_back(e);
    SortCalls(list);
    return list;
}

AlarmCounts CAlarmBoard::Counts() const
{
    return counts;
}

std::vector<AlarmKey> CAlarmBoard::Keys() const
{
    std::vector<AlarmKey> keys;
    keys.reserve(entries.size());
    for (const auto& [key, e] : entries)
        keys.push_back(key);
    return keys;
}

const AlarmEntry* CAlarmBoard::Find(const AlarmKey& key) const
{
    const auto found = entries.find(key);
    return found != entries.end() ? &found->second : nullptr;
}

const char* ElementWord(AlarmElement element)
{
    switch (element) {
    case AlarmElement::Zone:
        return "zone";
    case AlarmElement::Device:
        return "device";
    case AlarmElement::Lines:
        return "lines";
    case AlarmElement::Mode:
        return "mode";
    case AlarmElement::Station:
        return "station";
    }
    return "";
}
