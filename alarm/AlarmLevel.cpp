#include "alarm/AlarmLevel.h"

#include "tree/P2bTree.h"

namespace {
constexpr int32_t ZoneAlarmBit = 0x01;
constexpr int32_t ZoneFaultBit = 0x02;
constexpr int32_t ZoneAttentionBit = 0x04;
constexpr int32_t LinesFaultBits = 0x0F;

struct DeviceLevelEntry {
    int32_t status;
    AlarmLevel level;
};

// A code not listed is one the station has no text for: a fault, so that the
// operator looks at it.
constexpr DeviceLevelEntry DeviceLevels[] = {
    {0, AlarmLevel::Normal},      // normal
    {1, AlarmLevel::FireAlarm},   // fired
    {2, AlarmLevel::Attention},   // one detector fired
    {3, AlarmLevel::Fault},       // no link with the device
    {4, AlarmLevel::Fault},       // dusty
    {5, AlarmLevel::Fault},       // external circuit fault
    {6, AlarmLevel::Normal},      // manual test, made on purpose
    {7, AlarmLevel::Fault},       // almost dusty
    {8, AlarmLevel::Attention},   // the detector checks whether it fired
    {9, AlarmLevel::Normal},      // relay or output on
    {10, AlarmLevel::Fault},      // relay or output on, circuit fault
    {253, AlarmLevel::Fault},     // blocked: it protects nothing
    {254, AlarmLevel::Normal},    // not in the system
    {250, AlarmLevel::Normal},    // not yet known
    {255, AlarmLevel::Fault},     // fault
};
}  // namespace

// Not yet known comes first, as in the grid; a blocked zone protects nothing.
// The alarm bits count also without the in-use bit: a panel's own alarm is
// never overruled by another bit of the same byte.
AlarmLevel ZoneLevel(int32_t state)
{
    if (state & ZoneUnknown)
        return AlarmLevel::Normal;
    if (state & ZoneBlocked)
        return AlarmLevel::Fault;
    if (state & ZoneAlarmBit)
        return AlarmLevel::FireAlarm;
    if (state & ZoneAttentionBit)
        return AlarmLevel::Attention;
    if (state & ZoneFaultBit)
        return AlarmLevel::Fault;
    return AlarmLevel::Normal;
}

AlarmLevel DeviceLevel(int32_t status)
{
    for (const DeviceLevelEntry& e : DeviceLevels)
        if (e.status == status)
            return e.level;
    return AlarmLevel::Fault;
}

// Only the four line bits have a meaning; not yet known is no fault.
AlarmLevel LinesLevel(int32_t lines)
{
    if (lines == LinesUnknown)
        return AlarmLevel::Normal;
    return (lines & LinesFaultBits) != 0 ? AlarmLevel::Fault : AlarmLevel::Normal;
}

// A panel out of its working mode, or out of reach, protects nothing.
AlarmLevel ModeLevel(int32_t mode)
{
    return mode == ModeLinked || mode == ModeWorking ? AlarmLevel::Normal : AlarmLevel::Fault;
}
