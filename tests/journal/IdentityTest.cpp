// The journal's identity and its record ids, on real SQLite files: the pair
// (identity, id) names one record for good, across reopenings, an older
// journal's first opening, a damaged journal set aside and pruning.
#include <gtest/gtest.h>

#include <fstream>
#include <sqlite3.h>

#include "TempFolder.h"
#include "journal/Journal.h"
#include "journal/JournalReader.h"

namespace {

constexpr int64_t T0 = 1772719629000;  // 2026-03-05 14:07:09 UTC
constexpr int64_t Day = 86400000;

JournalRecord Record(int64_t utcMs, uint32_t index) {
    return JournalRecord{utcMs, 10800, 10300000, 1, index, 0x81, "Пожар в зоне"};
}

uint64_t ReadIdentity(const std::string& path) {
    CJournalReader reader;
    uint64_t identity = 0;
    EXPECT_TRUE(reader.Open(path));
    EXPECT_TRUE(reader.Identity(identity));
    return identity;
}

std::vector<int64_t> Ids(const std::string& path) {
    CJournalReader reader;
    std::vector<JournalEntry> out;
    EXPECT_TRUE(reader.Open(path));
    EXPECT_TRUE(reader.Since({}, 0, 1 << 30, out));
    std::vector<int64_t> ids;
    for (const JournalEntry& e : out) ids.push_back(e.id);
    return ids;
}

void Sql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(JournalIdentity, StaysThroughEveryOpeningAndIsWhatTheReaderReads) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    CJournal journal;
    ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
    const uint64_t identity = journal.Identity();
    ASSERT_TRUE(journal.Write(Record(T0, 1)));
    journal.Close();
    EXPECT_EQ(journal.Identity(), 0u) << "none while closed";
    EXPECT_EQ(ReadIdentity(path), identity);
    for (int opening = 0; opening < 3; ++opening) {
        ASSERT_EQ(journal.Open(path, T0 + opening).opening, CJournal::Opening::Opened);
        EXPECT_EQ(journal.Identity(), identity) << "opening " << opening;
        journal.Close();
    }
    EXPECT_EQ(ReadIdentity(path), identity);
}

// A journal as the station's previous version left it, records and all but no identity.
TEST(JournalIdentity, AJournalWithoutOneGainsOneAtItsFirstOpeningAndKeepsItAndItsRecords) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
        for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(journal.Write(Record(T0 + i, i)));
    }
    Sql(path, "DROP TABLE meta");
    {
        CJournalReader reader;
        uint64_t none = 0;
        ASSERT_TRUE(reader.Open(path));
        EXPECT_FALSE(reader.Identity(none));
    }
    CJournal journal;
    ASSERT_EQ(journal.Open(path, T0 + Day).opening, CJournal::Opening::Opened) << "not set aside";
    const uint64_t gained = journal.Identity();
    ASSERT_TRUE(journal.Write(Record(T0 + Day, 3)));
    journal.Close();
    EXPECT_EQ(Ids(path), (std::vector<int64_t>{1, 2, 3, 4}));
    ASSERT_EQ(journal.Open(path, T0 + 2 * Day).opening, CJournal::Opening::Opened);
    EXPECT_EQ(journal.Identity(), gained) << "drawn once, not at every opening";
}

// The damaged file is spoilt as a failing disk would leave it: the new journal
// numbers its records from 1 again, so only its identity tells them apart.
TEST(JournalIdentity, AJournalInPlaceOfADamagedOneHasAnotherAndTheAsideFileKeepsItsOwn) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    uint64_t damaged = 0;
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
        damaged = journal.Identity();
        for (uint32_t i = 0; i < 2000; ++i) ASSERT_TRUE(journal.Write(Record(T0 + i, i)));
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (size_t i = 4096 * 3; i < 4096 * 5; ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    CJournal journal;
    const CJournal::OpenResult opened = journal.Open(path, T0 + Day);
    ASSERT_EQ(opened.opening, CJournal::Opening::SetAside);
    EXPECT_NE(journal.Identity(), damaged);
    ASSERT_TRUE(journal.Write(Record(T0 + Day, 1)));
    journal.Close();
    EXPECT_EQ(Ids(path), std::vector<int64_t>{1});
    EXPECT_EQ(ReadIdentity(opened.asidePath), damaged);
}

// A quiet site whose every record grew older than the retention: the next
// record's id must still be above every id the journal ever gave.
TEST(JournalIdentity, PruningEveryOldRecordKeepsTheNewestSoNoIdIsGivenTwice) {
    struct Case {
        const char* name;
        JournalRetention retention;
    };
    const Case cases[] = {{"by age", {Day, 0}}, {"by size", {0, 1}}};
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder / "journal.sqlite";
        CJournal journal;
        ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
        for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(journal.Write(Record(T0 + i, i)));
        int removed = 0;
        for (int step; (step = journal.Prune(c.retention, T0 + 10 * Day, 2)) > 0;) removed += step;
        EXPECT_EQ(removed, 4) << c.name;
        ASSERT_TRUE(journal.Write(Record(T0 + 10 * Day, 5))) << c.name;
        EXPECT_EQ(Ids(path), (std::vector<int64_t>{5, 6})) << c.name;
    }
}

}  // namespace
