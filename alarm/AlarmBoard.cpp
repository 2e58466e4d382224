#include "alarm/AlarmBoard.h"

#include <algorithm>

bool CAlarmBoard::Update(const AlarmKey& key, AlarmLevel level, const std::string& text, int64_t nowMs)
{
    const auto found = entries.find(key);
    if (found == entries.end()) {
        if (level == AlarmLevel::Normal)
            return false;
        entries.emplace(key, AlarmEntry{key, level, level, text, nowMs, false, false, nextOrder++});
        return true;
    }
    AlarmEntry& e = found->second;
    const AlarmLevel before = e.level;
    e.level = level;
    e.text = text;
    if (level == AlarmLevel::Normal) {
        if (e.acknowledged)
            entries.erase(found);
        return false;
    }
    if (e.acknowledged && level < e.peak)
        e.peak = level;  // seen going down, so coming back up calls again
    if (before != AlarmLevel::Normal && level <= e.peak)
        return false;
    e.peak = Worst(e.peak, level);
    e.acknowledged = false;
    e.silenced = false;
    return true;
}

void CAlarmBoard::ClearPanel(uint32_t serial)
{
    for (const AlarmKey& key : Keys())
        if (key.serial == serial)
            Update(key, AlarmLevel::Normal, entries.at(key).text, 0);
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

AlarmLevel CAlarmBoard::SoundLevel() const
{
    AlarmLevel worst = AlarmLevel::Normal;
    for (const auto& [key, e] : entries)
        if (!e.silenced)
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
    std::sort(list.begin(), list.end(), [](const AlarmEntry& a, const AlarmEntry& b) { return a.order < b.order; });
    return list;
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
