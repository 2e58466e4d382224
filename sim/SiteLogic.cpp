#include "sim/SiteLogic.h"

#include "sim/Reports.h"

#include <iterator>

namespace {

// What alarm, attention, fault and normal do to a zone and to a device.
struct ElementChange {
    Verb verb;
    uint8_t zoneFlag;  // set on the zone; 0 for normal, which clears them
    uint8_t status;
};

constexpr ElementChange ElementChanges[] = {
    {Verb::Alarm, ZoneAlarm, StatusFired},
    {Verb::Attention, ZoneAttention, StatusAttention},
    {Verb::Fault, ZoneFault, StatusCircuitFault},
    {Verb::Normal, 0, StatusNormal},
};

constexpr uint8_t ZoneTroubleFlags = ZoneAlarm | ZoneFault | ZoneAttention;
constexpr uint8_t ZoneSensorFlags = ZoneAlarm | ZoneAttention;  // what a reset of sensors clears

// Normal, the last entry, for any verb not in the table.
const ElementChange& ChangeOf(Verb verb) {
    for (const ElementChange& change : ElementChanges) {
        if (change.verb == verb) return change;
    }
    return ElementChanges[std::size(ElementChanges) - 1];
}

// Command bits of SendCommandBits.
constexpr uint8_t CommandResetSensors = 0x01;
constexpr uint8_t CommandResetRelays = 0x02;
constexpr uint8_t CommandResetAlarm = 0x04;

// Write frames by command byte; keypad buttons travel as their number minus one.
enum class WriteKind { Keypad, BlockZone, UnblockZone, BlockDevice, UnblockDevice };

struct WriteEntry {
    uint8_t code;
    WriteKind kind;
    const char* name;
};

constexpr WriteEntry Writes[] = {
    {0x25, WriteKind::Keypad, "keypad click"},
    {0x24, WriteKind::Keypad, "keypad press"},
    {0x26, WriteKind::Keypad, "keypad release"},
    {0x27, WriteKind::BlockZone, "block zone"},
    {0x29, WriteKind::UnblockZone, "unblock zone"},
    {0x2A, WriteKind::BlockDevice, "block device"},
    {0x2B, WriteKind::UnblockDevice, "unblock device"},
};

const WriteEntry* FindWrite(uint8_t code) {
    for (const WriteEntry& entry : Writes) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

std::string PanelName(uint32_t serial) { return "panel " + std::to_string(serial); }

bool IsSensorAlarm(uint8_t status) { return status == StatusFired || status == StatusAttention; }
bool IsOutputOn(uint8_t status) { return status == StatusOutputOn || status == StatusOutputOnFaulty; }

std::string CheckDevice(const SitePanel& panel, const Action& action) {
    auto found = panel.devices.find(action.number);
    if (found == panel.devices.end())
        return PanelName(panel.serial) + " has no device " + std::to_string(action.number) + " in use";
    DeviceKind kind = found->second.kind;
    if ((action.verb == Verb::Smoke || action.verb == Verb::Dust) && kind != DeviceKind::Smoke)
        return "device " + std::to_string(action.number) + " is no smoke detector";
    if (action.verb == Verb::Temp && kind != DeviceKind::Heat)
        return "device " + std::to_string(action.number) + " is no heat detector";
    return {};
}

}  // namespace

std::string SiteLogic::Check(const Action& action) const {
    if (action.verb == Verb::Event || action.verb == Verb::Cut || action.verb == Verb::Unplug ||
        action.verb == Verb::Quit)
        return {};
    const SitePanel* panel = site.Find(action.serial);
    if (!panel) return "no " + PanelName(action.serial) + " on this site";
    if (action.element == Element::Zone && !panel->zones.count(action.number))
        return PanelName(action.serial) + " has no zone " + std::to_string(action.number) + " in use";
    if (action.element == Element::Device) return CheckDevice(*panel, action);
    return {};
}

SiteRecords SiteLogic::Apply(const Action& action) {
    switch (action.verb) {
    case Verb::Alarm:
    case Verb::Attention:
    case Verb::Fault:
    case Verb::Normal:
        return ApplyElement(action);
    case Verb::Smoke:
    case Verb::Dust:
    case Verb::Temp:
        return ApplyReading(action);
    case Verb::Lines:
        return ApplyLines(action);
    case Verb::Config:
    case Verb::Work:
        return ApplyMode(action);
    case Verb::Event:
        return {action.record};
    default:
        return {};
    }
}

SiteRecords SiteLogic::ApplyElement(const Action& action) {
    SitePanel& panel = *site.Find(action.serial);
    const ElementChange& change = ChangeOf(action.verb);
    SiteRecords out;
    int zone = action.number;
    if (action.element == Element::Device) {
        SetDeviceStatus(panel, action.number, change.status, out);
        zone = panel.devices.at(action.number).zone;
        if (zone == NoZone || change.zoneFlag == 0) return out;
    }
    uint8_t flags = panel.zones.at(zone).flags;
    SetZoneFlags(panel, zone, change.zoneFlag ? flags | change.zoneFlag : flags & ~ZoneTroubleFlags, out);
    return out;
}

SiteRecords SiteLogic::ApplyLines(const Action& action) {
    SitePanel& panel = *site.Find(action.serial);
    if (panel.lines == action.level) return {};
    panel.lines = static_cast<uint8_t>(action.level);
    if (!Reports(panel)) return {};
    return {LinesRecord(panel)};
}

// A new reading is reported when it differs from the last one.
SiteRecords SiteLogic::ApplyReading(const Action& action) {
    SitePanel& panel = *site.Find(action.serial);
    SiteDevice& device = panel.devices.at(action.number);
    SiteDevice before = device;
    uint16_t index = static_cast<uint16_t>(action.number);
    SiteRecord record{panel.serial, RecordSmoke, index, 0};
    if (action.verb == Verb::Smoke) {
        record.value = device.smoke = static_cast<uint8_t>(action.level);
    } else if (action.verb == Verb::Dust) {
        record.type = RecordDust;
        record.value = device.dust = static_cast<uint8_t>(action.level);
    } else {
        device.temperature = action.level;
        device.rise = action.rise;
        record.type = RecordTemperature;
        record.value = TemperatureCode(device);
    }
    if (device == before || device.blocked || !Reports(panel)) return {};
    return {record};
}

// Entering configuration mode is said before the panel falls silent; leaving
// it, the panel reports everything anew, since the station forgot it.
SiteRecords SiteLogic::ApplyMode(const Action& action) {
    SitePanel& panel = *site.Find(action.serial);
    SiteRecords out;
    if (action.verb == Verb::Config) {
        if (panel.config) return out;
        if (Reports(panel)) out.push_back(PanelEvent(panel.serial, PanelConfigEntered));
        panel.config = true;
        return out;
    }
    if (panel.config) {
        panel.config = false;
        if (Reports(panel)) out.push_back(PanelEvent(panel.serial, PanelConfigLeft));
    }
    if (!Reports(panel)) return out;
    SiteRecords report = PanelReport(site, panel.serial, false);
    out.insert(out.end(), report.begin(), report.end());
    return out;
}

SiteRecords SiteLogic::Contact() {
    SiteRecords out = PanelReport(site, Root(), !poweredOn);
    poweredOn = true;
    return out;
}

void SiteLogic::SetZoneFlags(SitePanel& panel, int number, uint8_t flags, SiteRecords& out) {
    SiteZone& zone = panel.zones.at(number);
    if (zone.flags == flags) return;
    zone.flags = flags;
    if (!zone.blocked && Reports(panel)) out.push_back(ZoneRecord(panel.serial, number, zone));
}

void SiteLogic::SetDeviceStatus(SitePanel& panel, int index, uint8_t status, SiteRecords& out) {
    SiteDevice& device = panel.devices.at(index);
    if (device.status == status) return;
    device.status = status;
    if (!device.blocked && Reports(panel)) out.push_back(DeviceRecord(panel.serial, index, device));
}

SiteRecords SiteLogic::CommandBits(uint8_t bits, std::string& note) {
    SiteRecords out;
    note = "station: command bits " + std::to_string(bits) + ":";
    if (bits & CommandResetSensors) note += " reset sensors";
    if (bits & CommandResetRelays) note += " reset relays";
    if (bits & CommandResetAlarm) note += " reset alarm";
    for (SitePanel& panel : site.panels) {
        if (!Reports(panel)) continue;
        if (bits & CommandResetSensors) ResetSensors(panel, out);
        if (bits & CommandResetRelays) ResetRelays(panel, out);
        if (bits & CommandResetAlarm) out.push_back(PanelEvent(panel.serial, PanelAlarmReset));
    }
    return out;
}

void SiteLogic::ResetSensors(SitePanel& panel, SiteRecords& out) {
    out.push_back(PanelEvent(panel.serial, PanelSensorsReset));
    for (auto& [index, device] : panel.devices) {
        if (IsSensorAlarm(device.status)) SetDeviceStatus(panel, index, StatusNormal, out);
    }
    for (auto& [number, zone] : panel.zones) SetZoneFlags(panel, number, zone.flags & ~ZoneSensorFlags, out);
}

void SiteLogic::ResetRelays(SitePanel& panel, SiteRecords& out) {
    out.push_back(PanelEvent(panel.serial, PanelRelaysOff));
    for (auto& [index, device] : panel.devices) {
        if (IsOutputOn(device.status)) SetDeviceStatus(panel, index, StatusNormal, out);
    }
}

SiteRecords SiteLogic::Write(uint8_t code, uint32_t target, uint8_t number, std::string& note) {
    const WriteEntry* write = FindWrite(code);
    if (!write) {
        note = "station: unknown write " + std::to_string(code);
        return {};
    }
    note = "station: " + std::string(write->name) + " " +
           std::to_string(write->kind == WriteKind::Keypad ? number + 1 : number) + ", " + PanelName(target);
    if (write->kind == WriteKind::Keypad) return {};
    SitePanel* panel = site.Find(target);
    if (!panel) {
        note += ", which is not on this site";
        return {};
    }
    bool isZone = write->kind == WriteKind::BlockZone || write->kind == WriteKind::UnblockZone;
    bool block = write->kind == WriteKind::BlockZone || write->kind == WriteKind::BlockDevice;
    bool known = isZone ? panel->zones.count(number) > 0 : panel->devices.count(number) > 0;
    if (!known) {
        note += ", which has none in use by that number";
        return {};
    }
    return isZone ? BlockZone(*panel, number, block) : BlockDevice(*panel, number, block);
}

// Unblocked, the zone says so and then tells its present state.
SiteRecords SiteLogic::BlockZone(SitePanel& panel, int number, bool block) {
    SiteZone& zone = panel.zones.at(number);
    SiteRecords out;
    if (zone.blocked == block) return out;
    zone.blocked = block;
    if (!Reports(panel)) return out;
    out.push_back(ZoneBlockRecord(panel.serial, number, zone));
    if (!block) out.push_back(ZoneRecord(panel.serial, number, zone));
    return out;
}

SiteRecords SiteLogic::BlockDevice(SitePanel& panel, int index, bool block) {
    SiteDevice& device = panel.devices.at(index);
    SiteRecords out;
    if (device.blocked == block) return out;
    device.blocked = block;
    if (Reports(panel)) out.push_back(DeviceRecord(panel.serial, index, device));
    return out;
}
