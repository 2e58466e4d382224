#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// A site: the panels on one line, their zones and devices in use, and the state
// each of them is in. Only what is in use is listed; a panel reports nothing else.

// Zone flags; bit 7 (in use) is added on the way out.
constexpr uint8_t ZoneAlarm = 0x01;
constexpr uint8_t ZoneFault = 0x02;
constexpr uint8_t ZoneAttention = 0x04;
constexpr uint8_t ZoneArmed = 0x08;
constexpr uint8_t ZoneInUse = 0x80;

// Line fault bits, as the lines report carries them.
constexpr uint8_t LineLoop1Short = 0x01;
constexpr uint8_t LineLoop2Short = 0x02;
constexpr uint8_t LineRingBroken = 0x04;
constexpr uint8_t LineLeak = 0x08;

enum class DeviceKind { Plain, Smoke, Heat };

constexpr int NoZone = -1;

struct SiteZone {
    uint8_t flags = 0;
    bool blocked = false;
    bool operator==(const SiteZone&) const = default;
};

struct SiteDevice {
    DeviceKind kind = DeviceKind::Plain;
    int zone = NoZone;
    uint8_t status = 0;
    uint8_t smoke = 5;  // hundredths of dB/m, smoke detectors
    uint8_t dust = 10;  // percent, smoke detectors
    int temperature = 22;  // degrees, heat detectors
    bool rise = false;  // rate-of-rise, heat detectors
    bool blocked = false;
    bool operator==(const SiteDevice&) const = default;
};

struct SitePanel {
    uint32_t serial = 0;
    uint32_t master = 0;  // 0 for the root
    uint8_t lines = 0;
    bool config = false;  // in configuration mode rather than working
    std::map<int, SiteZone> zones;  // by zone number
    std::map<int, SiteDevice> devices;  // by device index
    bool operator==(const SitePanel&) const = default;
};

// The root comes first and every master before its slaves: the order in which
// the panels report.
struct Site {
    std::vector<SitePanel> panels;

    SitePanel* Find(uint32_t serial);
    const SitePanel* Find(uint32_t serial) const;
    std::vector<uint32_t> SlavesOf(uint32_t serial) const;
    // The panel and every master above it are in working mode, so what it
    // reports reaches the station.
    bool Reporting(uint32_t serial) const;
    bool operator==(const Site&) const = default;
};

constexpr size_t MaxSlaves = 8;  // the station keeps eight per panel

// Kind 1: serials 10300000..10309999, devices 1..255. Kind 2: 10310000..10339999,
// positions 0..767. 0 for any other serial.
int KindOf(uint32_t serial);
bool IsDeviceIndex(uint32_t serial, int index);
// Readings travel for indexes 1..255 only, whatever the kind.
bool IsReadingIndex(int index);

uint8_t ZoneStateByte(const SiteZone& zone);
// Bit 0 is the rate-of-rise flag, so the temperature goes in steps of two degrees.
uint8_t TemperatureCode(const SiteDevice& device);
constexpr int MinTemperature = -70;
constexpr int MaxTemperature = 185;
