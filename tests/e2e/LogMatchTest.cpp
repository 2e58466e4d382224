// The matching of log lines against records, on sequences made by hand and on
// random ones with known damage, and the reading of the two files.
#include "LogMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "Flood.h"
#include "sim/SiteFile.h"
#include "sim/SiteLogic.h"
#include "tree/Cp866.h"

namespace {

// A letter a line; Z stands for the text "A" from another panel.
std::vector<LogKey> Keys(const std::string& letters) {
    std::vector<LogKey> keys;
    for (char c : letters) keys.push_back(c == 'Z' ? LogKey{10310005, "A"} : LogKey{10300000, std::string(1, c)});
    return keys;
}

struct Figures {
    size_t inOrder, lost, doubled, reordered, unexpected;
    bool operator==(const Figures&) const = default;
};

Figures Of(const Tally& t) { return {t.inOrder, t.lost, t.doubled, t.reordered, t.unexpected}; }

std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << "in order " << f.inOrder << ", lost " << f.lost << ", doubled " << f.doubled << ", reordered "
               << f.reordered << ", unexpected " << f.unexpected;
}

TEST(LogMatch, SameSequenceIsAllInOrder) {
    EXPECT_EQ(Of(Match(Keys("ABCDEF"), Keys("ABCDEF"))), (Figures{6, 0, 0, 0, 0}));
    EXPECT_EQ(Of(Match({}, {})), (Figures{0, 0, 0, 0, 0}));
}

TEST(LogMatch, MissingLineIsLost) {
    Tally t = Match(Keys("ABCDEF"), Keys("ABDEF"));
    EXPECT_EQ(Of(t), (Figures{5, 1, 0, 0, 0}));
    ASSERT_FALSE(t.notes.empty());
    EXPECT_NE(t.notes[0].find("lost: record #2"), std::string::npos) << t.notes[0];
    EXPECT_EQ(Of(Match(Keys("ABC"), {})), (Figures{0, 3, 0, 0, 0}));
}

TEST(LogMatch, SecondLineForARecordIsDoubled) {
    EXPECT_EQ(Of(Match(Keys("ABCDEF"), Keys("ABCCDEF"))), (Figures{6, 0, 1, 0, 0}));
    // The record in flight at a cut comes again after the site's new report.
    EXPECT_EQ(Of(Match(Keys("PQRxPQRy"), Keys("PQRxxPQRy"))), (Figures{8, 0, 1, 0, 0}));
}

TEST(LogMatch, LineOutOfPlaceIsReordered) {
    EXPECT_EQ(Of(Match(Keys("ABCDEF"), Keys("ABDCEF"))), (Figures{5, 0, 0, 1, 0}));
    EXPECT_EQ(Of(Match(Keys("ABCDEFGH"), Keys("AGBCDEFH"))), (Figures{7, 0, 0, 1, 0}));
}

TEST(LogMatch, LineNoRecordAccountsForIsUnexpected) {
    EXPECT_EQ(Of(Match(Keys("ABC"), Keys("ABXC"))), (Figures{3, 0, 0, 0, 1}));
    // The same text from another panel is another line.
    EXPECT_EQ(Of(Match(Keys("ABC"), Keys("ABZC"))), (Figures{3, 0, 0, 0, 1}));
}

TEST(LogMatch, TooManyDifferencesAreNotAligned) {
    Tally t = Match(Keys("ABCDEFGH"), Keys("HGFEDCBA"), 3);
    EXPECT_FALSE(t.aligned);
    EXPECT_EQ(t.lost, 8u) << "nothing counts as delivered";
}

// Unique records, then known damage at places far apart: each must be counted
// as what it is, whatever the places.
TEST(LogMatch, RandomDamageIsCountedExactly) {
    std::mt19937 random(2024);
    for (int round = 0; round < 50; ++round) {
        const size_t n = 3000;
        std::vector<LogKey> records;
        for (size_t k = 0; k < n; ++k) records.push_back(MakeRecorded(FloodRecord(k)).key);
        std::vector<LogKey> lines = records;
        std::uniform_int_distribution<size_t> kind(0, 3), count(0, 6);
        Figures damage{0, 0, 0, 0, 0};
        // From the end backwards, every 100 records at most one change, so that
        // changes never touch.
        for (size_t at = n - 60; at > 60; at -= 100) {
            switch (kind(random)) {
            case 0:
                lines.erase(lines.begin() + at);
                ++damage.lost;
                break;
            case 1:
                lines.insert(lines.begin() + at, lines[at]);
                ++damage.doubled;
                break;
            case 2: {
                LogKey moved = lines[at];
                lines.erase(lines.begin() + at);
                lines.insert(lines.begin() + at + 1 + count(random) * 5, moved);
                ++damage.reordered;
                break;
            }
            default:
                lines.insert(lines.begin() + at, LogKey{10300000, "foreign " + std::to_string(at)});
                ++damage.unexpected;
            }
        }
        damage.inOrder = n - damage.lost - damage.reordered;
        EXPECT_EQ(Of(Match(records, lines)), damage) << "round " << round;
    }
}

TEST(LogMatch, FloodRecordsAreAllDifferent) {
    std::vector<LogKey> keys;
    for (size_t k = 0; k < FloodUnique; ++k) keys.push_back(MakeRecorded(FloodRecord(k)).key);
    std::sort(keys.begin(), keys.end(), [](const LogKey& a, const LogKey& b) {
        return a.serial != b.serial ? a.serial < b.serial : a.text < b.text;
    });
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(MakeRecorded(FloodRecord(0)).key, (LogKey{10300000, "Луч(1) стал норма & Ф4"}));
    EXPECT_EQ(MakeRecorded(FloodRecord(1)).key, (LogKey{10310005, "Устройство(КР2 00.1) стало нет связи"}));
    EXPECT_EQ(MakeRecorded(FloodRecord(FloodUnique + 1)).key, MakeRecorded(FloodRecord(1)).key)
        << "the devices come round again first";
}

TEST(LogMatch, NoFloodLineIsALineOfTheSitesReport) {
    SiteLogic logic(DefaultSite());
    SiteRecords report = logic.Contact();
    ASSERT_GT(report.size(), 100u);
    std::set<std::pair<uint32_t, std::string>> flood;
    for (size_t k = 0; k < FloodUnique; ++k) {
        LogKey key = MakeRecorded(FloodRecord(k)).key;
        flood.emplace(key.serial, key.text);
    }
    for (const SiteRecord& r : report) {
        LogKey key = MakeRecorded({r.serial, r.type, r.index, r.value}).key;
        EXPECT_EQ(flood.count({key.serial, key.text}), 0u) << key.serial << "  " << key.text;
    }
}

TEST(LogMatch, FloodLinesAreScenarioLines) {
    EXPECT_EQ(FloodLines(1.5, 510, 2), "1.5 event 10300000 1 1 145\n1.5 event 10310005 2 255 3\n");
}

// A report of three records, one of them power on, then two scripted records.
TEST(LogMatch, RecordsToDeliverCountsAReportForEachContact) {
    std::vector<Recorded> records = ParseRecords("10300000 0 0 0\n10300000 0 0 2\n10300000 1 1 128\n"
                                                 "10300000 1 3 129\n10300000 0 0 51\n");
    const LogKey first{10300000, "Луч(3) стал тревога"};
    EXPECT_EQ(RecordsToDeliver(records, first, 2, 1), 5u);
    EXPECT_EQ(RecordsToDeliver(records, first, 2, 3), 9u) << "two more reports without power on";
    EXPECT_EQ(RecordsToDeliver(records, LogKey{10300000, "Луч(4) стал тревога"}, 2, 1), 0u) << "not yet come";
    EXPECT_EQ(Contacts(ParseLog(Utf8ToCp866("18.12  16:37:45 10300000  есть связь\n"
                                            "18.12  16:37:46 10300000  связь потеряна\n"
                                            "18.12  16:37:49 10300000  связь восстановлена\n"))
                           .lines),
              2u);
}

TEST(LogFileReading, WholeLinesDecodedAndTheLineInTheMakingApart) {
    std::string bytes = Utf8ToCp866(
        "18.12  16:37:45 10300000  есть связь\n"
        "18.12  16:37:46 10310005  Устройство(КР6 00.3) стало сработал\n"
        "01.01  00:00:00 10300000  \n"
        "18.12  16:37:47 103");
    LogFile log = ParseLog(bytes);
    EXPECT_TRUE(log.decoded);
    EXPECT_TRUE(log.malformed.empty());
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], (LogKey{10300000, "есть связь"}));
    EXPECT_EQ(log.lines[1], (LogKey{10310005, "Устройство(КР6 00.3) стало сработал"}));
    EXPECT_EQ(log.lines[2], (LogKey{10300000, ""})) << "a record without text";
    EXPECT_EQ(log.partial, "18.12  16:37:47 103");
    EXPECT_EQ(PanelLines(log.lines).size(), 2u);
}

TEST(LogFileReading, LinesOfAnotherShapeAreMalformed) {
    const char* const bad[] = {
        "18.12 16:37:45 10300000  есть связь",   // one blank after the date
        "18.12  16:37:45 10300000 есть связь",   // one blank after the serial
        "32.12  16:37:45 10300000  есть связь",  // no such day
        "18.12  24:00:00 10300000  есть связь",  // no such hour
        "18.12  16:37:45 ABC  есть связь",       // no serial
        "18.12  16:37:45 99999999  есть связь",  // above 24 bits
        "",
    };
    for (const char* line : bad) {
        LogFile log = ParseLog(Utf8ToCp866(std::string(line) + "\n"));
        EXPECT_TRUE(log.lines.empty()) << line;
        EXPECT_EQ(log.malformed.size(), 1u) << line;
    }
}

TEST(RecordFileReading, RecordsWithTheirTextsAndBadLinesApart) {
    std::vector<std::string> bad;
    std::vector<Recorded> records =
        ParseRecords("10300000 1 3 129\n10300000 0 0 51\nten 1 2 3\n10300000 1 2 3 4\n10300000 4 7", &bad);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].key, (LogKey{10300000, "Луч(3) стал тревога"}));
    EXPECT_EQ(records[1].key.text, "восстановилось основное питание");
    EXPECT_EQ(bad, (std::vector<std::string>{"ten 1 2 3", "10300000 1 2 3 4"}));
}

}  // namespace
