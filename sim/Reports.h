#pragma once
#include <cstdint>

#include "sim/Records.h"
#include "sim/Site.h"

// What a panel sends about itself, as records.

SiteRecord PanelEvent(uint32_t serial, uint8_t code);
SiteRecord LinesRecord(const SitePanel& panel);
SiteRecord ZoneRecord(uint32_t serial, int number, const SiteZone& zone);
SiteRecord ZoneBlockRecord(uint32_t serial, int number, const SiteZone& zone);
// The status, 253 while the device is blocked.
SiteRecord DeviceRecord(uint32_t serial, int index, const SiteDevice& device);
// A detector's readings: smoke and dust, or temperature; none for a plain device.
void AppendReadings(SiteRecords& out, uint32_t serial, int index, const SiteDevice& device);

// The report a working panel gives when the station makes contact and when it
// leaves configuration mode: power on (with powerOn), working mode, lines,
// zones, devices and readings, one record per slave, then each slave's own
// report. A panel in configuration mode says only that it is not working.
SiteRecords PanelReport(const Site& site, uint32_t serial, bool powerOn);
