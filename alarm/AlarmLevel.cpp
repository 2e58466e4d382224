#include "alarm/AlarmLevel.h"

#include "tree/P2bTree.h"

namespace {
constexpr int32_t ZoneAlarmBit = 0x01;
constexpr int32_t ZoneFaultBit = 0x02;
constexpr int32_t ZoneAttentionBit = 0x04;
constexpr int32_t ZoneInUseBit = 0x80;
constexpr int32_t ZoneBlockedByte = 0x40;  // the panel's own byte of a blocked zone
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
    {6, AlarmLevel::Test},        // manual test, made on purpose
    {7, AlarmLevel::Fault},       // almost dusty
    {8, AlarmLevel::Attention},   // the detector checks whether it fired
    {9, AlarmLevel::Normal},      // relay or output on
    {10, AlarmLevel::Fault},      // relay or output on, circuit fault
    {253, AlarmLevel::Disabled},  // blocked on purpose
    {254, AlarmLevel::Normal},    // not in the system
    {250, AlarmLevel::Normal},    // not yet known
    {255, AlarmLevel::Fault},     // fault
};
}  // namespace

// Not yet known comes first, as in the grid. A zone the panel blocked is a
// disablement, one it does not use makes no call, whatever its other bits.
AlarmLevel ZoneLevel(int32_t state)
{
    if (state & ZoneUnknown)
        return AlarmLevel::Normal;
    if ((state & ZoneBlocked) || state == ZoneBlockedByte)
        return AlarmLevel::Disabled;
    if (!(state & ZoneInUseBit))
        return AlarmLevel::Normal;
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

namespace {
struct LevelNames {
    const char* name;
    int32_t code;
};
// By level, least first.
constexpr LevelNames Names[AlarmLevelCount] = {
    {"normal", 0}, {"test", 5}, {"disabled", 4}, {"fault", 1}, {"attention", 2}, {"fire", 3},
};
}  // namespace

const char* LevelName(AlarmLevel level)
{
    return Names[static_cast<size_t>(level)].name;
}

int32_t LevelCode(AlarmLevel level)
{
    return Names[static_cast<size_t>(level)].code;
}

AlarmLevel LevelOfCode(int32_t code)
{
    for (size_t i = 0; i < AlarmLevelCount; ++i)
        if (Names[i].code == code)
            return static_cast<AlarmLevel>(i);
    return AlarmLevel::Fault;
}
