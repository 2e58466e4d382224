#pragma once
#include <cstdint>
#include <vector>

// One record as a panel hands it to the station: E0..E2 the serial of the panel
// it concerns, E3 the type, E4..E5 the index, E6 the value.
struct SiteRecord {
    uint32_t serial;
    uint8_t type;
    uint16_t index;
    uint8_t value;
    bool operator==(const SiteRecord&) const = default;
};
using SiteRecords = std::vector<SiteRecord>;

// Record types.
constexpr uint8_t RecordPanel = 0;  // value: a panel event code below
constexpr uint8_t RecordZone = 1;  // value: zone state byte
constexpr uint8_t RecordDevice = 2;  // value: device status code
constexpr uint8_t RecordSmoke = 4;  // value: hundredths of dB/m
constexpr uint8_t RecordDust = 5;  // value: percent
constexpr uint8_t RecordTemperature = 6;  // value: TemperatureCode
constexpr uint8_t RecordSlave = 8;  // index: slave serial bits 0..15, value: bits 16..23
constexpr uint8_t RecordZoneBlock = 9;  // value: 0 blocked, 1 unblocked

// Panel event codes.
constexpr uint8_t PanelPowerOn = 0;
constexpr uint8_t PanelWorkingMode = 2;
constexpr uint8_t PanelConfigEntered = 9;  // from the panel's own keyboard
constexpr uint8_t PanelConfigLeft = 10;
constexpr uint8_t PanelSensorsReset = 21;
constexpr uint8_t PanelRelaysOff = 28;
constexpr uint8_t PanelAlarmReset = 29;
constexpr uint8_t PanelNotWorking = 30;
constexpr uint8_t PanelLinesReport = 32;  // + the four line fault bits

// Device status codes.
constexpr uint8_t StatusNormal = 0;
constexpr uint8_t StatusFired = 1;
constexpr uint8_t StatusAttention = 2;
constexpr uint8_t StatusCircuitFault = 5;
constexpr uint8_t StatusOutputOn = 9;
constexpr uint8_t StatusOutputOnFaulty = 10;
constexpr uint8_t StatusBlocked = 253;
