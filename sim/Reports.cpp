#include "sim/Reports.h"

namespace {

SiteRecord SlaveRecord(uint32_t master, uint32_t slave) {
    return {master, RecordSlave, static_cast<uint16_t>(slave & 0xFFFF), static_cast<uint8_t>(slave >> 16)};
}

void AppendState(SiteRecords& out, const SitePanel& panel) {
    out.push_back(LinesRecord(panel));
    for (const auto& [number, zone] : panel.zones) {
        out.push_back(ZoneRecord(panel.serial, number, zone));
        if (zone.blocked) out.push_back(ZoneBlockRecord(panel.serial, number, zone));
    }
    for (const auto& [index, device] : panel.devices) {
        out.push_back(DeviceRecord(panel.serial, index, device));
        if (!device.blocked) AppendReadings(out, panel.serial, index, device);
    }
}

void AppendPanelReport(SiteRecords& out, const Site& site, const SitePanel& panel, bool powerOn) {
    if (powerOn) out.push_back(PanelEvent(panel.serial, PanelPowerOn));
    if (panel.config) {
        out.push_back(PanelEvent(panel.serial, PanelNotWorking));
        return;
    }
    out.push_back(PanelEvent(panel.serial, PanelWorkingMode));
    AppendState(out, panel);
    std::vector<uint32_t> slaves = site.SlavesOf(panel.serial);
    for (uint32_t slave : slaves) out.push_back(SlaveRecord(panel.serial, slave));
    for (uint32_t slave : slaves) AppendPanelReport(out, site, *site.Find(slave), powerOn);
}

}  // namespace

SiteRecord PanelEvent(uint32_t serial, uint8_t code) { return {serial, RecordPanel, 0, code}; }

SiteRecord LinesRecord(const SitePanel& panel) {
    return PanelEvent(panel.serial, static_cast<uint8_t>(PanelLinesReport | panel.lines));
}

SiteRecord ZoneRecord(uint32_t serial, int number, const SiteZone& zone) {
    return {serial, RecordZone, static_cast<uint16_t>(number), ZoneStateByte(zone)};
}

SiteRecord ZoneBlockRecord(uint32_t serial, int number, const SiteZone& zone) {
    return {serial, RecordZoneBlock, static_cast<uint16_t>(number), static_cast<uint8_t>(zone.blocked ? 0 : 1)};
}

SiteRecord DeviceRecord(uint32_t serial, int index, const SiteDevice& device) {
    return {serial, RecordDevice, static_cast<uint16_t>(index), device.blocked ? StatusBlocked : device.status};
}

void AppendReadings(SiteRecords& out, uint32_t serial, int index, const SiteDevice& device) {
    uint16_t at = static_cast<uint16_t>(index);
    if (device.kind == DeviceKind::Smoke) {
        out.push_back({serial, RecordSmoke, at, device.smoke});
        out.push_back({serial, RecordDust, at, device.dust});
    } else if (device.kind == DeviceKind::Heat) {
        out.push_back({serial, RecordTemperature, at, TemperatureCode(device)});
    }
}

SiteRecords PanelReport(const Site& site, uint32_t serial, bool powerOn) {
    SiteRecords out;
    if (const SitePanel* panel = site.Find(serial)) AppendPanelReport(out, site, *panel, powerOn);
    return out;
}
