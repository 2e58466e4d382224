#pragma once
#include <cstdint>

// One colour per condition for the grid's rows, the tabs' icons and the list
// of calls, #RRGGBB. Chosen so that each pair stays apart (CIEDE2000 at least
// 14 between the five conditions) also as protanopes, deuteranopes and
// tritanopes see them; bench/palette_bench prints the differences.
constexpr uint32_t PaletteNormal = 0xDFFFDF;
constexpr uint32_t PaletteTest = 0xB5A3D9;
constexpr uint32_t PaletteDisabled = 0xBFF4FF;
constexpr uint32_t PaletteFault = 0xFFFFA0;
constexpr uint32_t PaletteAttention = 0xFF8F40;
constexpr uint32_t PaletteFire = 0xFFBFBF;
// Not yet known and not in the system, and their texts: "нет в системе" stays
// readable on its grey (contrast 4.8:1).
constexpr uint32_t PaletteGrey = 0xE0E0E0;
constexpr uint32_t PaletteText = 0x202020;
constexpr uint32_t PaletteUnknownText = 0x1F1F1F;
constexpr uint32_t PaletteAbsentText = 0x606060;
// A call whose panel does not answer: its last known level's colour, this text.
constexpr uint32_t PaletteStaleText = 0x4A4A4A;
