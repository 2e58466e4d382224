// The text filter through the journal's index of texts gives the rows that
// reading every row gives: the same letters of either case, '%', '_' and '"'
// as themselves, in a journal made with the index and in one that gains it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "TempFolder.h"
#include "journal/Journal.h"
#include "journal/JournalReader.h"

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

int64_t Count(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    const int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

const char* const Texts[] = {"пожар", "ПОЖАР В", "Ёлка", "ЁЛК", "50%", "0% в", "a_b", "_b", "\"кв\"", "ѓєѕ",
                             "ЃЄЅ УСТ", "norm ok", "OK", "зона 12", "зона", "нет такого текста", "a%b", "ь, з"};

class TextSearch : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < Rows; ++i) rows.push_back(RecordOf(i));
    }
    void Fill() {
        CJournal journal;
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
            ASSERT_TRUE(reader.Page(filter, std::nullopt, Rows, out)) << text;
            const std::vector<uint32_t> expected = Scan(rows, text);
            EXPECT_EQ(Indexes(out), expected) << when << ": \"" << text << "\"";
            ASSERT_TRUE(reader.Since(filter, 0, Rows, out)) << text;
            EXPECT_EQ(Indexes(out), std::vector<uint32_t>(expected.rbegin(), expected.rend())) << when << ": " << text;
            filter.serial = 10300001;
            filter.sinceMs = T0 + 1000 * 1000;
            ASSERT_TRUE(reader.Page(filter, std::nullopt, Rows, out)) << text;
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
    TempFolder folder;
    std::string path = folder / "journal.sqlite";
    std::vector<JournalRecord> rows;
};

// New rows join the index in steps; meanwhile the search reads those not yet in it.
TEST_F(TextSearch, TheIndexFindsWhatReadingEveryRowFinds) {
    Fill();
    CJournal journal;
    ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Opened);
    ExpectScansMeaning("no row in the index yet");
    EXPECT_EQ(journal.IndexTexts(Rows / 2), Rows / 2);
    ExpectScansMeaning("the older half in the index");
    EXPECT_EQ(journal.IndexTexts(Rows), Rows / 2);
    EXPECT_EQ(journal.IndexTexts(Rows), 0);
    ExpectScansMeaning("every row in the index");
    EXPECT_TRUE(FoundByIndex());
}

// A journal of before the index keeps its rows, is searched row by row until
// the index has them all in its steps, and then through the index.
TEST_F(TextSearch, AnOlderJournalGainsTheIndexInStepsWithoutLosingRows) {
    Fill();
    ASSERT_EQ(Exec(path, "DROP TABLE events_text; DROP TRIGGER events_text_out;"
                         "DELETE FROM meta WHERE name IN ('text_below', 'text_top')"),
              SQLITE_OK);
    CJournal journal;
    ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Opened);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM events"), Rows);
    // One record more: it joins the index first, then the older rows, newest first.
    rows.push_back(RecordOf(Rows));
    ASSERT_TRUE(journal.Write(rows.back()));
    ExpectScansMeaning("before the index has any row");
    EXPECT_FALSE(FoundByIndex()) << "reading every row takes more than the limit";
    EXPECT_EQ(journal.IndexTexts(2000), 1);
    EXPECT_EQ(journal.IndexTexts(2000), 2000);
    ExpectScansMeaning("with the newest rows in the index");
    EXPECT_FALSE(FoundByIndex()) << "the older rows are still read one by one";
    // The oldest rows pruned while they are not yet in the index.
    JournalRetention keep;
    const int64_t now = T0 + (Rows + 1) * 1000;
    keep.keepMs = now - (T0 + 500 * 1000);
    while (journal.Prune(keep, now, 200) > 0) {}
    rows.erase(rows.begin(), rows.begin() + 500);
    int steps = 0;
    for (int gone; (gone = journal.IndexTexts(2000)) > 0; ++steps) EXPECT_LE(gone, 2000);
    EXPECT_EQ(steps, 2) << "4000 older rows in steps of 2000";
    EXPECT_EQ(Count(path, "SELECT count(*) FROM events"), static_cast<int64_t>(rows.size()));
    ExpectScansMeaning("once the index has every row");
    EXPECT_TRUE(FoundByIndex());
    // Rows pruned once they are indexed leave the index too.
    keep.keepMs = 10 * 1000;
    while (journal.Prune(keep, now, 200) > 0) {}
    EXPECT_EQ(Count(path, "SELECT count(*) FROM events_text WHERE events_text MATCH '\"зон\"'"
                          " AND rowid NOT IN (SELECT id FROM events)"),
              0);
    EXPECT_GT(Count(path, "SELECT count(*) FROM events_text WHERE events_text MATCH '\"зон\"'"), 0);
}

// The station's upkeep, piece after piece to its end, in a journal with the
// index and in one made before it: the rows older than kept are gone, from the
// index too, every other row stays, the search finds what reading the kept
// rows finds, and the upkeep comes to an end.
TEST_F(TextSearch, TheUpkeepRemovesExactlyTheOldRowsAndKeepsEveryOther) {
    const std::vector<JournalRecord> all = rows;
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "a journal made before the index" : "a journal with the index");
        path = folder / (older ? "older.sqlite" : "indexed.sqlite");
        rows = all;
        Fill();
        if (older) {
            ASSERT_EQ(Exec(path, "DROP TABLE events_text; DROP TRIGGER events_text_out;"
                                 "DELETE FROM meta WHERE name IN ('text_below', 'text_top')"),
                      SQLITE_OK);
        }
        CJournal journal;
        ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Opened);
        const int64_t now = T0 + Rows * 1000;
        int pieces = 0;
        if (!older)
            while (journal.Upkeep({}, now) > 0 && pieces < Rows) ++pieces;  // every row in the index
        // Rows 0..2499 are older than kept.
        const JournalRetention keep{now - (T0 + 2500 * 1000), 0};
        for (pieces = 0; journal.Upkeep(keep, now) > 0 && pieces < Rows; ++pieces) {}
        EXPECT_LT(pieces, Rows) << "the upkeep ends";
        rows.erase(rows.begin(), rows.begin() + 2500);
        EXPECT_EQ(Count(path, "SELECT count(*) FROM events"), Rows - 2500);
        EXPECT_EQ(Count(path, "SELECT min(idx) FROM events"), 2500);
        EXPECT_EQ(Count(path, "SELECT count(*) FROM events_text WHERE events_text MATCH '\"зон\"'"
                              " AND rowid NOT IN (SELECT id FROM events)"),
                  0);
        EXPECT_EQ(Count(path, "SELECT count(*) FROM events_text WHERE events_text MATCH '\"зон\"'"),
                  Count(path, "SELECT count(*) FROM events WHERE instr(text, 'зон') > 0"));
        ExpectScansMeaning(older ? "an older journal kept" : "a journal kept");
        EXPECT_TRUE(FoundByIndex());
    }
}

}  // namespace
