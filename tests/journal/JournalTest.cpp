// The journal against real SQLite files in folders of the test's own.
#include <gtest/gtest.h>

#include <thread>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "TempFolder.h"
#include "journal/Journal.h"
#include "journal/JournalReader.h"

namespace {

constexpr int64_t Day = 86400000;
constexpr int64_t T0 = 1772719629000;  // 2026-03-05 14:07:09 UTC

JournalRecord Record(int64_t utcMs, uint32_t serial, uint32_t type, uint32_t index, const std::string& text) {
    return JournalRecord{utcMs, 10800, serial, type, index, 0x81, text};
}

std::vector<JournalEntry> All(const std::string& path) {
    CJournalReader reader;
    std::vector<JournalEntry> out;
    EXPECT_TRUE(reader.Open(path));
    EXPECT_TRUE(reader.Since({}, 0, 1 << 30, out));
    return out;
}

std::string QuickCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr);
        verdict = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "failed";
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return verdict;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Journal, WrittenRecordsAndRunsReadBackAfterReopening) {
    TempFolder folder;
    const std::string path = folder / "state/Ostel/P2B poller/journal.sqlite";  // the folders are made
    {
        CJournal journal;
        EXPECT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
        ASSERT_TRUE(journal.BeginRun({1, "/dev/ttyUSB0", "1.0"}, T0));
        EXPECT_TRUE(journal.Write(Record(T0 + 1, 10300000, 1, 5, "Пожар, зона 5")));
        EXPECT_TRUE(journal.Write({T0 + 2, -3600, 10310005, 7, 0, 0, "связь потеряна"}));
        journal.EndRun(T0 + 3);
        ASSERT_TRUE(journal.BeginRun({2, "/dev/pts/4", "1.0"}, T0 + 4));
        EXPECT_TRUE(journal.Write(Record(T0 + 5, 10300000, 2, 700, "")));
        EXPECT_EQ(journal.Lost().records, 0u);
    }
    CJournal again;
    EXPECT_EQ(again.Open(path, T0 + 10).opening, CJournal::Opening::Opened);
    again.Close();

    const std::vector<JournalEntry> all = All(path);
    ASSERT_EQ(all.size(), 3u);
    const JournalRecord& second = all[1].record;
    EXPECT_EQ(all[0].record.text, "Пожар, зона 5");
    EXPECT_EQ(all[0].record.offsetS, 10800);
    EXPECT_EQ(all[0].record.index, 5u);
    EXPECT_EQ(all[0].record.value, 0x81u);
    EXPECT_EQ(second.utcMs, T0 + 2);
    EXPECT_EQ(second.offsetS, -3600);
    EXPECT_EQ(second.serial, 10310005u);
    EXPECT_EQ(second.type, 7u);
    EXPECT_EQ(all[2].record.index, 700u);
    EXPECT_EQ(all[0].run, all[1].run);
    EXPECT_NE(all[1].run, all[2].run);

    CJournalReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<JournalRunEntry> runs;
    ASSERT_TRUE(reader.Runs(runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].id, all[0].run);
    EXPECT_EQ(runs[0].run.device, "/dev/ttyUSB0");
    EXPECT_EQ(runs[0].started, T0);
    EXPECT_EQ(runs[0].ended, T0 + 3);
    EXPECT_EQ(runs[1].run.port, 2u);
    EXPECT_FALSE(runs[1].ended.has_value()) << "the second run was never ended";
}

// The journal keeps a write-ahead log, so a reader in the middle of its read
// (the publisher, the history) never holds up the record being written on
// the poll thread: the write goes in at once and the reader still sees what
// it began with.
TEST(Journal, RunsInWalModeSoAReaderNeverHoldsUpAWrite) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    CJournal journal;
    ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
    ASSERT_TRUE(journal.BeginRun({1, "/dev/ttyUSB0", "1.0"}, T0));
    ASSERT_TRUE(journal.Write(Record(T0 + 1, 10300000, 1, 5, "first")));

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto count = [reader] {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(reader, "SELECT count(*) FROM events", -1, &s, nullptr);
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    };
    sqlite3_stmt* mode = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
    sqlite3_finalize(mode);

    ASSERT_EQ(sqlite3_exec(reader, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(count(), 1);  // the read under way holds its snapshot
    EXPECT_TRUE(journal.Write(Record(T0 + 2, 10300000, 1, 6, "second"))) << "the write waited for the reader";
    EXPECT_EQ(count(), 1);
    ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(journal.Lost().records, 0u);
    sqlite3_close(reader);
}

// A filled journal: three days of records of two panels, of three types.
class FilledJournal : public ::testing::Test {
protected:
    void SetUp() override {
        CJournal journal;
        ASSERT_NE(journal.Open(path, T0).opening, CJournal::Opening::Failed);
        const char* texts[] = {"Пожар в зоне", "ПОЖАР снят", "Неисправность", "Norm OK"};
        for (int i = 0; i < 60; ++i) {
            // Two records share every time, so that a page may end between them.
            const int64_t at = T0 + (i / 2) * (Day / 10);
            ASSERT_TRUE(journal.Write(Record(at, i % 3 == 0 ? 10300000 : 10310005, 1 + i % 2 * 6, i, texts[i % 4])));
        }
    }
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
};

TEST_F(FilledJournal, FiltersGiveTheRowsTheyName) {
    auto where = [](auto keep) {
        std::vector<uint32_t> indexes;
        for (int i = 0; i < 60; ++i) {
            const int64_t at = T0 + (i / 2) * (Day / 10);
            const uint32_t serial = i % 3 == 0 ? 10300000 : 10310005;
            if (keep(i, at, serial, 1 + i % 2 * 6)) indexes.push_back(static_cast<uint32_t>(i));
        }
        return indexes;
    };
    struct Case {
        const char* name;
        JournalFilter filter;
        std::vector<uint32_t> indexes;
    };
    JournalFilter day, panel, kind, text, latin, all4;
    day.sinceMs = T0 + Day;
    day.untilMs = T0 + 2 * Day;
    panel.serial = 10300000;
    kind.type = 7;
    text.text = "пожар";  // either case of the Cyrillic letters
    latin.text = "norm ok";
    all4 = day;
    all4.serial = 10310005;
    all4.type = 1;
    all4.text = "пожар";
    const Case cases[] = {
        {"everything", {}, where([](int, int64_t, uint32_t, uint32_t) { return true; })},
        {"one day", day, where([](int, int64_t at, uint32_t, uint32_t) { return at >= T0 + Day && at < T0 + 2 * Day; })},
        {"one panel", panel, where([](int, int64_t, uint32_t s, uint32_t) { return s == 10300000; })},
        {"one kind", kind, where([](int, int64_t, uint32_t, uint32_t t) { return t == 7; })},
        {"text", text, where([](int i, int64_t, uint32_t, uint32_t) { return i % 4 < 2; })},
        {"latin text", latin, where([](int i, int64_t, uint32_t, uint32_t) { return i % 4 == 3; })},
        {"all four", all4, where([](int i, int64_t at, uint32_t s, uint32_t t) {
             return at >= T0 + Day && at < T0 + 2 * Day && s == 10310005 && t == 1 && i % 4 < 2;
         })},
    };
    CJournalReader reader;
    ASSERT_TRUE(reader.Open(path));
    for (const Case& c : cases) {
        std::vector<JournalEntry> out;
        ASSERT_TRUE(reader.Since(c.filter, 0, 1000, out)) << c.name;
        std::vector<uint32_t> got;
        for (const JournalEntry& e : out) got.push_back(e.record.index);
        EXPECT_EQ(got, c.indexes) << c.name;
        EXPECT_FALSE(c.indexes.empty()) << c.name;
    }
}

TEST_F(FilledJournal, PagesNewestFirstMeetWithoutGapOrDouble) {
    CJournalReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<uint32_t> walked;
    std::optional<JournalPosition> at;
    std::vector<JournalEntry> page;
    JournalFilter filter;
    filter.serial = 10310005;
    do {
        ASSERT_TRUE(reader.Page(filter, at, 7, page));  // an odd size ends pages between records of one time
        for (const JournalEntry& e : page) walked.push_back(e.record.index);
        if (!page.empty()) at = JournalPosition{page.back().record.utcMs, page.back().id};
    } while (page.size() == 7);
    std::vector<uint32_t> expected;
    for (int i = 59; i >= 0; --i)
        if (i % 3 != 0) expected.push_back(static_cast<uint32_t>(i));
    EXPECT_EQ(walked, expected);
}

TEST_F(FilledJournal, RetentionRemovesTheOldestInStepsAndStops) {
    CJournal journal;
    ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Opened);
    // Keep one day back from the last record: the first 38 records are older.
    const int64_t now = T0 + 29 * (Day / 10);
    const JournalRetention keepDay{Day, 0};
    std::vector<int> steps;
    for (int removed; (removed = journal.Prune(keepDay, now, 15)) > 0;) steps.push_back(removed);
    EXPECT_EQ(steps, (std::vector<int>{15, 15, 8}));
    const std::vector<JournalEntry> kept = All(path);
    ASSERT_EQ(kept.size(), 22u);
    EXPECT_EQ(kept.front().record.index, 38u);
}

// A reader with a limit gives up on a search that goes through too many rows,
// and says so; without it, the same search goes to the end.
TEST(Journal, AReaderGivesUpAtItsLimitOfWorkAndSaysSo) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        CJournal journal;
        ASSERT_NE(journal.Open(path, T0).opening, CJournal::Opening::Failed);
        for (int i = 0; i < 5000; ++i) ASSERT_TRUE(journal.Write(Record(T0 + i, 10300000, 1, i, i == 7 ? "редкий" : "частый")));
    }
    CJournalReader reader;
    ASSERT_TRUE(reader.Open(path));
    JournalFilter rare;
    rare.text = "ДК";  // too short for the index of texts: every row is read
    std::vector<JournalEntry> out;
    reader.LimitWork(10);  // ten thousand steps: far fewer than 5000 rows take
    EXPECT_FALSE(reader.Page(rare, std::nullopt, 10, out));
    EXPECT_TRUE(reader.GaveUp());
    EXPECT_TRUE(out.empty());
    JournalFilter common;
    common.text = "частый";
    EXPECT_TRUE(reader.Page(common, std::nullopt, 10, out)) << "ten rows found soon stay within the limit";
    EXPECT_FALSE(reader.GaveUp());
    EXPECT_EQ(out.size(), 10u);
    reader.LimitWork(0);
    ASSERT_TRUE(reader.Page(rare, std::nullopt, 10, out));
    EXPECT_FALSE(reader.GaveUp());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].record.index, 7u);
    // A journal opened by another reader on a thread of its own is read
    // under the limit of the reader that takes it over.
    CJournalReader limited, opened;
    limited.LimitWork(10);
    std::thread([&] { ASSERT_TRUE(opened.Open(path)); }).join();
    limited.TakeOver(std::move(opened));
    EXPECT_FALSE(opened.IsOpen());
    EXPECT_FALSE(limited.Page(rare, std::nullopt, 10, out));
    EXPECT_TRUE(limited.GaveUp());
}

TEST(Journal, SizeRetentionKeepsTheRowsUnderTheLimit) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    CJournal journal;
    ASSERT_NE(journal.Open(path, T0).opening, CJournal::Opening::Failed);
    const std::string text(200, 'x');
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(journal.Write(Record(T0 + i, 10300000, 1, i, text)));
    const JournalRetention size{0, 256 * 1024};
    int removed = 0;
    for (int step; (step = journal.Prune(size, T0, 100)) > 0;) {
        EXPECT_LE(step, 100);
        removed += step;
    }
    const std::vector<JournalEntry> kept = All(path);
    EXPECT_EQ(kept.size() + removed, 3000u);
    ASSERT_GT(kept.size(), 500u) << "roughly 900 rows of 200 bytes fit";
    EXPECT_LT(kept.size(), 1500u);
    EXPECT_EQ(kept.back().record.index, 2999u) << "the newest stay";
    EXPECT_EQ(kept.front().record.index, 3000u - kept.size());
}

// What lies in the journal's place and is not a sound journal of ours.
struct NotAJournal {
    const char* name;
    bool foreign;
    std::function<void(const std::string&)> make;
};

TEST(Journal, ADamagedOrForeignFileIsSetAsideAndANewJournalStarted) {
    auto sqliteWith = [](const std::string& path, const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    const NotAJournal cases[] = {
        {"text file", false, [](const std::string& p) { WriteFile(p, "not a database at all\n"); }},
        {"other program's database", true,
         [&](const std::string& p) { sqliteWith(p, "CREATE TABLE songs(name TEXT); INSERT INTO songs VALUES('x');"); }},
        {"newer journal", true,
         [&](const std::string& p) {
             sqliteWith(p, "PRAGMA application_id=1345466954; PRAGMA user_version=9; CREATE TABLE events(id);");
         }},
        {"journal with a spoilt page", false,
         [](const std::string& p) {
             {
                 CJournal journal;
                 journal.Open(p, T0);
                 for (int i = 0; i < 2000; ++i) journal.Write(Record(T0 + i, 10300000, 1, i, "Пожар в зоне"));
             }
             std::string bytes = ReadFile(p);
             for (size_t i = 4096 * 3; i < 4096 * 5; ++i) bytes[i] = static_cast<char>(i * 7);
             WriteFile(p, bytes);
         }},
    };
    for (const NotAJournal& c : cases) {
        TempFolder folder;
        const std::string path = folder / "journal.sqlite";
        c.make(path);
        const std::string before = ReadFile(path);
        CJournal journal;
        const CJournal::OpenResult opened = journal.Open(path, T0);
        ASSERT_EQ(opened.opening, CJournal::Opening::SetAside) << c.name;
        EXPECT_EQ(opened.foreign, c.foreign) << c.name;
        EXPECT_NE(opened.asidePath.find(c.foreign ? "journal.sqlite.foreign-" : "journal.sqlite.damaged-"),
                  std::string::npos)
            << c.name << ": " << opened.asidePath;
        EXPECT_EQ(ReadFile(opened.asidePath), before) << c.name << ": the file set aside is kept as it was";
        EXPECT_TRUE(journal.Write(Record(T0, 1, 1, 1, "новый"))) << c.name;
        journal.Close();
        EXPECT_EQ(All(path).size(), 1u) << c.name;
        EXPECT_EQ(QuickCheck(path), "ok") << c.name;
    }
}

// A reader opening the journal as the station opens it may lock the file for
// a moment: the opening waits for a lock as it would for another's write, and
// never takes a locked journal for a damaged one.
TEST(Journal, AJournalLockedByAnotherIsWaitedForAndNeverSetAside) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
        ASSERT_TRUE(journal.Write(Record(T0, 10300000, 1, 1, "Пожар в зоне")));
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        CJournal journal;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Failed);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "the lock was not waited for";
    }
    sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        EXPECT_EQ(entry.path().filename().string().find("journal.sqlite."), std::string::npos) << entry.path() << " set aside";
    CJournal journal;
    EXPECT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Opened);
    journal.Close();
    EXPECT_EQ(All(path).size(), 1u);
}

void ExpectNoJournal(const std::string& path) {
    CJournal journal;
    EXPECT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Failed);
    EXPECT_FALSE(journal.IsOpen());
    EXPECT_FALSE(journal.Write(Record(T0, 1, 1, 1, "x")));
    EXPECT_FALSE(journal.Write(Record(T0, 1, 1, 2, "x")));
    EXPECT_EQ(journal.Lost().records, 2u);
}

TEST(Journal, APlaceThatIsNoFolderGivesNoJournalAndCountsEveryRecordLost) {
    TempFolder folder;
    WriteFile(folder / "state", "a file where the folder should be");
    ExpectNoJournal(folder / "state/journal.sqlite");
}

TEST(Journal, AReadOnlyFolderGivesNoJournalAndCountsEveryRecordLost) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    TempFolder folder;
    std::filesystem::permissions(folder.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ExpectNoJournal(folder / "journal.sqlite");
}

// The disk fills up: each record is tried, those that did not fit are
// counted, those that did are all there, and with room again it goes on.
// full: fills the disk, room: gives room again.
void FillTheDisk(const std::string& path, const std::function<void()>& full, const std::function<void()>& room,
                 bool diskFull) {
    CJournal journal;
    ASSERT_NE(journal.Open(path, T0).opening, CJournal::Opening::Failed);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(journal.Write(Record(T0 + i, 10300000, 1, i, "до")));
    full();
    const std::string big(3000, 'z');
    int written = 10;
    uint32_t failed = 0;
    for (int i = 10; i < 400; ++i) {
        if (journal.Write(Record(T0 + i, 10300000, 1, i, big))) ++written;
        else ++failed;
    }
    room();
    ASSERT_GT(failed, 0u) << "the disk was to fill up";
    EXPECT_EQ(journal.Lost().records, failed);
    EXPECT_EQ(journal.Lost().DiskFull(), diskFull) << journal.Lost().code;
    EXPECT_TRUE(journal.Write(Record(T0 + 500, 10300000, 1, 500, "после"))) << "room again, the journal goes on";
    journal.Close();
    EXPECT_EQ(QuickCheck(path), "ok");
    const std::vector<JournalEntry> all = All(path);
    EXPECT_EQ(all.size(), static_cast<size_t>(written) + 1);
    EXPECT_EQ(all.back().record.text, "после");
}

// A file size limit fails the writes as write errors, not as a full disk.
TEST(Journal, AFileSizeLimitIsCountedAndTheJournalStaysSoundAndGoesOn) {
    TempFolder folder;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    FillTheDisk(
        folder / "journal.sqlite",
        [&] {
            rlimit tight = old;
            tight.rlim_cur = 256 * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
        },
        [&] { ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0); }, false);
}

// A small file system of the test's own, where the test may mount one.
TEST(Journal, AFullDiskIsCountedAsFullAndTheJournalStaysSoundAndGoesOn) {
    TempFolder folder;
    const std::string disk = folder / "disk";
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs may be mounted here";
    const std::string ballast = disk + "/ballast";
    FillTheDisk(
        disk + "/journal.sqlite", [&] { WriteFile(ballast, std::string(640 * 1024, 'b')); },
        [&] { std::filesystem::remove(ballast); }, true);
    EXPECT_EQ(umount(disk.c_str()), 0);
}

}  // namespace
