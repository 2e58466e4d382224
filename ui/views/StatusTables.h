#pragma once
#include <cstdint>
#include <span>
#include <string>

// The fixed tables behind the status grid and the summary labels. Texts are
// UTF-8; colours have red in the low byte.

struct ZoneStateEntry {
    int32_t mask;
    int32_t value;  // the entry fits a state s when s & mask == value
    const char* text;
    uint32_t back;
    uint32_t fore;
    bool flags;  // the "Флаги" column shows the state's bits
};

struct ZoneSuffix {
    int32_t bit;
    const char* text;
};

struct DeviceStateEntry {
    int32_t status;
    const char* format;  // given the status code as its one argument
    uint32_t back;
    uint32_t fore;
    bool readings;  // the reading and dust columns may show values
};

struct LineLabelEntry {
    int32_t bit;
    const char* setText;
    const char* clearText;
};

struct ModeEntry {
    int32_t mode;
    const char* text;  // none: text and colour stay as they are
    uint32_t colour;
    bool shown;
};

extern const ZoneStateEntry ZoneStateTable[9];
extern const ZoneSuffix ZoneSuffixes[4];
extern const DeviceStateEntry DeviceStateTable[16];
extern const LineLabelEntry LineLabelTable[4];
extern const ModeEntry ModeTable[5];

extern const uint32_t LabelGrey;
extern const uint32_t LabelGreen;
extern const uint32_t LabelYellow;

const ZoneStateEntry& PickZoneEntry(int32_t state);
const DeviceStateEntry& PickDeviceEntry(int32_t status);
// The set lines' names, comma separated; empty when none is set.
std::string LinesText(int32_t lines);
// None for a mode the banner does not react to.
const ModeEntry* FindModeEntry(int32_t mode);
