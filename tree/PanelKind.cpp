#include "tree/PanelKind.h"

namespace {

constexpr uint32_t Kind1First = 10300000;
constexpr uint32_t Kind2First = 10310000;
constexpr uint32_t Kind2End = 10340000;

struct KindRange {
    uint32_t count;
    uint32_t first;
};

// Device range by kind: kind 0 has none, kind 1 numbers from 1, kind 2 from 0.
constexpr KindRange KindRanges[3] = {{0, 0}, {255, 1}, {768, 0}};

}  // namespace

uint32_t PanelKind(uint32_t serial)
{
    if (serial >= Kind1First && serial < Kind2First)
        return 1;
    if (serial >= Kind2First && serial < Kind2End)
        return 2;
    return 0;
}

uint32_t DeviceCount(uint32_t serial)
{
    return KindRanges[PanelKind(serial)].count;
}

uint32_t FirstDevice(uint32_t serial)
{
    return KindRanges[PanelKind(serial)].first;
}
