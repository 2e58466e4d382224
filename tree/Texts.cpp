#include "tree/Texts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tree/PanelKind.h"

namespace {

// Appends texts to a caller's buffer, always zero-terminated. A text that does
// not fit is cut before the first character that would not fit whole, and
// nothing more is added after it, so the buffer holds valid UTF-8.
class TextWriter {
public:
    TextWriter(char* buffer, size_t size) : buffer_(buffer), size_(size)
    {
        if (size_ > 0)
            buffer_[0] = '\0';
    }

    void Put(const char* text)
    {
        if (full_ || size_ == 0)
            return;
        size_t length = std::strlen(text);
        size_t room = size_ - 1 - length_;
        if (length > room) {
            length = room;
            while (length > 0 && IsContinuation(text[length]))
                --length;
            full_ = true;
        }
        std::memcpy(buffer_ + length_, text, length);
        length_ += length;
        buffer_[length_] = '\0';
    }

    __attribute__((format(printf, 2, 3))) void Print(const char* format, ...)
    {
        char piece[TextBufferSize];
        va_list args;
        va_start(args, format);
        std::vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        Put(piece);
    }

    int Length() const { return static_cast<int>(length_); }

private:
    static bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

    char* buffer_;
    size_t size_;
    size_t length_ = 0;
    bool full_ = false;
};

// Record fields are unsigned; the texts print them as signed decimals.
int Signed(uint32_t value)
{
    return static_cast<int32_t>(value);
}

constexpr uint32_t PanelEventCount = 54;
constexpr uint32_t LineReportFirst = 32;
constexpr uint32_t LineReportEnd = 48;

// Panel event codes 0 to 53; 32 to 47 are line reports, built from bits.
constexpr const char* PanelEventTexts[PanelEventCount] = {
    "включение питания",
    "выключение питания",
    "переход в рабочий режим",
    "переход к просмотру событий",
    "выход из просмотра событий",
    "переход к просмотру состояния устройств",
    "выход из просмотра состояния устройств",
    "переход к просмотру уровня запыленности",
    "выход из просмотра уровня запыленности",
    "переход в режим конфигурирования с прибора",
    "выход из режима конфигурирования с прибора",
    "переход в режим конфигурирования с компьютера",
    "выход из режима конфигурирования с компьютера",
    "стирание конфигурации",
    "конфигурация содержит ошибки",
    "сбой в работе 1",
    "сбой в работе 2",
    "разряд часовой батарейки",
    "восстановление часовой батарейки",
    "изменение показаний внутренних часов",
    "изменение показаний внутренних часов",
    "запуск сброса датчиков",
    "запись новой конфигурации с компьютера",
    "переход в режим просмотра сработавших лучей",
    "выход из режима просмотра сработавших лучей",
    "конфигурация содержит блокированные лучи",
    "установлена связь с ведущим прибором",
    "потеряна связь с ведущим прибором",
    "выключение реле",
    "сброс тревоги",
    "не в рабочем режиме",
    "в рабочем режиме",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "блокировка всех не в норме",
    "разблокирование всех лучей и устройств",
    "пропало основное питание",
    "восстановилось основное питание",
    "пропало резервное питание",
    "восстановилось резервное питание",
};

struct LineText {
    const char* clear;
    const char* set;
};

// One per bit 0 to 3 of a line report code.
constexpr LineText LineTexts[4] = {
    {"Л1=ОК ", "Л1=замыкание "},
    {"Л2=ОК ", "Л2=замыкание "},
    {"Кольцо=ОК ", "Кольцо=обрыв "},
    {"Изоляция=ОК ", "Изоляция=утечка "},
};

struct DeviceStatusText {
    uint32_t code;
    const char* text;
};

constexpr DeviceStatusText DeviceStatusTexts[] = {
    {0, "норма"},
    {1, "сработал"},
    {2, "внимание"},
    {3, "нет связи"},
    {4, "запылен"},
    {5, "неисправность цепи"},
    {6, "тест (кнопка, указка и т.п.)"},
    {7, "почти запылен"},
    {8, "проверка срабатывания датчика у ИПЛх"},
    {9, "включен выход/реле"},
    {10, "включен выход/реле, цепь неисправна"},
    {253, "устройство блокировано"},
    {254, "устройство не опрашивается"},
    {255, "прочие неисправности"},
};

// Link values LinkLost, LinkRestored, LinkFirstFailed, LinkFirstMade.
constexpr const char* LinkTexts[4] = {"связь потеряна", "связь восстановлена", "нет связи", "есть связь"};

constexpr const char* BlockTexts[2] = {"блокирован", "разблокирован"};

constexpr uint32_t ZoneBlockedValue = 64;
constexpr uint32_t ZoneInUse = 0x80;
constexpr uint32_t ZoneAlarm = 0x01;
constexpr uint32_t ZoneFault = 0x02;
constexpr uint32_t ZoneAttention = 0x04;

// Flags that follow the alarm, fault and attention parts, each after " & ".
struct ZoneFlagText {
    uint32_t bit;
    const char* text;
};

constexpr ZoneFlagText ZoneFlagTexts[] = {
    {0x08, " & охрана"},
    {0x10, " & Ф4"},
    {0x20, " & Ф5"},
    {0x40, " & Ф6"},
};

// The device modules of a kind-2 panel; the positions from 640 on are single.
struct ModuleRange {
    uint32_t first;
    uint32_t end;
    uint32_t positions;
    const char* name;
};

constexpr ModuleRange Kind2Modules[] = {
    {0, 128, 2, "КР2"},
    {128, 512, 6, "КР6"},
    {512, 640, 4, "ВМ4"},
};

constexpr uint32_t SinglesFirst = 640;
constexpr uint32_t SinglesEnd = 768;
constexpr uint32_t Kind1Last = 255;

void WriteZoneState(TextWriter& out, uint32_t value)
{
    if (value == ZoneBlockedValue) {
        out.Put("блокирован");
        return;
    }
    if (!(value & ZoneInUse)) {
        out.Put("не используется");
        return;
    }
    const char* separator = "";
    if (value & ZoneAlarm) {
        out.Put("тревога");
        separator = " & ";
    }
    if (value & ZoneFault) {
        out.Print("%sнеисправность", separator);
        separator = " & ";
    }
    if (value & ZoneAttention)
        out.Print("%sвнимание", separator);
    if (!(value & (ZoneAlarm | ZoneFault | ZoneAttention)))
        out.Put("норма");
    for (const ZoneFlagText& flag : ZoneFlagTexts)
        if (value & flag.bit)
            out.Put(flag.text);
}

void WriteDeviceStatus(TextWriter& out, uint32_t code)
{
    for (const DeviceStatusText& row : DeviceStatusTexts)
        if (row.code == code) {
            out.Put(row.text);
            return;
        }
    out.Print("????? (%d)", Signed(code));
}

void WriteElementName(TextWriter& out, uint32_t serial, uint32_t index)
{
    uint32_t kind = PanelKind(serial);
    if (kind == 1 && index >= 1 && index <= Kind1Last) {
        out.Print("%03d", Signed(index));
        return;
    }
    if (kind == 2) {
        for (const ModuleRange& module : Kind2Modules)
            if (index >= module.first && index < module.end) {
                uint32_t offset = index - module.first;
                out.Print("%s %02d.%1d", module.name, Signed(offset / module.positions),
                          Signed(offset % module.positions + 1));
                return;
            }
        if (index >= SinglesFirst && index < SinglesEnd) {
            out.Print("БК %03d", Signed(index - SinglesFirst));
            return;
        }
    }
    out.Put("?????");
}

bool WritePanelEvent(TextWriter& out, const EventRecord& record)
{
    uint32_t code = record.value;
    if (code >= PanelEventCount)
        return false;
    if (code < LineReportFirst || code >= LineReportEnd) {
        out.Put(PanelEventTexts[code]);
        return true;
    }
    for (uint32_t bit = 0; bit < 4; ++bit)
        out.Put(code & (1u << bit) ? LineTexts[bit].set : LineTexts[bit].clear);
    return true;
}

bool WriteZoneEvent(TextWriter& out, const EventRecord& record)
{
    out.Print("Луч(%d) стал ", Signed(record.index));
    WriteZoneState(out, record.value);
    return true;
}

bool WriteDeviceEvent(TextWriter& out, const EventRecord& record)
{
    out.Put("Устройство(");
    WriteElementName(out, record.serial, record.index);
    out.Put(") стало ");
    WriteDeviceStatus(out, record.value);
    return true;
}

constexpr uint32_t KeyUnknown = 0;
constexpr uint32_t KeyKnown = 1;
// Indices up to 255 are the panel's own reader; above, keypad × 256 + key.
constexpr uint32_t KeypadStep = 256;

bool WriteKeyEvent(TextWriter& out, const EventRecord& record)
{
    if (record.value != KeyUnknown && record.value != KeyKnown)
        return false;
    bool known = record.value == KeyKnown;
    if (record.index < KeypadStep) {
        if (known)
            out.Print("Прибору предъявлен ключ %d", Signed(record.index));
        else
            out.Put("Прибору предъявлен неизвестный ключ");
        return true;
    }
    int keypad = Signed(record.index / KeypadStep);
    if (known)
        out.Print("Пульту №%d предъявлен ключ %d", keypad, Signed(record.index % KeypadStep));
    else
        out.Print("Пульту №%d предъявлен неизвестный ключ", keypad);
    return true;
}

bool WriteSmokeEvent(TextWriter& out, const EventRecord& record)
{
    out.Print("Дымовой датчик (%d) стал 0.%02d дБ/м", Signed(record.index), Signed(record.value));
    return true;
}

bool WriteDustEvent(TextWriter& out, const EventRecord& record)
{
    out.Print("Дымовой датчик (%d) запыленность %d%%", Signed(record.index), Signed(record.value));
    return true;
}

constexpr uint32_t RateOfRise = 0x01;
constexpr uint32_t TemperatureOffset = 70;

bool WriteTemperatureEvent(TextWriter& out, const EventRecord& record)
{
    int degrees = Signed((record.value & ~RateOfRise) - TemperatureOffset);
    out.Print("Тепловой датчик (%d) температура %dгр", Signed(record.index), degrees);
    if (record.value & RateOfRise)
        out.Put(" есть превышение скорости роста");
    return true;
}

bool WriteLinkEvent(TextWriter& out, const EventRecord& record)
{
    out.Put(record.value < 4 ? LinkTexts[record.value] : "?????????");
    return true;
}

bool WriteSlaveEvent(TextWriter& out, const EventRecord& record)
{
    // The slave's serial comes split: bits 16 to 23 in value, the rest in index.
    out.Print("имеет ведомого %d", Signed(record.value * 65536 + record.index));
    return true;
}

bool WriteBlockEvent(TextWriter& out, const EventRecord& record)
{
    const char* text = record.value < 2 ? BlockTexts[record.value] : "блок/разблок";
    out.Print("Луч(%d) %s", Signed(record.index), text);
    return true;
}

using EventWriter = bool (*)(TextWriter&, const EventRecord&);

// By record type 0 to 9; later types have no text.
constexpr EventWriter EventWriters[] = {
    WritePanelEvent, WriteZoneEvent,        WriteDeviceEvent, WriteKeyEvent,   WriteSmokeEvent,
    WriteDustEvent,  WriteTemperatureEvent, WriteLinkEvent,   WriteSlaveEvent, WriteBlockEvent,
};

constexpr uint32_t EventTypeCount = sizeof EventWriters / sizeof EventWriters[0];

}  // namespace

bool FormatEvent(const EventRecord& record, char* buffer, size_t size)
{
    if (record.type >= EventTypeCount)
        return false;
    // Composed aside first: a record without text must leave the buffer as it was.
    char text[TextBufferSize];
    TextWriter scratch(text, sizeof text);
    if (!EventWriters[record.type](scratch, record))
        return false;
    TextWriter out(buffer, size);
    out.Put(text);
    return true;
}

int FormatZoneState(uint32_t value, char* buffer, size_t size)
{
    TextWriter out(buffer, size);
    WriteZoneState(out, value);
    return out.Length();
}

int FormatDeviceStatus(uint32_t code, char* buffer, size_t size)
{
    TextWriter out(buffer, size);
    WriteDeviceStatus(out, code);
    return out.Length();
}

int FormatElementName(char* buffer, size_t size, uint32_t serial, uint32_t index)
{
    TextWriter out(buffer, size);
    WriteElementName(out, serial, index);
    return out.Length();
}
