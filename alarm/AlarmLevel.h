#pragma once
#include <cstdint>

// How loudly a state calls the operator, least first, so the worst of several
// is their maximum.
enum class AlarmLevel : uint8_t {
    Normal = 0,
    Fault = 1,
    Attention = 2,
    FireAlarm = 3,
};

// Levels of the tree's stored words (zone state word, device status code,
// lines word, operating mode).
AlarmLevel ZoneLevel(int32_t state);
AlarmLevel DeviceLevel(int32_t status);
AlarmLevel LinesLevel(int32_t lines);
AlarmLevel ModeLevel(int32_t mode);

inline AlarmLevel Worst(AlarmLevel a, AlarmLevel b)
{
    return a < b ? b : a;
}
