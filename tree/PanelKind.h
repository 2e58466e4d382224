#pragma once
#include <cstdint>

// Kind 1: serials 10300000 to 10309999, devices 1 to 255.
// Kind 2: serials 10310000 to 10339999, device positions 0 to 767.
// Any other serial: kind 0, no devices.
uint32_t PanelKind(uint32_t serial);
uint32_t DeviceCount(uint32_t serial);
uint32_t FirstDevice(uint32_t serial);
