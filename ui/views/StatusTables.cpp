#include "ui/views/StatusTables.h"

#include "tree/P2bTree.h"
#include "ui/views/Colour.h"
#include "ui/views/Palette.h"

const uint32_t LabelGrey = FromRgb(0xE0E0E0);
const uint32_t LabelGreen = FromRgb(0xBFFFBF);
const uint32_t LabelYellow = FromRgb(0xFFFFA0);

// Tried in order; the last entry takes every state the others leave.
const ZoneStateEntry ZoneStateTable[9] = {
    {0x100, 0x100, "состояние еще не определено", FromRgb(PaletteGrey), FromRgb(PaletteUnknownText), false},
    {0x200, 0x200, "- блокирован -", FromRgb(PaletteDisabled), FromRgb(PaletteText), false},
    {0x80, 0x00, "нет в системе", FromRgb(PaletteGrey), FromRgb(PaletteAbsentText), false},
    {0x03, 0x01, "ТРЕВОГА", FromRgb(PaletteFire), FromRgb(PaletteText), true},
    {0x03, 0x03, "ТРЕВОГА и неисправность", FromRgb(PaletteFire), FromRgb(PaletteText), true},
    {0x06, 0x04, "ВНИМАНИЕ", FromRgb(PaletteAttention), FromRgb(PaletteText), true},
    {0x06, 0x06, "ВНИМАНИЕ и неисправность", FromRgb(PaletteAttention), FromRgb(PaletteText), true},
    {0x02, 0x02, "неисправность", FromRgb(PaletteFault), FromRgb(PaletteText), true},
    {0, 0, "Норма", FromRgb(PaletteNormal), FromRgb(PaletteText), true},
};

const ZoneSuffix ZoneSuffixes[4] = {
    {0x08, ", автоматика включена"},
    {0x10, ", Ф4"},
    {0x20, ", Ф5"},
    {0x40, ", Ф6"},
};

// Tried in order for an equal status code; the last entry, whose code is
// never compared, takes the rest.
const DeviceStateEntry DeviceStateTable[16] = {
    {0, "Норма", FromRgb(PaletteNormal), FromRgb(PaletteText), true},
    {2, "ВНИМАНИЕ (сработал один датчик)", FromRgb(PaletteAttention), FromRgb(PaletteText), true},
    {1, "СРАБОТАЛ", FromRgb(PaletteFire), FromRgb(PaletteText), true},
    {5, "неисправность внешней цепи (шлейфа)", FromRgb(PaletteFault), FromRgb(PaletteText), true},
    {7, "почти запылен", FromRgb(PaletteFault), FromRgb(PaletteText), true},
    {4, "запылен", FromRgb(PaletteFault), FromRgb(PaletteText), false},
    {8, "проверка срабатывания датчика", FromRgb(PaletteAttention), FromRgb(PaletteText), false},
    {6, "ручной тест", FromRgb(PaletteTest), FromRgb(PaletteText), false},
    {3, "нет связи с устройством", FromRgb(PaletteFault), FromRgb(PaletteText), false},
    {254, "нет в системе", FromRgb(PaletteGrey), FromRgb(PaletteAbsentText), false},
    {250, "состояние еще не определено", FromRgb(PaletteGrey), FromRgb(PaletteUnknownText), false},
    {255, "Неисправность", FromRgb(PaletteFault), FromRgb(PaletteText), false},
    {253, "Блокировано", FromRgb(PaletteDisabled), FromRgb(PaletteText), false},
    {9, "включено (реле, выход)", FromRgb(PaletteNormal), FromRgb(PaletteText), false},
    {10, "включено (реле, выход) и неисправность цепи", FromRgb(PaletteFault), FromRgb(PaletteText), false},
    {-1, "?????? (Код=%d)", FromRgb(0xFFFFFF), FromRgb(PaletteText), false},
};

// Labels 1019 to 1022, each shown by one bit of the lines word.
const LineLabelEntry LineLabelTable[4] = {
    {0x01, "КЗ ША1", "ША1 норма"},
    {0x02, "КЗ ША2", "ША2 норма"},
    {0x04, "обрыв", "кольцо ОК"},
    {0x08, "утечка", "изоляция ОК"},
};

const ModeEntry ModeTable[5] = {
    {ModeLinked, "Состояние еще не определено", LabelGrey, false},
    {ModeWorking, nullptr, 0, false},
    {ModeConfig, "Прибор находится в режиме конфигурирования", LabelYellow, true},
    {ModeFailure, "Конфигурация прибора содержит ошибки", LabelYellow, true},
    {ModeNoLink, "НЕТ СВЯЗИ", LabelYellow, true},
};

const ZoneStateEntry& PickZoneEntry(int32_t state)
{
    const std::span<const ZoneStateEntry> tested(ZoneStateTable, std::size(ZoneStateTable) - 1);
    for (const ZoneStateEntry& entry : tested)
        if ((state & entry.mask) == entry.value)
            return entry;
    return ZoneStateTable[std::size(ZoneStateTable) - 1];
}

const DeviceStateEntry& PickDeviceEntry(int32_t status)
{
    const std::span<const DeviceStateEntry> tested(DeviceStateTable, std::size(DeviceStateTable) - 1);
    for (const DeviceStateEntry& entry : tested)
        if (entry.status == status)
            return entry;
    return DeviceStateTable[std::size(DeviceStateTable) - 1];
}

const ModeEntry* FindModeEntry(int32_t mode)
{
    for (const ModeEntry& entry : ModeTable)
        if (entry.mode == mode)
            return &entry;
    return nullptr;
}

std::string LinesText(int32_t lines)
{
    std::string text;
    for (const LineLabelEntry& e : LineLabelTable)
        if (lines & e.bit)
            text += (text.empty() ? "" : ", ") + std::string(e.setText);
    return text;
}
