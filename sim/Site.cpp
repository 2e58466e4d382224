#include "sim/Site.h"

SitePanel* Site::Find(uint32_t serial) {
    for (SitePanel& panel : panels) {
        if (panel.serial == serial) return &panel;
    }
    return nullptr;
}

const SitePanel* Site::Find(uint32_t serial) const { return const_cast<Site*>(this)->Find(serial); }

std::vector<uint32_t> Site::SlavesOf(uint32_t serial) const {
    std::vector<uint32_t> slaves;
    for (const SitePanel& panel : panels) {
        if (panel.master == serial && panel.serial != serial) slaves.push_back(panel.serial);
    }
    return slaves;
}

// The file format lets a panel name only a master listed before it, so the climb ends.
bool Site::Reporting(uint32_t serial) const {
    for (const SitePanel* panel = Find(serial); panel; panel = Find(panel->master)) {
        if (panel->config) return false;
        if (panel->master == 0) return true;
    }
    return false;
}

int KindOf(uint32_t serial) {
    if (serial >= 10300000 && serial < 10310000) return 1;
    if (serial >= 10310000 && serial < 10340000) return 2;
    return 0;
}

bool IsDeviceIndex(uint32_t serial, int index) {
    switch (KindOf(serial)) {
    case 1:
        return index >= 1 && index <= 255;
    case 2:
        return index >= 0 && index <= 767;
    default:
        return false;
    }
}

bool IsReadingIndex(int index) { return index >= 1 && index <= 255; }

uint8_t ZoneStateByte(const SiteZone& zone) { return ZoneInUse | zone.flags; }

uint8_t TemperatureCode(const SiteDevice& device) {
    int code = (device.temperature + 70) & ~1;
    return static_cast<uint8_t>(code | (device.rise ? 1 : 0));
}
