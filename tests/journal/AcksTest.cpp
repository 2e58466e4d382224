// The operator's acknowledgements in the journal: kept with their run, read
// back by p2b-journal, gained by a journal of the first schema, pruned with
// the records of their time.
#include <gtest/gtest.h>

#include <filesystem>
#include <sqlite3.h>
#include <sstream>

#include "TempFolder.h"
#include "journal/Journal.h"
#include "journal/JournalReader.h"
#include "journal/JournalTool.h"

namespace {

// Times in the tests are whole steps from this midnight, so an expected text can be worked out by
// hand: T0 + 2 * Hour with an offset of 10800 s is 02:00 UTC and prints as 05:00:00 +0300. The raw
// SQL further down repeats the number as a literal, so the two have to change together.
constexpr int64_t T0 = 1772668800000;  // 2026-03-05 00:00 UTC
constexpr int64_t Hour = 3600000;

// Opens a new reader for every call, so a test sees what the file holds and not what a writer
// keeps in memory. A function that returns a value can't use ASSERT, so a failed open or read is
// recorded and whatever was gathered, perhaps nothing, is still returned. Callers therefore assert
// the size before they index.
std::vector<JournalAckEntry> Acks(const std::string& path, const JournalFilter& filter = {}) {
    CJournalReader reader;
    std::vector<JournalAckEntry> out;
    EXPECT_TRUE(reader.Open(path));
    EXPECT_TRUE(reader.AcksSince(filter, 0, 1 << 30, out));
    return out;
}

int64_t Pragma(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        // Finalized before the close, since sqlite3_close refuses a connection that still has
        // statements. After a failed prepare the pointer is null, and finalizing null does
        // nothing.
        sqlite3_finalize(s);
    }
    // Called after a failed open too: SQLite usually hands out a handle even then, and it has to
    // be released.
    sqlite3_close(db);
    return value;
}

// Runs the tool in this process with --path put before the case's own arguments. Both streams come
// back as one string, so an exact match on the normal output also proves that nothing was written
// to the error stream. Nothing here raises stop.
std::string Tool(const std::string& path, std::vector<std::string> args, int& status) {
    args.insert(args.begin(), {"--path", path});
    std::ostringstream out, err;
    std::atomic<bool> stop{false};
    status = RunJournalTool(args, out, err, stop);
    return out.str() + err.str();
}

TEST(JournalAcks, KeptWithEveryFieldAndTheirRunAndListedByTheTool) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        // The journal lives in its own block, so the writer is gone before the reader and the tool
        // open the file.
        CJournal journal;
        ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
        ASSERT_TRUE(journal.BeginRun({1, "/dev/ttyS0", "1.0"}, T0));
        ASSERT_TRUE(journal.Write({T0 + Hour, 10800, 10300000, 1, 5, 0x81, "ТРЕВОГА"}));
        ASSERT_TRUE(journal.Acknowledge(
            {T0 + 2 * Hour, 10800, 10300000, "zone", 5, 3, "ТРЕВОГА", "ack", "ivan", "проверено на месте"}));
        ASSERT_TRUE(journal.BeginRun({2, "/dev/ttyS1", "1.0"}, T0 + 3 * Hour));
        // Differs from the first acknowledgement wherever a format could go wrong: a negative
        // offset, a comma and quotes in the text, an empty comment and an end time. The first one
        // leaves the end time out and is expected to read back as 0.
        ASSERT_TRUE(journal.Acknowledge({T0 + 4 * Hour, -3600, 10310005, "device", 7, 1, "нет связи, \"7\"", "shelve",
                                         "oper", "", T0 + 12 * Hour}));
        EXPECT_EQ(journal.Lost().records, 0u);
    }
    const std::vector<JournalAckEntry> acks = Acks(path);
    ASSERT_EQ(acks.size(), 2u);
    const JournalAcknowledgement& a = acks[0].ack;
    EXPECT_EQ(a.utcMs, T0 + 2 * Hour);
    EXPECT_EQ(a.offsetS, 10800);
    EXPECT_EQ(a.serial, 10300000u);
    EXPECT_EQ(a.element, "zone");
    EXPECT_EQ(a.number, 5u);
    EXPECT_EQ(a.level, 3);
    EXPECT_EQ(a.text, "ТРЕВОГА");
    EXPECT_EQ(a.kind, "ack");
    EXPECT_EQ(a.user, "ivan");
    EXPECT_EQ(a.comment, "проверено на месте");
    EXPECT_EQ(a.untilMs, 0);
    EXPECT_EQ(acks[1].ack.kind, "shelve");
    EXPECT_EQ(acks[1].ack.untilMs, T0 + 12 * Hour);
    EXPECT_EQ(acks[1].ack.offsetS, -3600);
    EXPECT_EQ(acks[1].ack.element, "device");
    EXPECT_EQ(acks[0].run, 1);
    EXPECT_EQ(acks[1].run, 2) << "each in the run it was made in";

    // An acknowledgement with a comment and no end time: the comment follows the user after a
    // colon, and no "until" is shown.
    const std::string first =
        "2026-03-05 05:00:00 +0300  10300000  zone 5  level 3  ТРЕВОГА  ack by ivan: проверено на месте\n";
    // Both times use the acknowledgement's own offset of -3600 s: made at 04:00 UTC, it shows
    // 03:00:00 -0100, and its end at 12:00 UTC shows 11:00:00 -0100. With an empty comment the
    // colon after the user goes too.
    const std::string second = "2026-03-05 03:00:00 -0100  10310005  device 7  level 1  нет связи, \"7\"  shelve until "
                               "2026-03-05 11:00:00 -0100 by oper\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The acknowledgements were made at 02:00 and 04:00 UTC, so a bound of 03:00Z parts them, and
    // the Z keeps the result free of the machine's time zone. The lower-case --grep has to find
    // the upper-case text. CSV starts with a UTF-8 byte order mark, ends lines with CRLF and
    // doubles the quotes inside a quoted field. With --acks, --type is refused with status 2.
    const Case cases[] = {
        {{"--acks"}, 0, first + second},
        {{"--acks", "--serial", "10310005"}, 0, second},
        {{"--acks", "--since", "2026-03-05 03:00Z"}, 0, second},
        {{"--acks", "--until", "2026-03-05 03:00Z"}, 0, first},
        {{"--acks", "--grep", "тревога"}, 0, first},
        {{"--acks", "--csv", "--serial", "10310005"},
         0,
         "\xEF\xBB\xBF"
         "time,utc,serial,element,number,level,text,run,kind,user,comment,until\r\n"
         "2026-03-05 03:00:00 -0100,2026-03-05T04:00:00.000Z,10310005,device,7,1,\"нет связи, \"\"7\"\"\",2,"
         "shelve,oper,,2026-03-05T12:00:00.000Z\r\n"},
        {{"--acks", "--json", "--until", "2026-03-05 03:00Z"},
         0,
         "{\"id\":1,\"time\":\"2026-03-05 05:00:00 +0300\",\"utc\":\"2026-03-05T02:00:00.000Z\",\"serial\":10300000,"
         "\"element\":\"zone\",\"number\":5,\"level\":3,\"text\":\"ТРЕВОГА\",\"run\":1,\"kind\":\"ack\","
         "\"user\":\"ivan\",\"comment\":\"проверено на месте\",\"until_ms\":0}\n"},
        {{"--acks", "--type", "1"}, 2, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        int status = -1;
        const std::string out = Tool(path, c.args, status);
        EXPECT_EQ(status, c.status) << shown << out;
        // For a refused command just the status is compared; the wording of its message is left
        // free.
        if (c.status == 0) {
            EXPECT_EQ(out, c.out) << shown;
        }
    }
}

// A journal as the first schema left it: its records stay, it is not set
// aside, and it gains the table of acknowledgements.
TEST(JournalAcks, AJournalOfTheFirstSchemaOpensAndGainsTheirTable) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // Written with plain SQL and not through CJournal, which would create today's schema.
        // There is no acks table, and user_version is set to 1 after the tables and rows are in
        // place. The one event and its closed run are what the upgrade must carry over.
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL;"
                               "CREATE TABLE runs(id INTEGER PRIMARY KEY, started INTEGER NOT NULL, ended INTEGER,"
                               " port INTEGER NOT NULL, device TEXT NOT NULL, version TEXT NOT NULL);"
                               "CREATE TABLE events(id INTEGER PRIMARY KEY, utc_ms INTEGER NOT NULL,"
                               " offset_s INTEGER NOT NULL, serial INTEGER NOT NULL, type INTEGER NOT NULL,"
                               " idx INTEGER NOT NULL, value INTEGER NOT NULL, text TEXT NOT NULL,"
                               " run INTEGER NOT NULL);"
                               "CREATE INDEX events_time ON events(utc_ms);"
                               "CREATE INDEX events_serial_time ON events(serial, utc_ms);"
                               "INSERT INTO runs VALUES(1, 1772668800000, 1772668900000, 1, '/dev/ttyS0', '0.9');"
                               "INSERT INTO events VALUES(1, 1772668800500, 0, 10300000, 1, 5, 129, 'старая', 1);"
                               "PRAGMA application_id=1345473098; PRAGMA user_version=1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        // Closed before anything else opens the file; the error text above had to be read while
        // the connection still existed.
        sqlite3_close(db);
    }
    // Has to come before CJournal opens the file, because that adds the table. Acks also expects
    // the open and the read to succeed, so a missing table must count as an empty list and not as
    // an error.
    EXPECT_TRUE(Acks(path).empty()) << "a reader finds none in a journal too old to have them";
    {
        CJournal journal;
        EXPECT_EQ(journal.Open(path, T0 + Hour).opening, CJournal::Opening::Opened);
        ASSERT_TRUE(journal.BeginRun({1, "/dev/ttyS0", "1.0"}, T0 + Hour));
        // The fields after the text are left to their defaults.
        EXPECT_TRUE(journal.Acknowledge({T0 + 2 * Hour, 0, 10300000, "zone", 5, 3, "ТРЕВОГА"}));
    }
    std::vector<std::string> names;
    // Listed once the journal's block has ended: SQLite removes its -wal and -shm files when the
    // last connection closes cleanly, and either of them would break the exact match below as
    // surely as a journal set aside.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"journal.sqlite"}) << "nothing set aside";
    EXPECT_EQ(Pragma(path, "PRAGMA user_version"), CJournal::SchemaVersion);
    EXPECT_EQ(Pragma(path, "SELECT count(*) FROM events WHERE text = 'старая'"), 1);
    const std::vector<JournalAckEntry> acks = Acks(path);
    ASSERT_EQ(acks.size(), 1u);
    // The old file already holds run 1, so the run begun here is numbered 2, although the first
    // value given to BeginRun was 1.
    EXPECT_EQ(acks[0].run, 2);
}

// A journal of the second schema: its acknowledgements stay, read as made by
// no one named, and new ones keep who acted.
TEST(JournalAcks, AJournalOfTheSecondSchemaKeepsItsAcknowledgementsAndGainsWhoActed) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // This acks table has no columns for kind, user, comment or end time, so the upgrade has
        // to supply them for the two rows it finds. The meta row holds an identity of 77, to be
        // recognised after the upgrade.
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL;"
                               "CREATE TABLE runs(id INTEGER PRIMARY KEY, started INTEGER NOT NULL, ended INTEGER,"
                               " port INTEGER NOT NULL, device TEXT NOT NULL, version TEXT NOT NULL);"
                               "CREATE TABLE events(id INTEGER PRIMARY KEY, utc_ms INTEGER NOT NULL,"
                               " offset_s INTEGER NOT NULL, serial INTEGER NOT NULL, type INTEGER NOT NULL,"
                               " idx INTEGER NOT NULL, value INTEGER NOT NULL, text TEXT NOT NULL,"
                               " run INTEGER NOT NULL);"
                               "CREATE TABLE acks(id INTEGER PRIMARY KEY, utc_ms INTEGER NOT NULL,"
                               " offset_s INTEGER NOT NULL, serial INTEGER NOT NULL, element TEXT NOT NULL,"
                               " number INTEGER NOT NULL, level INTEGER NOT NULL, text TEXT NOT NULL,"
                               " run INTEGER NOT NULL);"
                               "CREATE TABLE meta(name TEXT PRIMARY KEY, value NOT NULL);"
                               "INSERT INTO meta VALUES('identity', 77);"
                               "INSERT INTO runs VALUES(1, 1772668800000, 1772668900000, 1, '/dev/ttyS0', '1.0');"
                               "INSERT INTO acks VALUES(1, 1772668800500, 0, 10300000, 'zone', 5, 3, 'ТРЕВОГА', 1);"
                               "INSERT INTO acks VALUES(2, 1772668800600, 0, 10300000, 'device', 7, 1, 'запылен', 1);"
                               "PRAGMA application_id=1345473098; PRAGMA user_version=2;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    ASSERT_EQ(Acks(path).size(), 2u) << "a reader of the old file finds them as they are";
    // The old table can't say what kind a row is, so the reader itself must answer "ack", before
    // any upgrade has touched the file.
    EXPECT_EQ(Acks(path)[0].ack.kind, "ack");
    {
        CJournal journal;
        EXPECT_EQ(journal.Open(path, T0 + Hour).opening, CJournal::Opening::Opened);
        ASSERT_TRUE(journal.BeginRun({1, "/dev/ttyS0", "1.0"}, T0 + Hour));
        // Silencing concerns no single element, so serial, element, number and text are all empty
        // or zero, and the journal must still accept it.
        EXPECT_TRUE(journal.Acknowledge({T0 + 2 * Hour, 0, 0, "", 0, 3, "", "silence", "ivan", "иду"}));
        // The identity has to be the one already stored; a newly drawn one would make the same
        // journal look like another.
        EXPECT_EQ(journal.Identity(), 77u);
    }
    EXPECT_EQ(Pragma(path, "PRAGMA user_version"), CJournal::SchemaVersion);
    const std::vector<JournalAckEntry> acks = Acks(path);
    ASSERT_EQ(acks.size(), 3u);
    // The same old rows again, now through the upgraded table: kind is still "ack" and the user is
    // empty, not made up.
    EXPECT_EQ(acks[0].ack.text, "ТРЕВОГА");
    EXPECT_EQ(acks[0].ack.kind, "ack");
    EXPECT_EQ(acks[0].ack.user, "");
    EXPECT_EQ(acks[1].ack.text, "запылен");
    EXPECT_EQ(acks[2].ack.kind, "silence");
    EXPECT_EQ(acks[2].ack.user, "ivan");
    EXPECT_EQ(acks[2].ack.comment, "иду");
    int status = -1;
    // The old rows lie within a second of midnight, so a start of 01:00Z leaves the new one alone.
    // Its empty serial, element and text are left out of the line instead of being shown as zeros
    // and gaps.
    EXPECT_EQ(Tool(path, {"--acks", "--since", "2026-03-05 01:00Z"}, status),
              "2026-03-05 02:00:00 +0000  silence  level 3 by ivan: иду\n");
}

// For the history: newest first by time, page after page, and found by who
// acted or by the comment as well as by the text.
TEST(JournalAcks, NewestFirstByPagesAndFoundByWhoActedOrTheComment) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
        // Written in the order 1, 2, 3 but timed +1, +3, +2 ms, so sorting by time gives 2, 3, 1
        // while sorting by id would give 3, 2, 1. No run has been begun, and the acknowledgements
        // must be taken all the same.
        ASSERT_TRUE(journal.Acknowledge({T0 + 1, 0, 1, "zone", 1, 3, "ТРЕВОГА", "ack", "ivan", ""}));
        ASSERT_TRUE(journal.Acknowledge({T0 + 3, 0, 1, "zone", 2, 1, "неисправность", "shelve", "oper", "Замена"}));
        ASSERT_TRUE(journal.Acknowledge({T0 + 2, 0, 2, "zone", 3, 1, "неисправность", "ack", "oper", ""}));
    }
    CJournalReader reader;
    ASSERT_TRUE(reader.Open(path));
    // The element number is different in each acknowledgement, so it serves as a label for
    // checking order.
    const auto numbers = [](const std::vector<JournalAckEntry>& acks) {
        std::vector<uint32_t> out;
        for (const JournalAckEntry& e : acks) out.push_back(e.ack.number);
        return out;
    };
    std::vector<JournalAckEntry> page;
    ASSERT_TRUE(reader.AcksPage({}, std::nullopt, 2, page));
    EXPECT_EQ(numbers(page), (std::vector<uint32_t>{2, 3}));
    // The next page starts after the last entry shown, named by both time and id. The position is
    // copied out of page before the call refills it, and the old entries must be replaced, not
    // added to: the result is 1 alone, not 2, 3, 1.
    ASSERT_TRUE(reader.AcksPage({}, JournalPosition{page.back().ack.utcMs, page.back().id}, 2, page));
    EXPECT_EQ(numbers(page), std::vector<uint32_t>{1});
    JournalFilter filter;
    // Matches the user "ivan" in the first acknowledgement, whose text and comment don't contain
    // it; case is ignored.
    filter.text = "IVAN";
    ASSERT_TRUE(reader.AcksPage(filter, std::nullopt, 10, page));
    EXPECT_EQ(numbers(page), std::vector<uint32_t>{1});
    filter.text = "замена";
    ASSERT_TRUE(reader.AcksPage(filter, std::nullopt, 10, page));
    EXPECT_EQ(numbers(page), std::vector<uint32_t>{2});
    // Cleared first, or the text filter would still apply along with the serial.
    filter = {};
    filter.serial = 2;
    ASSERT_TRUE(reader.AcksPage(filter, std::nullopt, 10, page));
    EXPECT_EQ(numbers(page), std::vector<uint32_t>{3});
}

TEST(JournalAcks, PrunedWithTheRecordsOfTheirTime) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    CJournal journal;
    ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
    for (int day = 0; day < 4; ++day) {
        // One record and one acknowledgement a day at days 0 to 3, the acknowledgement 1 ms after
        // its record.
        ASSERT_TRUE(journal.Write({T0 + day * 24 * Hour, 0, 10300000, 1, 5, 0x81, "ТРЕВОГА"}));
        ASSERT_TRUE(journal.Acknowledge({T0 + day * 24 * Hour + 1, 0, 10300000, "zone", 5, 3, "ТРЕВОГА"}));
    }
    const JournalRetention keepTwoDays{2 * 24 * Hour, 0};
    // Pruning goes in steps, so it is repeated until a call finds nothing more to remove. With now
    // at day 4 and two days kept, the limit falls at day 2: the acknowledgements of days 0 and 1
    // go, those of days 2 and 3 stay.
    while (journal.Prune(keepTwoDays, T0 + 4 * 24 * Hour, 1) > 0) {
    }
    // Read through a second connection while the journal is still open for writing.
    const std::vector<JournalAckEntry> acks = Acks(path);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].ack.utcMs, T0 + 2 * 24 * Hour + 1);
}

}  // namespace
