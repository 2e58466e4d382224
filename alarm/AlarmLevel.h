#pragma once
#include <cstddef>
#include <cstdint>

// What a state calls the operator for, least first, so the worst of several
// is their maximum: fire alarm, pre-alarm (attention), fault, disablement (a
// blocked zone or device), test.
enum class AlarmLevel : uint8_t {
    Normal = 0,
    Test = 1,
    Disabled = 2,
    Fault = 3,
    Attention = 4,
    FireAlarm = 5,
};
constexpr size_t AlarmLevelCount = 6;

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

// Faults and worse sound and are told; disablements and tests are only listed.
inline bool Sounds(AlarmLevel level)
{
    return level >= AlarmLevel::Fault;
}
// Only a fault or a disablement may be put off; never a fire or a pre-alarm.
inline bool Shelvable(AlarmLevel level)
{
    return level == AlarmLevel::Fault || level == AlarmLevel::Disabled;
}

// The level's word for the broker: "normal", "test", "disabled", "fault",
// "attention" or "fire".
const char* LevelName(AlarmLevel level);
// The level's lasting number in the journal and its exports: 0 normal,
// 1 fault, 2 attention, 3 fire alarm, 4 disabled, 5 test. An unknown number
// reads as a fault.
int32_t LevelCode(AlarmLevel level);
AlarmLevel LevelOfCode(int32_t code);
