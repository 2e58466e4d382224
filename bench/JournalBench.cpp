// journal_bench: what the journal costs and how fast it answers.
//
// 1. One record on the poll thread: the journal's write (one transaction,
//    synchronous=NORMAL as the station runs it by default, and FULL as with
//    Durable=1) against the log line's write() of the same record, in the same folder.
// 2. A journal of N generated rows (10 million by default, five years of
//    records from eight panels): its size per record, the time to open it as
//    the station does (with its quick check), a query of one day's records,
//    the history's first page of that day, and one retention step.
//
// 3. The poll thread's write while the station's own timer keeps the journal
//    (CStationJournal, as CStation::Take writes): a record every few
//    milliseconds from a thread of its own, each write timed, on the large
//    journal with nothing due, with a retention that cuts off its oldest
//    month, and with the index of texts taken away as in a journal made before
//    it; the upkeep's own steps beside.
//
//   journal_bench [--rows N] [--dir FOLDER] [--upkeep-only]
//                 (FOLDER: where the files go, /tmp by default; --upkeep-only: 3. alone)
#include <QCoreApplication>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalReader.h"
#include "journal/Sqlite.h"
#include "station/EventRow.h"
#include "ui/history/HistoryModel.h"
#include "station/LogFile.h"
#include "station/StationJournal.h"
#include "station/StoredSettings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t DayMs = 86400000;
constexpr int64_t Start = 1609459200000;  // 2021-01-01 UTC
constexpr int64_t SpanMs = 5 * 365 * DayMs;
constexpr double QueryGoalMs = 50;
constexpr int Writes = 2000;
const char* const Texts[] = {"Пожар, зона 12", "Внимание, зона 3", "Неисправность шлейфа, зона 7", "Норма, зона 12",
                             "связь потеряна", "связь восстановлена", "Устройство 214: неисправность",
                             "Задымлённость 35 %, устройство 17"};

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Spread {
    double median, p99, max;
};

Spread SpreadOf(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

// The generated rows' texts: a record's words and its element's number; one row in RareEvery holds the rare text.
constexpr int64_t RareEvery = 100000;
constexpr const char* RareText = "Обрыв линии связи с прибором 10300007";

std::string TextAt(int64_t k) {
    return k % RareEvery == RareEvery / 2 ? RareText : Texts[k % 8] + std::string(" ") + std::to_string(k % 768);
}

EventRecord RecordAt(int k) {
    return {10300000u + static_cast<uint32_t>(k % 8), 1, static_cast<uint32_t>(k % 255 + 1), 0x81};
}

void PrintSpread(const char* what, const Spread& s) {
    std::printf("  %-44s median %8.1f us   p99 %8.1f us   max %8.1f us\n", what, s.median, s.p99, s.max);
}

// Each record's write, timed one by one, as the poll thread makes it.
template <class Write>
Spread TimeWrites(Write write) {
    std::vector<double> us;
    for (int k = 0; k < Writes; ++k) {
        const Clock::time_point t = Clock::now();
        write(k);
        us.push_back(Ms(t, Clock::now()) * 1000);
    }
    return SpreadOf(us);
}

void PerRecord(const std::string& dir) {
    std::printf("one record on the poll thread, %d records each, in %s:\n", Writes, dir.c_str());
    const std::tm local{};
    CLogFile log;
    if (!log.Open({dir + "/log.txt"})) {
        std::printf("  the log cannot be opened\n");
        return;
    }
    const Spread line = TimeWrites([&](int k) { log.Write(LogLine(MakeEventRow(RecordAt(k), local))); });
    log.Close();
    Spread journals[2];
    double indexUs[2] = {0, 0};
    Spread steps[2];
    for (int round = 0; round < 2; ++round)
        for (int durable = 1; durable >= 0; --durable) {
            const std::string path = dir + "/journal-" + std::to_string(round) + std::to_string(durable) + ".sqlite";
            CJournal journal;
            journal.Open(path, Start, durable == 1);
            journal.BeginRun({1, "/dev/null", "bench"}, Start);
            const Spread s = TimeWrites([&](int k) {
                const EventRow row = MakeEventRow(RecordAt(k), local);
                const EventRecord r = RecordAt(k);
                journal.Write({Start + k, 10800, r.serial, r.type, r.index, r.value, MessageText(row)});
            });
            // The upkeep's pieces of the window's timer over the same records: the index and its merging.
            std::vector<double> ms;
            for (;;) {
                const Clock::time_point t = Clock::now();
                if (journal.Upkeep({}, Start) == 0) break;
                ms.push_back(Ms(t, Clock::now()));
            }
            double total = 0;
            for (double m : ms) total += m;
            if (round == 1) {  // the first round warms the disk's cache
                journals[durable] = s;
                indexUs[durable] = total * 1000 / Writes;
                steps[durable] = SpreadOf(ms);
            }
            if (journal.Lost().records > 0)
                std::printf("  journal lost %llu records\n", (unsigned long long)journal.Lost().records);
        }
    PrintSpread("log line, write()", line);
    PrintSpread("journal, synchronous=NORMAL (the default)", journals[0]);
    PrintSpread("journal, synchronous=FULL (Durable=1)", journals[1]);
    std::printf("  the index of texts, in the upkeep's pieces off the poll thread (rows added, with FTS5's merging): %.1f us "
                "per record (NORMAL), %.1f us (FULL); a piece median %.2f ms, max %.2f ms; the write with it %.2f times "
                "the write alone (NORMAL), %.2f (FULL), goal 1.2\n",
                indexUs[0], indexUs[1], steps[0].median, steps[0].max,
                (journals[0].median + indexUs[0]) / journals[0].median,
                (journals[1].median + indexUs[1]) / journals[1].median);
    std::printf("  against the log line, median: %.1f times (NORMAL), %.1f times (FULL); against the 10 ms pause before "
                "each exchange: %.1f%%, %.1f%%\n",
                journals[0].median / line.median, journals[1].median / line.median, journals[0].median / 100.0,
                journals[1].median / 100.0);
}

// Rows in one transaction, with the station's schema and indexes.
bool Generate(const std::string& path, int64_t rows) {
    {
        CJournal journal;
        if (journal.Open(path, Start).opening == CJournal::Opening::Failed) return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO events(utc_ms, offset_s, serial, type, idx, value, text, run)"
                       " VALUES(?1, 10800, ?2, ?3, ?4, ?5, ?6, 1)",
                       -1, &insert, nullptr);
    for (int64_t k = 0; k < rows; ++k) {
        sqlite3_bind_int64(insert, 1, Start + k * SpanMs / rows);
        sqlite3_bind_int64(insert, 2, 10300000 + k % 8);
        sqlite3_bind_int64(insert, 3, k % 10);
        sqlite3_bind_int64(insert, 4, k % 768);
        sqlite3_bind_int64(insert, 5, k % 256);
        const std::string text = TextAt(k);
        sqlite3_bind_text(insert, 6, text.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) return false;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The index of texts as the station's steps leave it, all rows in it, its pieces merged by FTS5 as they came.
    if (sqlite3_exec(db,
                     "INSERT INTO events_text(rowid, text) SELECT id, text FROM events;"
                     " UPDATE meta SET value = (SELECT max(id) FROM events) WHERE name = 'text_top'",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The best of five runs, and the first (with a cold cache of the reader's own).
template <class Query>
void TimeQuery(const char* what, Query query) {
    std::vector<double> ms;
    size_t rows = 0;
    for (int i = 0; i < 5; ++i) {
        const Clock::time_point t = Clock::now();
        rows = query();
        ms.push_back(Ms(t, Clock::now()));
    }
    std::printf("  %-52s %6zu rows: first %7.2f ms, best %7.2f ms   goal %.0f ms\n", what, rows, ms.front(),
                *std::min_element(ms.begin(), ms.end()), QueryGoalMs);
}

void LargeJournal(const std::string& dir, int64_t rows) {
    const std::string path = dir + "/large.sqlite";
    std::printf("a journal of %lld rows over five years (%.0f a day):\n", (long long)rows,
                static_cast<double>(rows) * DayMs / SpanMs);
    const Clock::time_point g = Clock::now();
    if (!Generate(path, rows)) {
        std::printf("  cannot generate it\n");
        return;
    }
    std::printf("  generated in %.1f s\n", Ms(g, Clock::now()) / 1000);
    const double bytes = static_cast<double>(fs::file_size(path));
    std::printf("  size: %.0f MB, %.1f bytes per record\n", bytes / 1e6, bytes / static_cast<double>(rows));
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        const double index = static_cast<double>(
            QueryInt(db, "SELECT (SELECT sum(length(block)) FROM events_text_data) +"
                         " (SELECT sum(length(term) + 16) FROM events_text_idx)", 0));
        sqlite3_close(db);
        std::printf("  of which the index of texts: %.0f MB, %.1f bytes per record\n", index / 1e6,
                    index / static_cast<double>(rows));
    }

    CJournal journal;
    const Clock::time_point o = Clock::now();
    const bool opened = journal.Open(path, Start + SpanMs).opening == CJournal::Opening::Opened;
    std::printf("  opening as the station does, with its quick check: %.0f ms%s\n", Ms(o, Clock::now()),
                opened ? "" : " (NOT opened as a sound journal)");

    CJournalReader reader;
    reader.Open(path);
    JournalFilter day;
    day.sinceMs = Start + SpanMs / 2;
    day.untilMs = day.sinceMs + DayMs;
    std::vector<JournalEntry> out;
    TimeQuery("one day, every record (as p2b-journal reads it)", [&] {
        reader.Since(day, 0, 1 << 30, out);
        return out.size();
    });
    TimeQuery("one day, the history's first page (newest first)", [&] {
        reader.Page(day, std::nullopt, 500, out);
        return out.size();
    });
    JournalFilter narrow = day;
    narrow.serial = 10300000;
    narrow.text = "ПОЖАР";
    TimeQuery("one day, one panel, text \"пожар\"", [&] {
        reader.Since(narrow, 0, 1 << 30, out);
        return out.size();
    });
    JournalFilter text;
    text.text = "задымлённость";
    TimeQuery("all five years, text only, the history's first page", [&] {
        reader.Page(text, std::nullopt, 500, out);
        return out.size();
    });
    text.text = "нет такого текста";
    TimeQuery("all five years, a text no row holds (the worst)", [&] {
        reader.Page(text, std::nullopt, 500, out);
        return out.size();
    });
    text.text = "ОБРЫВ ЛИНИИ";
    TimeQuery("all five years, a rare text (one row in 100,000)", [&] {
        reader.Page(text, std::nullopt, 500, out);
        return out.size();
    });
    text.text = "нет такого текста";
    reader.LimitWork(CHistoryModel::PageWork);
    TimeQuery("a text no row holds, with the history's limit of work", [&] {
        reader.Page(text, std::nullopt, 500, out);
        return out.size();
    });
    std::printf("    (%s)\n", reader.GaveUp() ? "gave up" : "went to the end");
    text.text = "ый";
    TimeQuery("two letters, too few for the index: every row read (gives up)", [&] {
        reader.Page(text, std::nullopt, 500, out);
        return out.size();
    });
    std::printf("    (%s)\n", reader.GaveUp() ? "gave up" : "went to the end");
    reader.LimitWork(0);

    // A retention that cuts off the oldest day: the upkeep's pieces of the window's timer, old rows leaving the
    // index too, until they are all gone.
    std::vector<double> ms;
    for (int done = 1; done > 0;) {
        const Clock::time_point t = Clock::now();
        done = journal.Upkeep({SpanMs - DayMs, 0}, Start + SpanMs);
        ms.push_back(Ms(t, Clock::now()));
    }
    const Spread pieces = SpreadOf(ms);
    std::printf("  a retention that cuts off the oldest day: %zu pieces of the upkeep (the poll thread waits at most one): "
                "median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                ms.size(), pieces.median, pieces.p99, pieces.max);
}

// A journal of before the index of texts, opened by the station: its rows
// are given to the index in the steps of the window's timer.
void Migration(const std::string& dir, int64_t rows) {
    const std::string path = dir + "/older.sqlite";
    if (!Generate(path, rows)) {
        std::printf("an older journal cannot be generated\n");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "DROP TABLE events_text; DROP TRIGGER events_text_out;"
                 " DELETE FROM meta WHERE name IN ('text_below', 'text_top')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    CJournal journal;
    const Clock::time_point o = Clock::now();
    journal.Open(path, Start + SpanMs);
    const double open = Ms(o, Clock::now());
    std::vector<double> ms;
    const Clock::time_point all = Clock::now();
    for (;;) {
        const Clock::time_point t = Clock::now();
        if (journal.Upkeep({}, Start + SpanMs) == 0) break;
        ms.push_back(Ms(t, Clock::now()));
    }
    const double total = Ms(all, Clock::now());
    std::sort(ms.begin(), ms.end());
    sqlite3_open(path.c_str(), &db);
    const int64_t kept = QueryInt(db, "SELECT count(*) FROM events", -1);
    sqlite3_close(db);
    std::printf("a journal of %lld rows made before the index of texts: opened in %.0f ms, %zu pieces of the upkeep "
                "(rows added, with FTS5's merging; median %.2f ms, max %.2f ms, %.1f s of work in all), %lld rows kept\n",
                (long long)rows, open, ms.size(), ms[ms.size() / 2], ms.back(), total / 1000, (long long)kept);
}

// Records written from a thread of their own, one every PaceMs, each write
// timed, while the station's journal runs its timer on this thread.
constexpr int PaceMs = 4;
constexpr int UpkeepSeconds = 30;

Spread WritesWhileKept(const std::string& path, int keepDays, bool& opened) {
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
        store.setValue("Journal/KeepDays", keepDays);
        store.sync();
    }
    CStationJournal journal;
    journal.Open(path);
    while (!journal.HasOpened()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    opened = journal.Notice().isEmpty();
    journal.BeginRun(1);
    std::vector<double> us;
    std::atomic<bool> done{false};
    std::thread poll([&] {
        const std::tm local{};
        for (int k = 0; !done; ++k) {
            const EventRecord r = RecordAt(k);
            const std::string text = MessageText(MakeEventRow(r, local));
            const StationClock clock = StationClock::Now();
            const Clock::time_point t = Clock::now();
            journal.Write(r, text, clock);
            us.push_back(Ms(t, Clock::now()) * 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(PaceMs));
        }
    });
    QTimer::singleShot(UpkeepSeconds * 1000, [&] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    done = true;
    poll.join();
    journal.Close();
    return SpreadOf(us);
}

int64_t Rows(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const int64_t n = QueryInt(db, sql, -1);
    sqlite3_close(db);
    return n;
}

void Upkeep(const std::string& path) {
    std::printf("the poll thread's write (CStationJournal::Write) every %d ms for %d s while the station's timer keeps "
                "the journal:\n", PaceMs, UpkeepSeconds);
    const int64_t nowMs = StationClock::Now().utcMs;
    const int64_t oldest = Rows(path, "SELECT min(utc_ms) FROM events");
    const int keepDays = static_cast<int>((nowMs - oldest) / DayMs) - 30;
    struct Case {
        const char* what;
        int keepDays;
        bool dropIndex;
    } cases[] = {{"nothing due (no retention, every row in the index)", 0, false},
                 {"a retention that cuts off the oldest month", keepDays, false},
                 {"the index taken away: the rows join it again in steps", 0, true}};
    for (const Case& c : cases) {
        if (c.dropIndex) {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db,
                         "DROP TABLE events_text; DROP TRIGGER events_text_out;"
                         " DELETE FROM meta WHERE name IN ('text_below', 'text_top')",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        const int64_t before = Rows(path, "SELECT count(*) FROM events");
        const int64_t below = Rows(path, "SELECT coalesce((SELECT value FROM meta WHERE name = 'text_below'), -1)");
        bool opened = false;
        const Spread s = WritesWhileKept(path, c.keepDays, opened);
        const int64_t after = Rows(path, "SELECT count(*) FROM events");
        const int64_t belowAfter = Rows(path, "SELECT value FROM meta WHERE name = 'text_below'");
        PrintSpread(c.what, s);
        std::printf("    %s; rows %lld -> %lld", opened ? "opened" : "NOT opened as a sound journal", (long long)before,
                    (long long)after);
        if (c.dropIndex) std::printf(", older rows not yet in the index: %lld", (long long)belowAfter);
        else if (below >= 0 && belowAfter != below) std::printf(", older rows not in the index: %lld", (long long)belowAfter);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int64_t rows = 10000000;
    std::string dir = "/tmp";
    bool upkeepOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--upkeep-only") upkeepOnly = true;
        else if (name == "--rows" && i + 1 < argc) rows = std::strtoll(argv[++i], nullptr, 10);
        else if (name == "--dir" && i + 1 < argc) dir = argv[++i];
    }
    const std::string folder = dir + "/p2b_journal_bench_" + std::to_string(getpid());
    fs::create_directories(folder);
    // The station's settings in a folder of the run's own.
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    QCoreApplication app(argc, argv);
    if (!upkeepOnly) {
        PerRecord(folder);
        Migration(folder, 200000);
        LargeJournal(folder, rows);
    } else if (!Generate(folder + "/large.sqlite", rows)) {
        std::printf("cannot generate a journal of %lld rows\n", (long long)rows);
    }
    Upkeep(folder + "/large.sqlite");
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}
