#include "alarm/AlarmBoard.h"

#include <algorithm>

namespace {
void Count(AlarmCounts& counts, const AlarmEntry& e)
{
    if (e.Shelved())
        ++counts.shelved;
    else if (e.peak != AlarmLevel::Normal)
        ++counts.byLevel[static_cast<size_t>(e.peak)];
    counts.unacknowledged += e.acknowledged ? 0 : 1;
    counts.notCurrent += e.current ? 0 : 1;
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
        Count(counts, e);
    return counts;
}

bool CAlarmBoard::Update(const AlarmKey& key, AlarmLevel level, const std::string& text, int64_t nowMs)
{
    const auto found = entries.find(key);
    if (found == entries.end()) {
        if (level == AlarmLevel::Normal)
            return false;
        entries.emplace(key, AlarmEntry{key, level, level, text, nowMs, false, false, nextOrder++, true, 0, {}});
        return true;
    }
    AlarmEntry& e = found->second;
    const AlarmLevel before = e.level;
    const bool wasShelved = e.Shelved() && level != before;
    if (wasShelved) {
        e.shelvedUntilMs = 0;  // a change of level brings it back
        e.shelveReason.clear();
    }
    e.level = level;
    e.text = text;
    e.current = true;
    if (level == AlarmLevel::Normal) {
        if (e.acknowledged)
            entries.erase(found);
        return false;
    }
    if (wasShelved) {
        CallAnew(e);
        return true;
    }
    if (e.acknowledged && level < e.peak)
        e.peak = level;  // seen going down, so coming back up calls again
    if (before != AlarmLevel::Normal && level <= e.peak)
        return false;
    CallAnew(e);
    return true;
}

void CAlarmBoard::CallAnew(AlarmEntry& e)
{
    e.peak = e.acknowledged ? e.level : Worst(e.peak, e.level);
    e.acknowledged = false;
    e.silenced = false;
}

void CAlarmBoard::Lose(const AlarmKey& key)
{
    if (const auto found = entries.find(key); found != entries.end())
        found->second.current = false;
}

void CAlarmBoard::LosePanel(uint32_t serial)
{
    for (auto& [key, e] : entries)
        if (key.serial == serial)
            e.current = false;
}

void CAlarmBoard::ClearPanel(uint32_t serial, int64_t nowMs)
{
    for (const AlarmKey& key : Keys())
        if (key.serial == serial)
            Update(key, AlarmLevel::Normal, entries.at(key).text, nowMs);
}

bool CAlarmBoard::Acknowledge(const AlarmKey& key)
{
    const auto found = entries.find(key);
    if (found == entries.end())
        return false;
    AlarmEntry& e = found->second;
    if (e.level == AlarmLevel::Normal) {
        entries.erase(found);
        return true;
    }
    e.acknowledged = true;
    e.silenced = true;
    e.peak = e.level;
    return true;
}

void CAlarmBoard::Silence()
{
    for (auto& [key, e] : entries)
        e.silenced = true;
}

bool CAlarmBoard::Shelve(const AlarmKey& key, int64_t untilMs, const std::string& reason, int64_t nowMs)
{
    const auto found = entries.find(key);
    if (found == entries.end() || untilMs <= nowMs)
        return false;
    AlarmEntry& e = found->second;
    if (!Shelvable(e.peak) || !(e.level == AlarmLevel::Normal || Shelvable(e.level)))
        return false;
    e.shelvedUntilMs = untilMs;
    e.shelveReason = reason;
    e.silenced = true;
    return true;
}

std::vector<AlarmKey> CAlarmBoard::ExpireShelved(int64_t nowMs)
{
    std::vector<AlarmKey> back;
    for (auto it = entries.begin(); it != entries.end();) {
        AlarmEntry& e = it->second;
        if (!e.Shelved() || e.shelvedUntilMs > nowMs) {
            ++it;
            continue;
        }
        e.shelvedUntilMs = 0;
        e.shelveReason.clear();
        if (e.level == AlarmLevel::Normal && e.acknowledged) {
            it = entries.erase(it);
            continue;
        }
        if (e.level != AlarmLevel::Normal) {
            CallAnew(e);
            back.push_back(e.key);
        }
        ++it;
    }
    return back;
}

AlarmLevel CAlarmBoard::SoundLevel() const
{
    AlarmLevel worst = AlarmLevel::Normal;
    for (const auto& [key, e] : entries)
        if (!e.silenced && !e.Shelved() && Sounds(e.peak))
            worst = Worst(worst, e.peak);
    return worst;
}

AlarmLevel CAlarmBoard::PanelLevel(uint32_t serial) const
{
    AlarmLevel worst = AlarmLevel::Normal;
    for (const auto& [key, e] : entries)
        if (key.serial == serial)
            worst = Worst(worst, e.level);
    return worst;
}

AlarmLevel CAlarmBoard::SiteLevel() const
{
    AlarmLevel worst = AlarmLevel::Normal;
    for (const auto& [key, e] : entries)
        worst = Worst(worst, e.level);
    return worst;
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
    AlarmCounts counts;
    for (const auto& [key, e] : entries)
        Count(counts, e);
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
