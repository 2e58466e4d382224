// The text filter through the index of texts, in its file beside the journal,
// gives the rows that reading every row gives: the same letters of either
// case, '%', '_' and '"' as themselves, whatever the index holds (nothing yet,
// the newest rows, all, ids the journal no longer has) and whatever lies in
// its place; its upkeep never holds up a record's write; a journal that held
// the index inside keeps every record without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <thread>

#include "TempFolder.h"
#include "journal/Journal.h"
#include "journal/JournalReader.h"
#include "journal/JournalTextIndex.h"
#include "journal/JournalUpkeep.h"

namespace {

constexpr int64_t T0 = 1772719629000;
constexpr int Rows = 6000;  // more than the index may name and still be read row by row

// Texts of every kind of letter the filter folds, and signs a LIKE would take for patterns.
const char* const Rare[] = {"ПОЖАР в зоне 5", "пожар снят", "ЁЛКА упала", "ёлка стоит", "Дым 50% в зоне",
                            "Дым 500 в зоне", "узел a_b", "узел axb", "Норма: \"КВ\" ok", "ЃЄЅ устройство",
                            "ѓєѕ прибор", "Norm OK", "NORM ok"};

std::string TextOf(int i) {
    if (i % 97 == 0) return Rare[(i / 97) % std::size(Rare)];
    return "Неисправность, зона " + std::to_string(i % 300);
}

JournalRecord RecordOf(int i) {
    return JournalRecord{T0 + i * 1000, 10800, 10300000u + static_cast<uint32_t>(i % 3), 1, static_cast<uint32_t>(i),
                         0x81, TextOf(i)};
}

// What reading every row finds: the indexes of the rows whose folded text holds the folded one, newest first.
std::vector<uint32_t> Scan(const std::vector<JournalRecord>& rows, const std::string& text) {
    std::vector<uint32_t> found;
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (FoldCase(r->text).find(FoldCase(text)) != std::string::npos) found.push_back(r->index);
    return found;
}

std::vector<uint32_t> Indexes(const std::vector<JournalEntry>& entries) {
    std::vector<uint32_t> out;
    for (const JournalEntry& e : entries) out.push_back(e.record.index);
    return out;
}

int Exec(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return code;
}

// A number from the journal with its index attached as texts.
int64_t Count(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, ("ATTACH '" + CJournalTextIndex::PathOf(path) + "' AS texts").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    const int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

int64_t Mark(const std::string& path, const char* name) {
    return Count(path, std::string("SELECT value FROM texts.meta WHERE name = '") + name + "'");
}

// Steps until the index holds every row; the steps taken.
int Complete(CJournalTextIndex& index) {
    int steps = 0;
    while (index.Step(2000) > 0) ++steps;
    return steps;
}

const char* const Texts[] = {"пожар", "ПОЖАР В", "Ёлка", "ЁЛК", "50%", "0% в", "a_b", "_b", "\"кв\"", "ѓєѕ",
                             "ЃЄЅ УСТ", "norm ok", "OK", "зона 12", "зона", "нет такого текста", "a%b", "ь, з"};

constexpr const char* StaleIds = "SELECT count(*) FROM texts.events_text WHERE events_text MATCH '\"зон\"'"
                                 " AND rowid NOT IN (SELECT id FROM events)";

class TextSearch : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < Rows; ++i) rows.push_back(RecordOf(i));
    }
    void Fill() {
        ASSERT_NE(journal.Open(path, T0).opening, CJournal::Opening::Failed);
        for (const JournalRecord& r : rows) ASSERT_TRUE(journal.Write(r));
    }
    // Every text of the table, as the history's pages and as p2b-journal reads, against the scan.
    void ExpectScansMeaning(const char* when) {
        CJournalReader reader;
        ASSERT_TRUE(reader.Open(path));
        for (const char* text : Texts) {
            JournalFilter filter;
            filter.text = text;
            std::vector<JournalEntry> out;
            ASSERT_TRUE(reader.Page(filter, std::nullopt, static_cast<int>(rows.size()) + 1, out)) << text;
            const std::vector<uint32_t> expected = Scan(rows, text);
            EXPECT_EQ(Indexes(out), expected) << when << ": \"" << text << "\"";
            ASSERT_TRUE(reader.Since(filter, 0, static_cast<int>(rows.size()) + 1, out)) << text;
            EXPECT_EQ(Indexes(out), std::vector<uint32_t>(expected.rbegin(), expected.rend())) << when << ": " << text;
            filter.serial = 10300001;
            filter.sinceMs = T0 + 1000 * 1000;
            ASSERT_TRUE(reader.Page(filter, std::nullopt, static_cast<int>(rows.size()) + 1, out)) << text;
            std::vector<uint32_t> narrow;
            for (uint32_t i : expected)
                if (i % 3 == 1 && i >= 1000) narrow.push_back(i);
            EXPECT_EQ(Indexes(out), narrow) << when << ", one panel and a time: \"" << text << "\"";
        }
    }
    // A rare text is found within a limit of work far below what reading every row takes.
    bool FoundByIndex() {
        CJournalReader reader;
        EXPECT_TRUE(reader.Open(path));
        reader.LimitWork(20);
        JournalFilter filter;
        filter.text = "ёлка";
        std::vector<JournalEntry> out;
        return reader.Page(filter, std::nullopt, 100, out) && Indexes(out) == Scan(rows, filter.text);
    }
    void Write(int from, int to) {
        for (int i = from; i < to; ++i) {
            rows.push_back(RecordOf(i));
            ASSERT_TRUE(journal.Write(rows.back()));
        }
    }
    TempFolder folder;
    std::string path = folder / "journal.sqlite";
    std::vector<JournalRecord> rows;
    CJournal journal;
};

// The index made beside a full journal gains its rows newest first, and new
// rows above; ids of rows removed from the journal but not from the index are
// ignored; meanwhile every search reads what the index does not hold.
TEST_F(TextSearch, TheIndexFindsWhatReadingEveryRowFindsWhateverItHolds) {
    Fill();
    EXPECT_EQ(CJournalTextIndex::PathOf(path), folder / "journal.texts.sqlite");
    CJournalTextIndex index;
    ASSERT_TRUE(index.Open(path, journal.Identity()));
    ExpectScansMeaning("no row in the index yet");
    EXPECT_EQ(index.Step(Rows / 2), Rows / 2);
    EXPECT_EQ(Mark(path, "below"), Rows / 2) << "the newest half first";
    ExpectScansMeaning("the newest half in the index");
    EXPECT_FALSE(FoundByIndex()) << "the older half is read one by one";
    EXPECT_EQ(index.Step(2000), 2000);
    ExpectScansMeaning("the oldest 1000 rows not yet in the index");
    EXPECT_EQ(Complete(index), 1);
    ExpectScansMeaning("every row in the index");
    EXPECT_TRUE(FoundByIndex());
    Write(Rows, Rows + 300);
    ExpectScansMeaning("new rows not yet in the index");
    EXPECT_TRUE(FoundByIndex()) << "a few new rows are read beside the index";
    EXPECT_EQ(index.Step(2000), 300);
    // Old rows removed from the journal alone, as when the index's file took no writing.
    const int64_t now = T0 + (Rows + 300) * 1000;
    const JournalRetention keep{now - (T0 + 1500 * 1000), 0};
    while (journal.Prune(keep, now, 200) > 0) {}
    rows.erase(rows.begin(), rows.begin() + 1500);
    EXPECT_GT(Count(path, StaleIds), 0);
    ExpectScansMeaning("ids in the index the journal no longer has");
    EXPECT_TRUE(FoundByIndex());
    // The same removed through the index: the ids leave it.
    std::vector<JournalRemoved> removed;
    const JournalRetention keepLess{now - (T0 + 3000 * 1000), 0};
    while (journal.Prune(keepLess, now, 200, &removed) > 0) EXPECT_TRUE(index.Drop(removed));
    rows.erase(rows.begin(), rows.begin() + 1500);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM texts.events_text WHERE events_text MATCH '\"зон\"' AND rowid > 1500"
                          " AND rowid NOT IN (SELECT id FROM events)"),
              0);
    ExpectScansMeaning("rows removed from the index too");
    EXPECT_TRUE(FoundByIndex());
}

// The station's upkeep, piece after piece to its end, with the index made
// before and with none: the rows older than kept are gone, from the index too,
// every other row stays, the search finds what reading the kept rows finds, and
// the upkeep comes to an end.
TEST_F(TextSearch, TheUpkeepRemovesExactlyTheOldRowsAndKeepsEveryOther) {
    const std::vector<JournalRecord> all = rows;
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "every row in the index first" : "no index before");
        journal.Close();
        path = folder / (indexed ? "indexed.sqlite" : "plain.sqlite");
        rows = all;
        Fill();
        CJournalUpkeep upkeep;
        const int64_t now = T0 + Rows * 1000;
        int pieces = 0;
        if (indexed)
            while (upkeep.Piece(journal, {}, now) > 0 && pieces < Rows) ++pieces;
        // Rows 0..2499 are older than kept.
        const JournalRetention keep{now - (T0 + 2500 * 1000), 0};
        for (pieces = 0; upkeep.Piece(journal, keep, now) > 0 && pieces < Rows; ++pieces) {}
        EXPECT_LT(pieces, Rows) << "the upkeep ends";
        rows.erase(rows.begin(), rows.begin() + 2500);
        EXPECT_EQ(Count(path, "SELECT count(*) FROM events"), Rows - 2500);
        EXPECT_EQ(Count(path, "SELECT min(idx) FROM events"), 2500);
        EXPECT_EQ(Count(path, StaleIds), 0);
        EXPECT_EQ(Count(path, "SELECT count(*) FROM texts.events_text WHERE events_text MATCH '\"зон\"'"),
                  Count(path, "SELECT count(*) FROM events WHERE instr(text, 'зон') > 0"));
        ExpectScansMeaning(indexed ? "a journal kept" : "a journal kept and indexed");
        EXPECT_TRUE(FoundByIndex());
    }
}

// Rows coming one by one join the index in batches, not a transaction a
// piece, and none waits for it longer than the upkeep's promise; meanwhile a
// search reads them. The pieces come as the upkeep's thread takes them, by the
// test's clock.
TEST_F(TextSearch, NewRowsJoinTheIndexInBatchesWithinTheirWait) {
    struct Case {
        const char* what;
        int everyMs;  // between two rows
        int count;
    } cases[] = {
        {"a pseudo-terminal's pace", 11, 2000},
        {"a 9600-baud line's pace", 26, 700},
        {"a burst at once", 0, 1200},
        {"a row now and then, further apart than the idle pieces", 7000, 4},
    };
    Fill();
    CJournalUpkeep upkeep;
    int64_t now = T0 + Rows * 1000;
    const auto piece = [&] {
        const int done = upkeep.Piece(journal, {}, now);
        now += done > 0 ? CJournalUpkeep::PauseMs : upkeep.IdleFor(now);
    };
    for (int pieces = 0; Mark(path, "below") != 0 && pieces < Rows; ++pieces) piece();
    ASSERT_EQ(Mark(path, "top"), Rows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int first = static_cast<int>(rows.size());
        const int64_t start = now;
        int64_t top = Mark(path, "top"), worst = 0;
        int written = 0, batches = 0;
        bool searched = false;
        for (int pieces = 0; top < first + c.count && pieces < 10 * c.count; ++pieces) {
            for (; written < c.count && start + int64_t{written} * c.everyMs <= now; ++written)
                Write(first + written, first + written + 1);
            const int64_t at = now;
            piece();
            const int64_t moved = Mark(path, "top");  // row k's id is k + 1
            if (moved != top) ++batches;
            for (int64_t id = top + 1; id <= moved; ++id)
                worst = std::max(worst, at - (start + (id - 1 - first) * c.everyMs));
            top = moved;
            if (!searched && top < first + written && written > 1) {
                searched = true;
                ExpectScansMeaning("rows waiting for the index");
                EXPECT_TRUE(FoundByIndex()) << "the rows waiting are read beside the index";
            }
        }
        EXPECT_EQ(top, first + c.count);
        EXPECT_LE(worst, CJournalUpkeep::NewRowsMs) << "the longest a row waited for the index";
        const int64_t span = int64_t{c.count} * c.everyMs;
        EXPECT_GE(batches, 1);
        EXPECT_LE(batches, span / CJournalUpkeep::NewRowsMs + c.count / CJournalUpkeep::IndexRows + 1)
            << "over " << span << " ms";
        EXPECT_TRUE(searched || c.everyMs > CJournalUpkeep::IdleMs) << "rows waited after a piece";
    }
}

// Whatever lies in the index's place, the search reads the rows meanwhile; an
// index that is damaged, another journal's or ahead of this one is made anew
// and fills, a file of another program is left alone.
TEST_F(TextSearch, AnIndexMissingDamagedOrForeignIsMadeAnewAndSearchesStayRight) {
    Fill();
    const std::string indexPath = CJournalTextIndex::PathOf(path);
    {
        CJournalTextIndex other;  // another journal's full index, for a case below
        CJournal another;
        ASSERT_NE(another.Open(folder / "other.sqlite", T0).opening, CJournal::Opening::Failed);
        for (int i = 0; i < Rows; ++i) ASSERT_TRUE(another.Write({T0, 0, 1, 1, 1, 1, "ёлка " + std::to_string(i)}));
        ASSERT_TRUE(other.Open(folder / "other.sqlite", another.Identity()));
        Complete(other);
    }
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool made;
    } cases[] = {
        {"missing", [&] { std::filesystem::remove(indexPath); }, true},
        {"damaged", [&] { std::ofstream(indexPath, std::ios::trunc) << std::string(8192, 'x'); }, true},
        {"another journal's", [&] {
             std::filesystem::copy_file(folder / "other.texts.sqlite", indexPath,
                                        std::filesystem::copy_options::overwrite_existing);
         }, true},
        {"ahead of the journal", [&] { Exec(indexPath, "UPDATE meta SET value = 99999 WHERE name = 'top'"); }, true},
        {"another program's", [&] {
             std::filesystem::remove(indexPath);
             Exec(indexPath, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine')");
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CJournalTextIndex index;  // a sound one first, every row in it
            std::filesystem::remove(indexPath);
            ASSERT_TRUE(index.Open(path, journal.Identity()));
            Complete(index);
        }
        c.plant();
        ExpectScansMeaning(c.what);
        CJournalTextIndex index;
        ASSERT_EQ(index.Open(path, journal.Identity()), c.made);
        if (!c.made) {
            EXPECT_EQ(Count(indexPath, "SELECT count(*) FROM notes"), 1) << "left as it was";
            continue;
        }
        EXPECT_EQ(Mark(path, "below"), Rows) << "made anew, empty";
        ExpectScansMeaning("made anew");
        Complete(index);
        ExpectScansMeaning("filled again");
        EXPECT_TRUE(FoundByIndex());
    }
}

// The index's thread waits for its own file's lock, never for the journal's:
// with another connection holding the index's write lock, every record is
// written, and once it lets go the index catches up. (Named for threads, so that
// the thread sanitizer's run takes it.)
class TextIndexThread : public TextSearch {};

TEST_F(TextIndexThread, RecordsAreWrittenWhileTheIndexIsHeld) {
    Fill();
    CJournalUpkeep upkeep;
    upkeep.Start(journal, {});
    const auto caughtUp = [&] {
        for (int waited = 0; waited < 600; ++waited) {
            if (Mark(path, "below") == 0 && Mark(path, "top") == static_cast<int64_t>(rows.size())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(caughtUp());
    sqlite3* holder = nullptr;
    sqlite3_open(CJournalTextIndex::PathOf(path).c_str(), &holder);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE meta SET value = value WHERE name = 'top'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const int64_t top = Mark(path, "top");
    Write(Rows, Rows + 2000);  // each acknowledged as written
    EXPECT_EQ(journal.Lost().records, 0u);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM events"), Rows + 2000);
    EXPECT_EQ(Mark(path, "top"), top) << "the index was held throughout";
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(caughtUp());
    upkeep.Stop();
    ExpectScansMeaning("after the index was held");
}

// The index as a journal held it inside (schema 3 as it was): taken out at the
// opening, every record, run and the identity kept; searched row by row before, through the new file after.
TEST_F(TextSearch, AJournalThatHeldTheIndexInsideKeepsEveryRecordWithoutIt) {
    Fill();
    const uint64_t identity = journal.Identity();
    journal.Close();
    ASSERT_EQ(Exec(path, "CREATE VIRTUAL TABLE events_text USING fts5("
                         " text, content='', detail=none, columnsize=0, tokenize='trigram');"
                         "INSERT INTO meta(name, value) VALUES('text_below', 0), ('text_top', 6000);"
                         "INSERT INTO events_text(rowid, text) SELECT id, text FROM events;"
                         "CREATE TRIGGER events_text_out AFTER DELETE ON events"
                         " WHEN old.id > (SELECT value FROM meta WHERE name = 'text_below')"
                         " AND old.id <= (SELECT value FROM meta WHERE name = 'text_top') BEGIN"
                         " INSERT INTO events_text(events_text, rowid, text) VALUES('delete', old.id, old.text); END;"),
              SQLITE_OK);
    ExpectScansMeaning("the index inside, as an older station left it");
    ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Opened);
    EXPECT_EQ(journal.Identity(), identity);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM events"), Rows);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM main.sqlite_master WHERE name LIKE 'events_text%'"), 0);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM meta WHERE name LIKE 'text_%'"), 0);
    EXPECT_EQ(Count(path, "PRAGMA user_version"), CJournal::SchemaVersion);
    ExpectScansMeaning("taken out");
    CJournalUpkeep upkeep;
    const int64_t now = T0 + Rows * 1000;
    const JournalRetention keep{now - (T0 + 100 * 1000), 0};
    for (int pieces = 0; upkeep.Piece(journal, keep, now) > 0 && pieces < Rows; ++pieces) {}
    rows.erase(rows.begin(), rows.begin() + 100);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM events"), Rows - 100);
    ExpectScansMeaning("in the index's own file");
    EXPECT_TRUE(FoundByIndex());
}

}  // namespace
