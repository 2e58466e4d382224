#pragma once
#include <cstdint>

#include <QColor>

// Colours travel as 32-bit values with red in the low byte, then green, then
// blue; tables write them as #RRGGBB, so FromRgb turns one into the other.
constexpr uint32_t FromRgb(uint32_t rrggbb)
{
    return ((rrggbb & 0xFF) << 16) | (rrggbb & 0xFF00) | ((rrggbb >> 16) & 0xFF);
}

inline QColor ToQColor(uint32_t colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}
