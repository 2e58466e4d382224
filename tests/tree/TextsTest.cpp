#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "tree/Cp866.h"
#include "tree/Texts.h"

namespace {

constexpr uint32_t Kind0Serial = 5;
constexpr uint32_t Kind1Serial = 10300000;
constexpr uint32_t Kind2Serial = 10310000;

const char* const NoText = "<no text>";

std::string EventText(const EventRecord& record)
{
    char buffer[TextBufferSize];
    if (!FormatEvent(record, buffer, sizeof buffer))
        return NoText;
    return buffer;
}

std::string Describe(const EventRecord& r)
{
    return "serial " + std::to_string(r.serial) + " type " + std::to_string(r.type) + " index " +
           std::to_string(r.index) + " value " + std::to_string(r.value);
}

// Counts code points; -1 when the bytes are not well-formed UTF-8.
int Utf8Length(const std::string& text)
{
    int count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        unsigned char lead = text[i];
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                      : lead >= 0xF0 && lead < 0xF5  ? 4
                                                                     : 0;
        if (length == 0 || i + length > text.size())
            return -1;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return -1;
        i += length;
    }
    return count;
}

struct EventCase {
    EventRecord record;
    const char* text;
};

const EventCase EventCases[] = {
    {{Kind0Serial, 0, 0, 32}, "Л1=ОК Л2=ОК Кольцо=ОК Изоляция=ОК "},
    {{Kind0Serial, 0, 0, 40}, "Л1=ОК Л2=ОК Кольцо=ОК Изоляция=утечка "},
    {{Kind0Serial, 0, 0, 47}, "Л1=замыкание Л2=замыкание Кольцо=обрыв Изоляция=утечка "},
    {{Kind0Serial, 0, 0, 37}, "Л1=замыкание Л2=ОК Кольцо=обрыв Изоляция=ОК "},
    {{Kind0Serial, 0, 0, 0}, "включение питания"},
    {{Kind0Serial, 0, 0, 19}, "изменение показаний внутренних часов"},
    {{Kind0Serial, 0, 0, 20}, "изменение показаний внутренних часов"},
    {{Kind0Serial, 0, 0, 31}, "в рабочем режиме"},
    {{Kind0Serial, 0, 0, 48}, "блокировка всех не в норме"},
    {{Kind0Serial, 0, 0, 53}, "восстановилось резервное питание"},
    {{Kind0Serial, 0, 0, 54}, NoText},
    {{Kind0Serial, 0, 0, 0xFFFFFFFF}, NoText},
    {{Kind0Serial, 1, 5, 64}, "Луч(5) стал блокирован"},
    {{Kind0Serial, 1, 5, 0}, "Луч(5) стал не используется"},
    {{Kind0Serial, 1, 5, 128}, "Луч(5) стал норма"},
    {{Kind0Serial, 1, 5, 135}, "Луч(5) стал тревога & неисправность & внимание"},
    {{Kind0Serial, 1, 5, 200}, "Луч(5) стал норма & охрана & Ф6"},
    {{Kind1Serial, 2, 7, 1}, "Устройство(007) стало сработал"},
    {{Kind2Serial, 2, 130, 0}, "Устройство(КР6 00.3) стало норма"},
    {{Kind2Serial, 2, 513, 9}, "Устройство(ВМ4 00.2) стало включен выход/реле"},
    {{Kind0Serial, 2, 3, 250}, "Устройство(?????" ") стало ????? (250)"},
    {{Kind2Serial, 2, 767, 255}, "Устройство(БК 127) стало прочие неисправности"},
    {{Kind0Serial, 3, 5, 1}, "Прибору предъявлен ключ 5"},
    {{Kind0Serial, 3, 255, 0}, "Прибору предъявлен неизвестный ключ"},
    {{Kind0Serial, 3, 5, 2}, NoText},
    {{Kind0Serial, 3, 773, 1}, "Пульту №3 предъявлен ключ 5"},
    {{Kind0Serial, 3, 256, 0}, "Пульту №1 предъявлен неизвестный ключ"},
    {{Kind0Serial, 3, 773, 2}, NoText},
    {{Kind0Serial, 4, 12, 7}, "Дымовой датчик (12) стал 0.07 дБ/м"},
    {{Kind0Serial, 5, 12, 40}, "Дымовой датчик (12) запыленность 40%"},
    {{Kind0Serial, 6, 3, 95}, "Тепловой датчик (3) температура 24гр есть превышение скорости роста"},
    {{Kind0Serial, 6, 3, 60}, "Тепловой датчик (3) температура -10гр"},
    {{Kind0Serial, 6, 3, 0}, "Тепловой датчик (3) температура -70гр"},
    {{Kind0Serial, 7, 0, 0}, "связь потеряна"},
    {{Kind0Serial, 7, 0, 1}, "связь восстановлена"},
    {{Kind0Serial, 7, 0, 2}, "нет связи"},
    {{Kind0Serial, 7, 0, 3}, "есть связь"},
    {{Kind0Serial, 7, 0, 5}, "?????????"},
    {{Kind0Serial, 8, 10848, 157}, "имеет ведомого 10300000"},
    {{Kind0Serial, 9, 1, 0}, "Луч(1) блокирован"},
    {{Kind0Serial, 9, 1, 1}, "Луч(1) разблокирован"},
    {{Kind0Serial, 9, 1, 2}, "Луч(1) блок/разблок"},
    {{Kind0Serial, 10, 0, 0}, NoText},
    {{Kind0Serial, 12, 0, 0}, NoText},
    // Out-of-range fields print as signed 32-bit decimals.
    {{Kind0Serial, 6, 0xFFFFFFFF, 0xFFFFFFFF}, "Тепловой датчик (-1) температура -72гр есть превышение скорости роста"},
    {{Kind0Serial, 8, 0xFFFF, 0xFFFF}, "имеет ведомого -1"},
    {{Kind0Serial, 5, 0x80000000, 0x7FFFFFFF}, "Дымовой датчик (-2147483648) запыленность 2147483647%"},
    {{Kind0Serial, 0xFFFFFFFF, 0, 0}, NoText},
};

TEST(FormatEvent, GivesTheTextOfEachRecord)
{
    for (const EventCase& row : EventCases)
        EXPECT_EQ(EventText(row.record), row.text) << Describe(row.record);
}

TEST(FormatEvent, RecordWithoutTextLeavesBufferUntouched)
{
    for (const EventCase& row : EventCases) {
        if (row.text != NoText)
            continue;
        char buffer[TextBufferSize];
        std::memset(buffer, 0x5A, sizeof buffer);
        char before[TextBufferSize];
        std::memcpy(before, buffer, sizeof buffer);
        EXPECT_FALSE(FormatEvent(row.record, buffer, sizeof buffer)) << Describe(row.record);
        EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0) << Describe(row.record);
    }
}

struct NumberCase {
    uint32_t number;
    const char* text;
};

TEST(FormatZoneState, ComposesTheStateParts)
{
    const NumberCase cases[] = {
        {64, "блокирован"},
        {0, "не используется"},
        {127, "не используется"},
        {0x140, "не используется"},
        {128, "норма"},
        {129, "тревога"},
        {130, "неисправность"},
        {132, "внимание"},
        {134, "неисправность & внимание"},
        {133, "тревога & внимание"},
        {136, "норма & охрана"},
        {0xB0, "норма & Ф4 & Ф5"},
        {255, "тревога & неисправность & внимание & охрана & Ф4 & Ф5 & Ф6"},
    };
    for (const NumberCase& row : cases) {
        char buffer[TextBufferSize];
        int length = FormatZoneState(row.number, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), row.text) << "value " << row.number;
        EXPECT_EQ(length, static_cast<int>(std::strlen(row.text))) << "value " << row.number;
    }
}

TEST(FormatDeviceStatus, GivesTableTextOrNumberedFallback)
{
    const NumberCase cases[] = {
        {0, "норма"},
        {6, "тест (кнопка, указка и т.п.)"},
        {8, "проверка срабатывания датчика у ИПЛх"},
        {10, "включен выход/реле, цепь неисправна"},
        {11, "????? (11)"},
        {252, "????? (252)"},
        {253, "устройство блокировано"},
        {254, "устройство не опрашивается"},
        {255, "прочие неисправности"},
        {256, "????? (256)"},
        {0xFFFFFFFF, "????? (-1)"},
    };
    for (const NumberCase& row : cases) {
        char buffer[TextBufferSize];
        int length = FormatDeviceStatus(row.number, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), row.text) << "code " << row.number;
        EXPECT_EQ(length, static_cast<int>(std::strlen(row.text))) << "code " << row.number;
    }
}

TEST(FormatElementName, NamesPositionsByPanelKind)
{
    struct Case {
        uint32_t serial;
        uint32_t index;
        const char* text;
    };
    const Case cases[] = {
        {Kind2Serial, 0, "КР2 00.1"},
        {Kind2Serial, 1, "КР2 00.2"},
        {Kind2Serial, 127, "КР2 63.2"},
        {Kind2Serial, 128, "КР6 00.1"},
        {Kind2Serial, 511, "КР6 63.6"},
        {Kind2Serial, 512, "ВМ4 00.1"},
        {Kind2Serial, 639, "ВМ4 31.4"},
        {Kind2Serial, 640, "БК 000"},
        {Kind2Serial, 767, "БК 127"},
        {Kind2Serial, 768, "?????"},
        {Kind2Serial, 0xFFFFFFFF, "?????"},
        {10339999, 300, "КР6 28.5"},
        {10340000, 300, "?????"},
        {Kind1Serial, 0, "?????"},
        {Kind1Serial, 1, "001"},
        {10309999, 42, "042"},
        {Kind1Serial, 255, "255"},
        {Kind1Serial, 256, "?????"},
        {10299999, 1, "?????"},
        {Kind0Serial, 0, "?????"},
        {0, 100, "?????"},
    };
    for (const Case& row : cases) {
        char buffer[TextBufferSize];
        int length = FormatElementName(buffer, sizeof buffer, row.serial, row.index);
        std::string where = "serial " + std::to_string(row.serial) + " index " + std::to_string(row.index);
        EXPECT_EQ(std::string(buffer), row.text) << where;
        EXPECT_EQ(length, static_cast<int>(std::strlen(row.text))) << where;
    }
}

// Every code of every table, the texts exactly as the panels' tables give them.
TEST(FormatEvent, EveryCodeOfEveryTable)
{
    const NumberCase panelEvents[] = {
        {0, "включение питания"},
        {1, "выключение питания"},
        {2, "переход в рабочий режим"},
        {3, "переход к просмотру событий"},
        {4, "выход из просмотра событий"},
        {5, "переход к просмотру состояния устройств"},
        {6, "выход из просмотра состояния устройств"},
        {7, "переход к просмотру уровня запыленности"},
        {8, "выход из просмотра уровня запыленности"},
        {9, "переход в режим конфигурирования с прибора"},
        {10, "выход из режима конфигурирования с прибора"},
        {11, "переход в режим конфигурирования с компьютера"},
        {12, "выход из режима конфигурирования с компьютера"},
        {13, "стирание конфигурации"},
        {14, "конфигурация содержит ошибки"},
        {15, "сбой в работе 1"},
        {16, "сбой в работе 2"},
        {17, "разряд часовой батарейки"},
        {18, "восстановление часовой батарейки"},
        {19, "изменение показаний внутренних часов"},
        {20, "изменение показаний внутренних часов"},
        {21, "запуск сброса датчиков"},
        {22, "запись новой конфигурации с компьютера"},
        {23, "переход в режим просмотра сработавших лучей"},
        {24, "выход из режима просмотра сработавших лучей"},
        {25, "конфигурация содержит блокированные лучи"},
        {26, "установлена связь с ведущим прибором"},
        {27, "потеряна связь с ведущим прибором"},
        {28, "выключение реле"},
        {29, "сброс тревоги"},
        {30, "не в рабочем режиме"},
        {31, "в рабочем режиме"},
        {48, "блокировка всех не в норме"},
        {49, "разблокирование всех лучей и устройств"},
        {50, "пропало основное питание"},
        {51, "восстановилось основное питание"},
        {52, "пропало резервное питание"},
        {53, "восстановилось резервное питание"},
    };
    for (const NumberCase& row : panelEvents)
        EXPECT_EQ(EventText({Kind0Serial, 0, 0, row.number}), row.text) << "panel event " << row.number;

    // A line report names bits 0 to 3 of its code in turn.
    const char* const lineTexts[4][2] = {
        {"Л1=ОК ", "Л1=замыкание "},
        {"Л2=ОК ", "Л2=замыкание "},
        {"Кольцо=ОК ", "Кольцо=обрыв "},
        {"Изоляция=ОК ", "Изоляция=утечка "},
    };
    for (uint32_t code = 32; code <= 47; ++code) {
        std::string expected;
        for (uint32_t bit = 0; bit < 4; ++bit)
            expected += lineTexts[bit][(code >> bit) & 1];
        EXPECT_EQ(EventText({Kind0Serial, 0, 0, code}), expected) << "line report " << code;
    }

    const NumberCase deviceStatuses[] = {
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
    for (const NumberCase& row : deviceStatuses) {
        char buffer[TextBufferSize];
        FormatDeviceStatus(row.number, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), row.text) << "device status " << row.number;
        EXPECT_EQ(EventText({Kind1Serial, 2, 7, row.number}), std::string("Устройство(007) стало ") + row.text)
            << "device status " << row.number;
    }
}

// Every size from 1 up: the text is the longest prefix that fits whole
// characters, zero-terminated, and nothing past size is touched.
TEST(FormatEvent, SmallBufferCutsAtCharacterBoundary)
{
    const EventRecord records[] = {
        {Kind2Serial, 2, 513, 9},
        {Kind0Serial, 0, 0, 47},
        {Kind0Serial, 3, 773, 1},
    };
    constexpr char Guard = 0x5A;
    for (const EventRecord& record : records) {
        const std::string full = EventText(record);
        for (size_t size = 1; size <= full.size() + 1; ++size) {
            std::vector<char> buffer(size + 8, Guard);
            std::string where = Describe(record) + " size " + std::to_string(size);
            ASSERT_TRUE(FormatEvent(record, buffer.data(), size)) << where;
            std::string text(buffer.data());
            ASSERT_LT(text.size(), size) << where;
            EXPECT_EQ(full.compare(0, text.size(), text), 0) << where;
            EXPECT_GE(Utf8Length(text), 0) << where;
            // A cut drops at most the bytes of one character, "№" being 3.
            EXPECT_GE(text.size() + 2, std::min(size - 1, full.size())) << where;
            EXPECT_EQ(std::string(buffer.data() + size, 8), std::string(8, Guard)) << where;
        }
    }
}

// A zone state is written in parts; no later part may follow one that was cut.
TEST(FormatZoneState, SmallBufferGivesPrefixAndLengthWritten)
{
    for (uint32_t value : {136u, 255u}) {
        char full[TextBufferSize];
        const size_t fullLength = FormatZoneState(value, full, sizeof full);
        for (size_t size = 1; size <= fullLength + 1; ++size) {
            char buffer[TextBufferSize];
            std::string where = "value " + std::to_string(value) + " size " + std::to_string(size);
            int length = FormatZoneState(value, buffer, size);
            ASSERT_EQ(length, static_cast<int>(std::strlen(buffer))) << where;
            EXPECT_EQ(std::strncmp(full, buffer, length), 0) << where;
            // Cyrillic letters are 2 bytes: a cut loses at most one byte of room.
            EXPECT_GE(length + 1, static_cast<int>(std::min(size - 1, fullLength))) << where;
        }
    }
    char buffer[1];
    EXPECT_EQ(FormatElementName(buffer, 1, Kind0Serial, 0), 0);
    EXPECT_EQ(buffer[0], '\0');
}

// Records with any 32-bit fields give well-formed UTF-8 within the buffer;
// those the poll engine can make stay within 74 characters.
TEST(FormatEvent, AnyFieldValuesGiveWellFormedText)
{
    const uint32_t serials[] = {0, Kind1Serial, Kind2Serial, 0xFFFFFFFF};
    const uint32_t numbers[] = {0, 1, 7, 53, 64, 135, 255, 256, 511, 767, 65535, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (uint32_t serial : serials)
        for (uint32_t type = 0; type <= 11; ++type)
            for (uint32_t index : numbers)
                for (uint32_t value : numbers) {
                    EventRecord record{serial, type, index, value};
                    std::string text = EventText(record);
                    int length = Utf8Length(text);
                    ASSERT_GE(length, 0) << Describe(record);
                    if (text != NoText && index <= 65535 && value <= 255) {
                        EXPECT_LE(length, 74) << Describe(record) << ": " << text;
                    }
                }
}

TEST(Utf8ToCp866, ConvertsToCodePage866)
{
    struct Case {
        const char* utf8;
        const char* cp866;
    };
    const Case cases[] = {
        {"А", "\x80"},
        {"а", "\xA0"},
        {"р", "\xE0"},
        {"Ё", "\xF0"},
        {"№", "\xFC"},
        {"log.txt 12:00:59 ~!@#", "log.txt 12:00:59 ~!@#"},
        {"Л1=ОК ", "\x8B" "1=\x8E\x8A "},
        {"€", "?"},
        {"a€b", "a?b"},
        {"😀x", "?x"},
        {"\xD0" "A", "?A"},
        {"\xFF\xFE" "b", "??b"},
        {"Б\xD0", "\x81?"},
        {"", ""},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Utf8ToCp866(row.utf8), row.cp866) << "text \"" << row.utf8 << "\"";
}

// The system's converter, iconv's CP866, a call at a time: the bytes the log
// held before it had a table of its own.
class IconvReference {
public:
    IconvReference() : cd(iconv_open("CP866", "UTF-8")) {}
    ~IconvReference()
    {
        if (Valid())
            iconv_close(cd);
    }
    bool Valid() const { return cd != reinterpret_cast<iconv_t>(-1); }

    std::string Convert(const std::string& text)
    {
        std::string result(text.size(), '\0');
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* out = result.data();
        size_t outLeft = result.size();
        while (inLeft > 0) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
                break;
            *out++ = '?';
            --outLeft;
            const auto lead = static_cast<unsigned char>(*in);
            const size_t announced = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3
                                     : lead >= 0xC0 && lead < 0xE0                  ? 2
                                                                                    : 1;
            ++in;
            --inLeft;
            for (size_t i = 1; i < announced && inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80; ++i) {
                ++in;
                --inLeft;
            }
        }
        result.resize(result.size() - outLeft);
        return result;
    }

private:
    iconv_t cd;
};

std::string Utf8Of(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Every character of the first plane and some beyond, every two bytes, every three bytes that start above ASCII
// with a third from the edges of the ranges, and each cut short at the end,
// between ASCII letters: the same bytes as the system's converter.
TEST(Utf8ToCp866, GivesTheSystemConvertersBytesForAnyInput)
{
    IconvReference reference;
    ASSERT_TRUE(reference.Valid()) << "no iconv tables for CP866";
    std::vector<std::string> inputs;
    for (uint32_t c = 0; c < 0x10000; ++c)
        inputs.push_back(Utf8Of(c));  // the surrogates too, as three bytes
    for (uint32_t c = 0x10000; c <= 0x110000; c += 0xFF)
        inputs.push_back(Utf8Of(c));  // beyond U+10FFFF at the end
    for (int lead = 0x80; lead < 0x100; ++lead)
        for (int second = 0; second < 0x100; ++second) {
            inputs.push_back({static_cast<char>(lead), static_cast<char>(second)});
            if (lead >= 0xE0)
                for (int third : {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xD0, 0xFF})
                    inputs.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)});
        }
    size_t differing = 0;
    for (const std::string& input : inputs)
        for (const std::string& text : {input, "a" + input + "b", "a" + input.substr(0, input.size() - 1)}) {
            const std::string ours = Utf8ToCp866(text), system = reference.Convert(text);
            if (ours != system && ++differing <= 10)
                ADD_FAILURE() << "bytes " << ::testing::PrintToString(text) << ": " << ::testing::PrintToString(ours)
                              << " against the system's " << ::testing::PrintToString(system);
        }
    EXPECT_EQ(differing, 0u);
}

// 866 puts А-П at 0x80, Р-Я at 0x90, а-п at 0xA0, р-я at 0xE0, Ё ё at 0xF0.
TEST(Utf8ToCp866, PlacesTheWholeAlphabet)
{
    const std::string upper = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
    const std::string lower = "абвгдежзийклмнопрстуфхцчшщъыьэюя";
    std::string expected;
    for (int i = 0; i < 32; ++i)
        expected += static_cast<char>(0x80 + i);
    for (int i = 0; i < 32; ++i)
        expected += static_cast<char>(i < 16 ? 0xA0 + i : 0xE0 + i - 16);
    EXPECT_EQ(Utf8ToCp866(upper + lower + "Ёё"), expected + "\xF0\xF1");
}

}  // namespace
