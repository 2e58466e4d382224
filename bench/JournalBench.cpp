// journal_bench: what the journal costs and how fast it answers.
//
// 1. One record on the poll thread: the journal's write (one transaction,
//    synchronous=NORMAL as the station runs it by default, and FULL as with
//    Durable=1) against the log line's write() of the same record, in the same folder;
//    the index of texts' CPU a record, in steps of 500 and while records come
//    one by one at a burst's pace (the upkeep's batches, and a step at each
//    piece as before them).
// 2. A journal of N generated rows (10 million by default, five years of
//    records from eight panels): its size per record, the time to open it as
//    the station does (with its quick check), a query of one day's records,
//    the history's first page of that day, and one retention step.
//
// 3. The poll thread's write while the station's upkeep thread keeps the
//    journal (CStationJournal, as CStation::Take writes): a record every few
//    milliseconds from a thread of its own, each write timed, on the large
//    journal with nothing due, with a retention that cuts off its oldest
//    month, and with the index of texts taken away (made anew in steps); and
//    the write alone (CJournal::Write, no upkeep) beside them.
//
//   journal_bench [--rows N] [--dir FOLDER] [--upkeep-only | --per-record-only] [--journal FILE]
//                 (FOLDER: where the files go, /tmp by default; --upkeep-only: 3. alone; --per-record-only: 1. alone;
//                  FILE: the large journal, generated there when missing and kept for the next run)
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
#include <ctime>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalReader.h"
#include "journal/JournalTextIndex.h"
#include "journal/JournalUpkeep.h"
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
constexpr double TricklePaceMs[] = {11.6, 26.2};  // a burst on a pseudo-terminal (86 a second) and at 9600 baud
const char* const Texts[] = {"Пожар, зона 12", "Внимание, зона 3", "Неисправность шлейфа, зона 7", "Норма, зона 12",
                             "связь потеряна", "связь восстановлена", "Устройство 214: неисправность",
                             "Задымлённость 35 %, устройство 17"};

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The calling thread's CPU time so far.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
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

// The upkeep's CPU a record while records come one by one, paceMs apart, by a
// clock of the bench's own: its pieces as its thread takes them (batched), or,
// as before the batches, a step of the index at each piece, the next piece
// PauseMs on while it gave rows and IdleMs on when it gave none.
double TrickleCpuUs(const std::string& path, const std::vector<JournalRecord>& records, double paceMs, bool batched) {
    fs::remove(path);
    fs::remove(CJournalTextIndex::PathOf(path));
    CJournal journal;
    journal.Open(path, Start);
    CJournalUpkeep upkeep;
    CJournalTextIndex index;
    if (!batched)
        index.Open(path, journal.Identity());
    else
        upkeep.Piece(journal, {}, Start - CJournalUpkeep::IdleMs);  // the index opened, as once at the station's start
    const int64_t end = Start + static_cast<int64_t>(paceMs * records.size()) + CJournalUpkeep::NewRowsMs +
                        CJournalUpkeep::IdleMs;
    double cpuMs = 0;
    size_t written = 0;
    for (int64_t now = Start; now < end;) {
        for (; written < records.size() && written * paceMs <= static_cast<double>(now - Start); ++written)
            journal.Write(records[written]);
        const double cpu = ThreadCpuMs();
        const int done = batched ? upkeep.Piece(journal, {}, now) : index.Step(CJournalUpkeep::IndexRows);
        cpuMs += ThreadCpuMs() - cpu;
        now += done > 0 ? CJournalUpkeep::PauseMs : batched ? upkeep.IdleFor(now) : CJournalUpkeep::IdleMs;
    }
    CJournalTextIndex check;
    check.Open(path, journal.Identity());
    if (check.Step(1) != 0) std::printf("  the index lacks rows after the trickle\n");
    return cpuMs * 1000 / static_cast<double>(records.size());
}

void PerRecord(const std::string& dir) {
    std::printf("one record on the poll thread, %d records each, in %s:\n", Writes, dir.c_str());
    const std::tm local{};
    CLogFile log;
    if (!log.Open({dir + "/log.txt"})) {
        std::printf("  the log cannot be opened\n");
        return;
    }
    const Spread line = TimeWrites([&](int k) {
        const EventRow row = MakeEventRow(RecordAt(k), local);
        log.Write(LogLine(row, MessageText(row)));
    });
    log.Close();
    Spread journals[2];
    double indexUs[2] = {0, 0}, indexCpuUs[2] = {0, 0}, writeCpuUs[2] = {0, 0};
    Spread steps[2];
    double trickleUs[2][2] = {};  // by pace, as before and in batches
    for (int round = 0; round < 2; ++round)
        for (int durable = 1; durable >= 0; --durable) {
            const std::string path = dir + "/journal-" + std::to_string(round) + std::to_string(durable) + ".sqlite";
            CJournal journal;
            journal.Open(path, Start, durable == 1);
            journal.BeginRun({1, "/dev/null", "bench"}, Start);
            std::vector<JournalRecord> records;
            for (int k = 0; k < Writes; ++k) {
                const EventRecord r = RecordAt(k);
                records.push_back({Start + k, 10800, r.serial, r.type, r.index, r.value,
                                   MessageText(MakeEventRow(r, local))});
            }
            const double writeCpu = ThreadCpuMs();
            const Spread s = TimeWrites([&](int k) { journal.Write(records[static_cast<size_t>(k)]); });
            const double writeCpuMs = ThreadCpuMs() - writeCpu;
            // The upkeep thread's pieces over the same records, here on this thread: the index and its merging.
            CJournalTextIndex index;
            index.Open(path, journal.Identity());
            std::vector<double> ms;
            const double cpu = ThreadCpuMs();
            for (;;) {
                const Clock::time_point t = Clock::now();
                if (index.Step(CJournalUpkeep::IndexRows) <= 0) break;
                ms.push_back(Ms(t, Clock::now()));
            }
            const double cpuMs = ThreadCpuMs() - cpu;
            double total = 0;
            for (double m : ms) total += m;
            if (round == 1) {  // the first round warms the disk's cache
                journals[durable] = s;
                indexUs[durable] = total * 1000 / Writes;
                indexCpuUs[durable] = cpuMs * 1000 / Writes;
                writeCpuUs[durable] = writeCpuMs * 1000 / Writes;
                steps[durable] = SpreadOf(ms);
            }
            if (journal.Lost().records > 0)
                std::printf("  journal lost %llu records\n", (unsigned long long)journal.Lost().records);
            if (round == 1 && durable == 0)
                for (int pace = 0; pace < 2; ++pace)
                    for (int batched = 0; batched < 2; ++batched)
                        trickleUs[pace][batched] = TrickleCpuUs(dir + "/journal-trickle.sqlite", records,
                                                                TricklePaceMs[pace], batched == 1);
        }
    PrintSpread("log line, write()", line);
    PrintSpread("journal, synchronous=NORMAL (the default)", journals[0]);
    PrintSpread("journal, synchronous=FULL (Durable=1)", journals[1]);
    std::printf("  the index of texts, in its own file on the upkeep's thread (rows added, with FTS5's merging): %.1f us "
                "per record (NORMAL), %.1f us (FULL), of CPU %.1f us, %.1f us; a piece median %.2f ms, max %.2f ms\n",
                indexUs[0], indexUs[1], indexCpuUs[0], indexCpuUs[1], steps[0].median, steps[0].max);
    std::printf("  the write's CPU per record %.1f us (NORMAL), %.1f us (FULL); the write with the index's CPU %.2f times "
                "the write alone (NORMAL, median), %.2f (FULL), goal 1.2; against the write's own CPU %.2f, %.2f\n",
                writeCpuUs[0], writeCpuUs[1], (journals[0].median + indexCpuUs[0]) / journals[0].median,
                (journals[1].median + indexCpuUs[1]) / journals[1].median,
                (writeCpuUs[0] + indexCpuUs[0]) / writeCpuUs[0], (writeCpuUs[1] + indexCpuUs[1]) / writeCpuUs[1]);
    for (int pace = 0; pace < 2; ++pace)
        std::printf("  the upkeep's CPU while records come %.1f ms apart (%.0f a second): %.1f us a record in batches "
                    "(the write with it %.2f times the write alone), %.1f us with a step at each piece as before (%.2f)\n",
                    TricklePaceMs[pace], 1000 / TricklePaceMs[pace], trickleUs[pace][1],
                    (journals[0].median + trickleUs[pace][1]) / journals[0].median, trickleUs[pace][0],
                    (journals[0].median + trickleUs[pace][0]) / journals[0].median);
    std::printf("  against the log line, median: %.1f times (NORMAL), %.1f times (FULL); against the 10 ms pause before "
                "each exchange: %.1f%%, %.1f%%\n",
                journals[0].median / line.median, journals[1].median / line.median, journals[0].median / 100.0,
                journals[1].median / 100.0);
}

// The index of texts as the station's steps leave it, all rows in it, its pieces merged by FTS5 as they came.
bool GenerateIndex(const std::string& path) {
    {
        CJournal journal;
        CJournalTextIndex index;
        if (journal.Open(path, Start).opening == CJournal::Opening::Failed || !index.Open(path, journal.Identity()))
            return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(CJournalTextIndex::PathOf(path).c_str(), &db);
    const bool ok = sqlite3_exec(db,
                                 ("ATTACH '" + path + "' AS journal; BEGIN;"
                                  " INSERT INTO events_text(rowid, text) SELECT id, text FROM journal.events;"
                                  " UPDATE meta SET value = 0 WHERE name = 'below'; COMMIT")
                                     .c_str(),
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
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
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok && GenerateIndex(path);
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

// Generated at path unless one is there from an earlier run.
void LargeJournal(const std::string& path, int64_t rows) {
    const Clock::time_point g = Clock::now();
    if (fs::exists(path)) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        rows = QueryInt(db, "SELECT count(*) FROM events", 0);
        sqlite3_close(db);
        std::printf("a journal of %lld rows kept from an earlier run:\n", (long long)rows);
    } else if (!Generate(path, rows)) {
        std::printf("cannot generate a journal of %lld rows\n", (long long)rows);
        return;
    } else {
        std::printf("a journal of %lld rows over five years (%.0f a day), generated in %.1f s:\n", (long long)rows,
                    static_cast<double>(rows) * DayMs / SpanMs, Ms(g, Clock::now()) / 1000);
    }
    const double bytes = static_cast<double>(fs::file_size(path));
    std::printf("  size: %.0f MB, %.1f bytes per record\n", bytes / 1e6, bytes / static_cast<double>(rows));
    {
        sqlite3* db = nullptr;
        sqlite3_open(CJournalTextIndex::PathOf(path).c_str(), &db);
        const double index = static_cast<double>(
            QueryInt(db, "SELECT (SELECT sum(length(block)) FROM events_text_data) +"
                         " (SELECT sum(length(term) + 16) FROM events_text_idx)", 0));
        sqlite3_close(db);
        const double file = static_cast<double>(fs::file_size(CJournalTextIndex::PathOf(path)));
        std::printf("  the index of texts, in its own file: %.0f MB (its data %.1f bytes per record, the file %.1f)\n",
                    file / 1e6, index / static_cast<double>(rows), file / static_cast<double>(rows));
    }

    CJournal journal;
    const Clock::time_point o = Clock::now();
    const bool opened = journal.Open(path, Start + SpanMs).opening == CJournal::Opening::Opened;
    std::printf("  opening as the station does, with its quick check: %.0f ms%s\n", Ms(o, Clock::now()),
                opened ? "" : " (NOT opened as a sound journal)");
    // The index as the station's upkeep keeps it: rows an earlier run wrote given to it first.
    CJournalTextIndex index;
    const Clock::time_point u = Clock::now();
    int64_t added = 0;
    if (index.Open(path, journal.Identity()))
        for (int step; (step = index.Step(CJournalUpkeep::IndexRows)) > 0;) added += step;
    std::printf("  the index opened and brought up to date (%lld rows) in %.0f ms\n", (long long)added,
                Ms(u, Clock::now()));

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

    // A retention that cuts off the oldest day: the upkeep's pieces, old rows out of the journal (what a
    // record's write may wait for) and then out of the index in its own file, until they are all gone.
    std::vector<double> prunes, drops;
    std::vector<JournalRemoved> removed;
    for (int done = 1; done > 0;) {
        const Clock::time_point t = Clock::now();
        done = journal.Prune({SpanMs - DayMs, 0}, Start + SpanMs, CJournalUpkeep::PruneRows, &removed);
        const Clock::time_point p = Clock::now();
        index.Drop(removed);
        prunes.push_back(Ms(t, p));
        drops.push_back(Ms(p, Clock::now()));
    }
    const Spread pieces = SpreadOf(prunes), dropped = SpreadOf(drops);
    std::printf("  a retention that cuts off the oldest day: %zu pieces; out of the journal (the poll thread waits at "
                "most one): median %.2f ms, p99 %.2f ms, max %.2f ms; out of the index (its own lock): median %.2f ms, "
                "p99 %.2f ms, max %.2f ms\n",
                prunes.size(), pieces.median, pieces.p99, pieces.max, dropped.median, dropped.p99, dropped.max);
}

// A journal that held the index of texts inside, as the station kept it
// before it moved to a file of its own: opened (the index taken out), then
// the index made in its file in the upkeep's steps.
void Migration(const std::string& dir, int64_t rows) {
    const std::string path = dir + "/older.sqlite";
    if (!Generate(path, rows)) {
        std::printf("an older journal cannot be generated\n");
        return;
    }
    fs::remove(CJournalTextIndex::PathOf(path));
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE VIRTUAL TABLE events_text USING fts5("
                 " text, content='', detail=none, columnsize=0, tokenize='trigram');"
                 "INSERT INTO events_text(rowid, text) SELECT id, text FROM events;"
                 "INSERT INTO meta(name, value) VALUES('text_below', 0), ('text_top', (SELECT max(id) FROM events));",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    CJournal journal;
    const Clock::time_point o = Clock::now();
    journal.Open(path, Start + SpanMs);
    const double open = Ms(o, Clock::now());
    CJournalUpkeep upkeep;
    std::vector<double> ms;
    const Clock::time_point all = Clock::now();
    for (;;) {
        const Clock::time_point t = Clock::now();
        if (upkeep.Piece(journal, {}, Start + SpanMs) == 0) break;
        ms.push_back(Ms(t, Clock::now()));
    }
    const double total = Ms(all, Clock::now());
    std::sort(ms.begin(), ms.end());
    sqlite3_open(path.c_str(), &db);
    const int64_t kept = QueryInt(db, "SELECT count(*) FROM events", -1);
    sqlite3_close(db);
    std::printf("a journal of %lld rows with the index inside: opened in %.0f ms (the index taken out), %zu pieces of "
                "the upkeep making it in its own file (median %.2f ms, max %.2f ms, %.1f s of work in all), %lld rows "
                "kept\n",
                (long long)rows, open, ms.size(), ms.empty() ? 0 : ms[ms.size() / 2], ms.empty() ? 0 : ms.back(),
                total / 1000, (long long)kept);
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
    const Clock::time_point c = Clock::now();
    journal.Close();  // the upkeep's thread joined, a piece under way ended
    std::printf("    closed in %.1f ms\n", Ms(c, Clock::now()));
    return SpreadOf(us);
}

int64_t Rows(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const int64_t n = QueryInt(db, sql, -1);
    sqlite3_close(db);
    return n;
}

// The write alone, at the same pace on the same journal, with no upkeep: the floor.
Spread WritesAlone(const std::string& path) {
    CJournal journal;
    journal.Open(path, StationClock::Now().utcMs);
    journal.BeginRun({1, "/dev/null", "bench"}, StationClock::Now().utcMs);
    std::vector<double> us;
    const std::tm local{};
    const Clock::time_point end = Clock::now() + std::chrono::seconds(UpkeepSeconds);
    for (int k = 0; Clock::now() < end; ++k) {
        const EventRecord r = RecordAt(k);
        const std::string text = MessageText(MakeEventRow(r, local));
        const StationClock clock = StationClock::Now();
        const Clock::time_point t = Clock::now();
        journal.Write({clock.utcMs, clock.offsetS, r.serial, r.type, r.index, r.value, text});
        us.push_back(Ms(t, Clock::now()) * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(PaceMs));
    }
    return SpreadOf(us);
}

void Upkeep(const std::string& path) {
    std::printf("the poll thread's write (CStationJournal::Write) every %d ms for %d s while the station's upkeep "
                "thread keeps the journal:\n", PaceMs, UpkeepSeconds);
    const std::string indexPath = CJournalTextIndex::PathOf(path);
    const int64_t nowMs = StationClock::Now().utcMs;
    const int64_t oldest = Rows(path, "SELECT min(utc_ms) FROM events");
    const int keepDays = static_cast<int>((nowMs - oldest) / DayMs) - 30;
    struct Case {
        const char* what;
        int keepDays;
        bool dropIndex;
    } cases[] = {{"nothing due (no retention, every row in the index)", 0, false},
                 {"a retention that cuts off the oldest month", keepDays, false},
                 {"the index taken away: made anew in steps", 0, true}};
    PrintSpread("the write alone (CJournal::Write, no upkeep)", WritesAlone(path));
    for (const Case& c : cases) {
        if (c.dropIndex) fs::rename(indexPath, indexPath + ".kept");  // put back after, for the next run
        const int64_t before = Rows(path, "SELECT count(*) FROM events");
        bool opened = false;
        const Spread s = WritesWhileKept(path, c.keepDays, opened);
        const int64_t after = Rows(path, "SELECT count(*) FROM events");
        const int64_t below = Rows(indexPath, "SELECT value FROM meta WHERE name = 'below'");
        PrintSpread(c.what, s);
        std::printf("    %s; rows %lld -> %lld, rows not yet in the index below the newest: %lld\n",
                    opened ? "opened" : "NOT opened as a sound journal", (long long)before, (long long)after,
                    (long long)below);
        if (c.dropIndex) {
            for (const char* end : {"", "-wal", "-shm"}) fs::remove(indexPath + end);
            fs::rename(indexPath + ".kept", indexPath);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int64_t rows = 10000000;
    std::string dir = "/tmp";
    std::string large;
    bool upkeepOnly = false, perRecordOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--upkeep-only") upkeepOnly = true;
        else if (name == "--per-record-only") perRecordOnly = true;
        else if (name == "--rows" && i + 1 < argc) rows = std::strtoll(argv[++i], nullptr, 10);
        else if (name == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (name == "--journal" && i + 1 < argc) large = argv[++i];
    }
    const std::string folder = dir + "/p2b_journal_bench_" + std::to_string(getpid());
    fs::create_directories(folder);
    // The station's settings in a folder of the run's own.
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    QCoreApplication app(argc, argv);
    if (large.empty()) large = folder + "/large.sqlite";
    if (perRecordOnly) {
        PerRecord(folder);
    } else if (!upkeepOnly) {
        PerRecord(folder);
        Migration(folder, 200000);
        LargeJournal(large, rows);
    } else if (!fs::exists(large) && !Generate(large, rows)) {
        std::printf("cannot generate a journal of %lld rows\n", (long long)rows);
    }
    if (!perRecordOnly) Upkeep(large);
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}
