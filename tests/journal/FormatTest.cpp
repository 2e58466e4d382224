// The journal's texts: identities, times, CSV, JSON, the tool's time arguments, the case folding of the text filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "journal/JournalFormat.h"
#include "journal/JournalReader.h"

namespace {

constexpr int64_t T0 = 1772719629250;  // 2026-03-05 14:07:09.250 UTC

// Everything but the text and offset is fixed, so the expected lines can be spelled out whole: id
// 42, run 3, and 0x81, which prints as 129.
JournalEntry Entry(const std::string& text, int32_t offsetS = 10800) {
    return JournalEntry{42, 3, {T0, offsetS, 10300000, 1, 5, 0x81, text}};
}

TEST(JournalFormat, TimesInTheRecordsOwnZoneAndInUtc) {
    EXPECT_EQ(LocalTimeText(T0, 10800), "2026-03-05 17:07:09 +0300");
    // -16200 s is four and a half hours west, so 14:07 becomes 09:37. The half hour shows that
    // minutes of the offset are counted and printed.
    EXPECT_EQ(LocalTimeText(T0, -16200), "2026-03-05 09:37:09 -0430");
    EXPECT_EQ(LocalTimeText(T0, 0), "2026-03-05 14:07:09 +0000");
    EXPECT_EQ(UtcTimeText(T0), "2026-03-05T14:07:09.250Z");
    // One millisecond before the epoch has to round down to the previous second. Division that
    // drops toward zero would give second 0 and a leftover of -1 ms.
    EXPECT_EQ(UtcTimeText(-1), "1969-12-31T23:59:59.999Z");
}

// An identity drawn as a signed number comes out as all 16 digits of its 64 bits.
TEST(JournalFormat, IdentitiesAreSixteenHexadecimalDigits) {
    EXPECT_EQ(IdentityText(0x04f3a2c19b7e5d60), "04f3a2c19b7e5d60");
    EXPECT_EQ(IdentityText(static_cast<uint64_t>(int64_t{-2})), "fffffffffffffffe");
    EXPECT_EQ(IdentityText(0), "0000000000000000");
}

TEST(JournalFormat, CsvQuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string text, field;
    };
    // A comma, a quote or a line break puts the field in quotes, and inner quotes are doubled.
    // Plain and empty texts stay bare.
    const Case cases[] = {
        {"Пожар, зона 5", "\"Пожар, зона 5\""},
        {"сказал \"да\"", "\"сказал \"\"да\"\"\""},
        {"две\nстроки", "\"две\nстроки\""},
        {"просто", "просто"},
        {"", ""},
    };
    EXPECT_EQ(CsvHeader(), "time,utc,serial,type,index,value,text,run\r\n");
    for (const Case& c : cases)
        EXPECT_EQ(CsvLine(Entry(c.text)),
                  "2026-03-05 17:07:09 +0300,2026-03-05T14:07:09.250Z,10300000,1,5,129," + c.field + ",3\r\n")
            << c.text;
}

TEST(JournalFormat, JsonEscapesQuotesBackslashesAndControls) {
    // The text holds a quote, a backslash and a tab; each must come out as a two-character escape,
    // or the line would not be valid JSON.
    EXPECT_EQ(JsonLine(Entry("a\"b\\c\td")),
              "{\"id\":42,\"time\":\"2026-03-05 17:07:09 +0300\",\"utc\":\"2026-03-05T14:07:09.250Z\","
              "\"serial\":10300000,\"type\":1,\"index\":5,\"value\":129,\"text\":\"a\\\"b\\\\c\\td\",\"run\":3}\n");
    EXPECT_EQ(TextLine(Entry("Пожар")), "2026-03-05 17:07:09 +0300  10300000  Пожар\n");
}

TEST(JournalFormat, ToolTimesAreLocalOrUtcAndNothingElse) {
    // POSIX counts the offset westward, so -3 means east. The setting holds for the whole process
    // once tzset has run, which is why each test that depends on a zone sets its own.
    setenv("TZ", "MSK-3", 1);  // three hours east of UTC, no summer time
    tzset();
    constexpr int64_t Day0 = 1772668800000;  // 2026-03-05 00:00 UTC
    struct Case {
        const char* text;
        bool ok;
        int64_t utcMs;
    };
    // Without a Z the time is local: 14:07 is 11:07 UTC, and local midnight is 21:00 UTC the day
    // before. February 30 must be refused, not carried over into March as mktime would do. Single
    // digits, an hour without minutes and trailing words are refused too.
    const Case cases[] = {
        {"2026-03-05", true, Day0 - 3 * 3600000},
        {"2026-03-05Z", true, Day0},
        {"2026-03-05 14:07", true, Day0 + 11 * 3600000 + 7 * 60000},
        {"2026-03-05T14:07:09", true, Day0 + 11 * 3600000 + 7 * 60000 + 9000},
        {"2026-03-05 14:07:09Z", true, Day0 + 14 * 3600000 + 7 * 60000 + 9000},
        {"2026-02-30", false, 0},
        {"2026-03-05 24:00", false, 0},
        {"2026-03-05 14:61", false, 0},
        {"2026-3-5", false, 0},
        {"2026-03-05 14", false, 0},
        {"2026-03-05 14:07:09 extra", false, 0},
        {"yesterday", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int64_t at = -1;
        EXPECT_EQ(ParseTime(c.text, at), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(at, c.utcMs) << c.text;
        }
    }
}

// Beside the full forms: a time of today, and a span before now.
TEST(JournalFormat, ToolTimesTodayAndBeforeNow) {
    setenv("TZ", "MSK-3", 1);
    tzset();
    constexpr int64_t Day0 = 1772668800000;             // 2026-03-05 00:00 UTC
    // Chosen so that the local date is already March 6 while UTC is still on March 5. Taking
    // "today" from the UTC date would put the clock times below a whole day early.
    constexpr int64_t Now = Day0 + 22 * 3600000 + 5000;  // 2026-03-06 01:00:05 local
    constexpr int64_t LocalDay = Day0 + 21 * 3600000;    // 2026-03-06 00:00 local
    struct Case {
        const char* text;
        bool ok;
        int64_t utcMs;
    };
    // A bare clock time means today even when it is still to come: 15:31 lies after the present
    // 01:00:05 and isn't moved to yesterday. A span counts back from the exact moment, so -2h
    // keeps the 5 seconds. It needs the minus, a number and one of m, h or d.
    const Case cases[] = {
        {"15:31", true, LocalDay + 15 * 3600000 + 31 * 60000},
        {"00:00:07", true, LocalDay + 7000},
        {"-2h", true, Now - 2 * 3600000},
        {"-30m", true, Now - 30 * 60000},
        {"-3d", true, Now - 3 * 86400000LL},
        {"2026-03-05 14:07", true, Day0 + 11 * 3600000 + 7 * 60000},
        {"24:00", false, 0},
        {"15:61", false, 0},
        {"15.31", false, 0},
        {"-2", false, 0},
        {"-2w", false, 0},
        {"-h", false, 0},
        {"+2h", false, 0},
        {"2h", false, 0},
    };
    for (const Case& c : cases) {
        int64_t at = -1;
        // This overload is handed the present moment, so the results don't depend on the clock of
        // the machine.
        EXPECT_EQ(ParseTime(c.text, Now, at), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(at, c.utcMs) << c.text;
        }
    }
}

TEST(JournalFormat, FoldingLowersLatinAndCyrillicAndKeepsTheRest) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The alphabet is split after П because UTF-8 changes there: а to п keep the lead byte of
    // their capitals, while р to я take the next one. Ё stands outside the А to Я range and needs
    // its own rule. Digits, signs and № must pass through unchanged.
    const Case cases[] = {
        {"ПОЖАР", "пожар"},       {"АБВГДЕЖЗИЙКЛМНОП", "абвгдежзийклмноп"},
        {"РСТУФХЦЧШЩЪЫЬЭЮЯ", "рстуфхцчшщъыьэюя"},
        {"Ёлка ёж", "ёлка ёж"},  {"Zone 5 OK", "zone 5 ok"},
        {"уже мало", "уже мало"}, {"№ 5, 100%", "№ 5, 100%"},
    };
    for (const Case& c : cases) EXPECT_EQ(FoldCase(c.in), c.out) << c.in;
}

}  // namespace
