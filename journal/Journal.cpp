/*
 * Keeps a station's events, acknowledgements and runs in one SQLite file. Opening first inspects
 * what lies at the path and renames a damaged or foreign file out of the way; then it creates or
 * upgrades the tables in a single transaction and prepares the two inserts that later writes
 * reuse. The public methods of the journal take the same mutex, and the helpers ending in Locked,
 * like OpenAt and CountLoss, expect it to be held already. A run begun with BeginRun stamps its id
 * on the rows written until it ends. Failed writes are counted rather than retried, and Prune
 * deletes old rows in bounded steps.
 */
#include "journal/Journal.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>


namespace {

// Runs at every opening, on new and existing journals alike, so each statement must do no harm
// when repeated. INSERT OR IGNORE is what keeps the identity: random() is evaluated again each
// time, but the row already there wins.
constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS runs("
    " id INTEGER PRIMARY KEY, started INTEGER NOT NULL, ended INTEGER,"
    " port INTEGER NOT NULL, device TEXT NOT NULL, version TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY, utc_ms INTEGER NOT NULL, offset_s INTEGER NOT NULL,"
    " serial INTEGER NOT NULL, type INTEGER NOT NULL, idx INTEGER NOT NULL, value INTEGER NOT NULL,"
    " text TEXT NOT NULL, run INTEGER NOT NULL);"
    // Time ranges, and one panel's time ranges; both end in the row id, so newest first is a walk.
    "CREATE INDEX IF NOT EXISTS events_time ON events(utc_ms);"
    "CREATE INDEX IF NOT EXISTS events_serial_time ON events(serial, utc_ms);"
    "CREATE TABLE IF NOT EXISTS acks("
    " id INTEGER PRIMARY KEY, utc_ms INTEGER NOT NULL, offset_s INTEGER NOT NULL, serial INTEGER NOT NULL,"
    " element TEXT NOT NULL, number INTEGER NOT NULL, level INTEGER NOT NULL, text TEXT NOT NULL,"
    " run INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'ack', user TEXT NOT NULL DEFAULT '',"
    " comment TEXT NOT NULL DEFAULT '', until_ms INTEGER NOT NULL DEFAULT 0);"
    // The journal's identity, drawn when it is made or first opened by a station that keeps one, never changed.
    "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value NOT NULL);"
    "INSERT OR IGNORE INTO meta(name, value) VALUES('identity', random());"
    // The index of texts a journal held inside before it moved to a file of its own.
    "DROP TRIGGER IF EXISTS events_text_out; DROP TABLE IF EXISTS events_text;"
    "DELETE FROM meta WHERE name IN ('text_below', 'text_top');";

// The columns the acknowledgements gained in schema 3, for a journal made before.
constexpr const char* AckColumns[][2] = {
    {"kind", "TEXT NOT NULL DEFAULT 'ack'"},
    {"user", "TEXT NOT NULL DEFAULT ''"},
    {"comment", "TEXT NOT NULL DEFAULT ''"},
    {"until_ms", "INTEGER NOT NULL DEFAULT 0"},
};

constexpr int BusyMs = 200;  // another station's write on the same file: never long

// What lies in the journal's place.
enum class Verdict { Missing, Ours, Damaged, Foreign, Unreadable };

// Failures that say nothing of the file's content.
bool NotAboutContent(int code)
{
    // Extended result codes carry the primary code in their low byte: SQLITE_BUSY_RECOVERY is 261,
    // and 261 & 0xFF is 5, SQLITE_BUSY.
    const int primary = code & 0xFF;
    return primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_READONLY ||
           primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM || primary == SQLITE_AUTH;
}

// The choice decides the file's fate in Open: Damaged gets it renamed and replaced by a new
// journal, Unreadable leaves it untouched and makes the opening fail. A code missing from
// NotAboutContent therefore moves a journal aside.
Verdict FromFailure(int code)
{
    return NotAboutContent(code) ? Verdict::Unreadable : Verdict::Damaged;
}

// Reads one integer from a query that must give a row; a query that ends without one is reported
// as SQLITE_CORRUPT, so that SQLITE_OK always means value was set.
int Single(sqlite3* db, const char* sql, int64_t& value)
{
    CStatement statement(db, sql);
    if (!statement.Valid())
        return sqlite3_errcode(db);
    const int step = statement.Step();
    if (step != SQLITE_ROW)
        return step == SQLITE_DONE ? SQLITE_CORRUPT : step;
    value = statement.Int(0);
    return SQLITE_OK;
}

Verdict InspectOpen(sqlite3* db, int& code)
{
    int64_t application = 0, tables = 0, version = 0;
    // The first query that fails ends the chain and leaves its code for the caller. These are also
    // the first reads of the file, so content that is no database shows up here.
    if ((code = Single(db, "PRAGMA application_id", application)) != SQLITE_OK ||
        (code = Single(db, "SELECT count(*) FROM sqlite_master", tables)) != SQLITE_OK ||
        (code = Single(db, "PRAGMA user_version", version)) != SQLITE_OK)
        return FromFailure(code);
    if (application == 0 && tables == 0)
        return Verdict::Missing;  // a file begun and left before its first table
    // Only a newer schema is refused. An older version passes, because OpenAt adds what it lacks
    // and then raises the number.
    if (application != CJournal::ApplicationId || version > CJournal::SchemaVersion)
        return Verdict::Foreign;
    CStatement check(db, "PRAGMA quick_check");
    const int step = check.Step();
    if (step != SQLITE_ROW)
        return FromFailure(code = step);
    // quick_check answers a sound database with the single row "ok"; other text, or a second row,
    // is a list of problems.
    if (check.Text(0) != "ok" || check.Step() != SQLITE_DONE)
        return Verdict::Damaged;
    // Preparing is enough to prove that the tables and columns exist; LIMIT 0 asks for no rows.
    // The acks table is left out since an older journal may lack some of its columns until
    // AddAckColumns has run.
    CStatement events(db, "SELECT id, utc_ms, offset_s, serial, type, idx, value, text, run FROM events LIMIT 0");
    CStatement runs(db, "SELECT id, started, ended, port, device, version FROM runs LIMIT 0");
    return events.Valid() && runs.Valid() ? Verdict::Ours : Verdict::Damaged;
}

Verdict Inspect(const std::string& path, int& code)
{
    // stat follows links, so a link to a regular file is inspected as that file. When the answer
    // comes from stat alone, code is left as the caller had it.
    struct stat node;
    if (stat(path.c_str(), &node) != 0)
        return errno == ENOENT ? Verdict::Missing : Verdict::Unreadable;
    if (!S_ISREG(node.st_mode))
        return Verdict::Foreign;
    if (node.st_size == 0)
        return Verdict::Missing;  // SQLite takes an empty file for a new database
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, inspecting never makes a file, even if this one vanishes after
    // the stat.
    code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // A reader opening the file at the same moment locks it for a while.
    if (code == SQLITE_OK)
        sqlite3_busy_timeout(db, BusyMs);
    const Verdict verdict = code == SQLITE_OK ? InspectOpen(db, code) : FromFailure(code);
    // Needed after a failed open too, since SQLite usually hands out a connection even then;
    // closing nullptr does nothing.
    sqlite3_close(db);
    return verdict;
}

// Inside the opening's transaction.
int AddAckColumns(sqlite3* db)
{
    // CREATE TABLE IF NOT EXISTS leaves an older acks table as it is, so each column is looked up
    // and added only when absent. SQLite accepts a NOT NULL column in ALTER TABLE only with a
    // non-null default, so every entry of AckColumns needs one.
    for (const auto& [name, type] : AckColumns) {
        CStatement has(db, "SELECT count(*) FROM pragma_table_info('acks') WHERE name = ?1");
        has.Bind(1, std::string(name));
        if (has.Step() != SQLITE_ROW)
            return sqlite3_errcode(db);
        if (has.Int(0) > 0)
            continue;
        const int code = Execute(db, ("ALTER TABLE acks ADD COLUMN " + std::string(name) + " " + type).c_str());
        if (code != SQLITE_OK)
            return code;
    }
    return SQLITE_OK;
}

std::string Stamp(int64_t utcMs)
{
    // Whole seconds in local time; two calls within one second give the same text, which SetAside
    // resolves with a number.
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames the file, with its write-ahead log, to a free name that says why and when.
bool SetAside(const std::string& path, const std::string& why, int64_t nowUtcMs, std::string& aside)
{
    std::error_code error;
    const std::string base = path + "." + why + "-" + Stamp(nowUtcMs);
    aside = base;
    // Both the name and its "-wal" companion must be free, or the second rename below could
    // overwrite an older log. The names tried are base, base-2, base-3 and so on.
    for (int n = 2; std::filesystem::exists(aside, error) || std::filesystem::exists(aside + "-wal", error); ++n)
        aside = base + "-" + std::to_string(n);
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        return false;
    // SQLite finds the log by the database's name. Left behind, it would be missing from the
    // renamed file, which may have commits only there, and would lie beside the new journal made
    // at path.
    if (std::filesystem::exists(path + "-wal", error))
        std::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
    // The shared-memory file is only an index into the log, and SQLite rebuilds it when needed.
    std::filesystem::remove(path + "-shm", error);
    return true;
}

}  // namespace

bool JournalIdentity(sqlite3* db, uint64_t& identity)
{
    CStatement select(db, "SELECT value FROM meta WHERE name = 'identity' AND typeof(value) = 'integer'");
    if (!select.Valid() || select.Step() != SQLITE_ROW)
        return false;
    // The stored number is signed; the cast keeps its 64 bits, so -1 becomes 18446744073709551615.
    identity = static_cast<uint64_t>(select.Int(0));
    return true;
}

CJournal::~CJournal()
{
    Close();
}

CJournal::OpenResult CJournal::Open(const std::string& place, int64_t nowUtcMs, bool durableWrites)
{
    std::lock_guard<std::mutex> g(lock);
    // The earlier journal is closed before the new place is looked at, so a failed opening leaves
    // none open. The loss count starts afresh as well.
    CloseLocked();
    durable = durableWrites;
    lost = {};
    OpenResult result;
    std::error_code error;
    // The error is ignored here: if the folder is still missing, OpenAt cannot create the file and
    // reports that.
    std::filesystem::create_directories(std::filesystem::path(place).parent_path(), error);
    const Verdict verdict = Inspect(place, result.code);
    if (verdict == Verdict::Unreadable)
        return result;
    if (verdict == Verdict::Damaged || verdict == Verdict::Foreign) {
        result.foreign = verdict == Verdict::Foreign;
        if (!SetAside(place, result.foreign ? "foreign" : "damaged", nowUtcMs, result.asidePath)) {
            result.code = SQLITE_CANTOPEN;
            return result;
        }
    }
    const OpenResult opened = OpenAt(place);
    if (opened.opening == Opening::Failed) {
        result.code = opened.code;
        return result;
    }
    // After a file was set aside, code may still hold what the inspection found.
    result.code = SQLITE_OK;
    result.opening = verdict == Verdict::Ours      ? Opening::Opened
                     : verdict == Verdict::Missing ? Opening::Created
                                                   : Opening::SetAside;
    return result;
}

bool CJournal::SetDurable(bool durableWrites)
{
    std::lock_guard<std::mutex> g(lock);
    durable = durableWrites;
    // With no journal open the wish is only remembered, and OpenAt applies it. In WAL mode FULL
    // syncs the log at each commit, while NORMAL may lose the latest commits in a power cut.
    return db == nullptr || Execute(db, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL") == SQLITE_OK;
}

bool CJournal::Durable() const
{
    constexpr int Full = 2;
    std::lock_guard<std::mutex> g(lock);
    return db != nullptr && QueryInt(db, "PRAGMA synchronous", 0) == Full;
}

CJournal::OpenResult CJournal::OpenAt(const std::string& place)
{
    OpenResult result;
    // Every later step runs only while code is still SQLITE_OK, so the first failure falls through
    // to the one cleanup near the end, which also closes a half-opened db.
    result.code = sqlite3_open_v2(place.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result.code == SQLITE_OK) {
        sqlite3_busy_timeout(db, BusyMs);
        CStatement mode(db, "PRAGMA journal_mode=WAL");
        const int step = mode.Step();
        result.code = step != SQLITE_ROW ? step : mode.Text(0) == "wal" ? SQLITE_OK : SQLITE_CANTOPEN;
    }
    // Must come before BEGIN, as SQLite does not change this setting inside a transaction.
    if (result.code == SQLITE_OK)
        result.code = Execute(db, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // IMMEDIATE takes the write lock at once, so two stations opening the same file cannot both
    // find a column missing and add it. The transaction stays open through AddAckColumns; on
    // failure, closing the connection rolls it back.
    if (result.code == SQLITE_OK)
        result.code = sqlite3_exec(db, ("BEGIN IMMEDIATE;" + std::string(Schema)).c_str(),
                                   nullptr, nullptr, nullptr);
    if (result.code == SQLITE_OK)
        result.code = AddAckColumns(db);
    // Both numbers live in the database header and commit together with the tables, so an
    // interrupted creation leaves no tables without the application id that Inspect looks for.
    if (result.code == SQLITE_OK)
        result.code = sqlite3_exec(db,
                                   ("PRAGMA application_id=" + std::to_string(ApplicationId) +
                                    ";PRAGMA user_version=" + std::to_string(SchemaVersion) + ";COMMIT;")
                                       .c_str(),
                                   nullptr, nullptr, nullptr);
    if (result.code == SQLITE_OK) {
        // Prepared only after the commit, when the columns named here are sure to exist.
        insert = CStatement(db,
                            "INSERT INTO events(utc_ms, offset_s, serial, type, idx, value, text, run)"
                            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        insertAck = CStatement(db,
                               "INSERT INTO acks(utc_ms, offset_s, serial, element, number, level, text, run,"
                               " kind, user, comment, until_ms)"
                               " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
        if (!insert.Valid() || !insertAck.Valid())
            result.code = sqlite3_errcode(db);
    }
    if (result.code == SQLITE_OK && !JournalIdentity(db, identity))
        result.code = SQLITE_CORRUPT;
    if (result.code != SQLITE_OK) {
        CloseLocked();
        return result;
    }
    checkpoints.Start(db, place);  // without it the writes fold the log in themselves
    path = place;
    result.opening = Opening::Opened;
    return result;
}

void CJournal::Close()
{
    std::lock_guard<std::mutex> g(lock);
    CloseLocked();
}

void CJournal::CloseLocked()
{
    // sqlite3_close refuses while prepared statements remain, so the kept inserts are let go
    // first, and the checkpoints stop while their connection still exists. A run still under way
    // gets no end time here; EndRun must come before for that.
    insert = CStatement();
    insertAck = CStatement();
    checkpoints.Stop();
    sqlite3_close(db);  // the last connection also folds the write-ahead log in
    db = nullptr;
    run = 0;
    identity = 0;
    path.clear();
}

bool CJournal::IsOpen() const
{
    std::lock_guard<std::mutex> g(lock);
    return db != nullptr;
}

std::string CJournal::Path() const
{
    std::lock_guard<std::mutex> g(lock);
    return path;
}

uint64_t CJournal::Identity() const
{
    std::lock_guard<std::mutex> g(lock);
    return identity;
}

CJournal::Losses CJournal::Lost() const
{
    std::lock_guard<std::mutex> g(lock);
    return lost;
}

bool CJournal::BeginRun(const JournalRun& info, int64_t nowUtcMs)
{
    std::lock_guard<std::mutex> g(lock);
    // Runs do not overlap: one still open ends at the moment the next begins. If the insert below
    // fails, run stays 0 and later rows belong to no run.
    EndRunLocked(nowUtcMs);
    if (db == nullptr)
        return false;
    CStatement begin(db, "INSERT INTO runs(started, port, device, version) VALUES(?1, ?2, ?3, ?4)");
    begin.Bind(1, nowUtcMs);
    begin.Bind(2, static_cast<int64_t>(info.port));
    begin.Bind(3, info.device);
    begin.Bind(4, info.version);
    if (begin.Step() != SQLITE_DONE)
        return false;
    run = sqlite3_last_insert_rowid(db);
    return true;
}

void CJournal::EndRun(int64_t nowUtcMs)
{
    std::lock_guard<std::mutex> g(lock);
    EndRunLocked(nowUtcMs);
}

void CJournal::EndRunLocked(int64_t nowUtcMs)
{
    if (db == nullptr || run == 0)
        return;
    CStatement end(db, "UPDATE runs SET ended = ?1 WHERE id = ?2");
    end.Bind(1, nowUtcMs);
    end.Bind(2, run);
    end.Step();
    // Cleared even when the update fails, so a second call does nothing.
    run = 0;
}

bool CJournal::Write(const JournalRecord& r)
{
    std::lock_guard<std::mutex> g(lock);
    if (db == nullptr) {
        // A record offered while no journal is open counts as lost too.
        CountLoss(SQLITE_CANTOPEN);
        return false;
    }
    insert.Bind(1, r.utcMs);
    insert.Bind(2, static_cast<int64_t>(r.offsetS));
    insert.Bind(3, static_cast<int64_t>(r.serial));
    insert.Bind(4, static_cast<int64_t>(r.type));
    insert.Bind(5, static_cast<int64_t>(r.index));
    insert.Bind(6, static_cast<int64_t>(r.value));
    insert.Bind(7, r.text);
    insert.Bind(8, run);
    return StepLocked(insert);
}

bool CJournal::Acknowledge(const JournalAcknowledgement& a)
{
    std::lock_guard<std::mutex> g(lock);
    if (db == nullptr) {
        CountLoss(SQLITE_CANTOPEN);
        return false;
    }
    insertAck.Bind(1, a.utcMs);
    insertAck.Bind(2, static_cast<int64_t>(a.offsetS));
    insertAck.Bind(3, static_cast<int64_t>(a.serial));
    insertAck.Bind(4, a.element);
    insertAck.Bind(5, static_cast<int64_t>(a.number));
    insertAck.Bind(6, static_cast<int64_t>(a.level));
    insertAck.Bind(7, a.text);
    insertAck.Bind(8, run);
    insertAck.Bind(9, a.kind);
    insertAck.Bind(10, a.user);
    insertAck.Bind(11, a.comment);
    insertAck.Bind(12, a.untilMs);
    return StepLocked(insertAck);
}

bool CJournal::StepLocked(CStatement& statement)
{
    const int step = statement.Step();
    // Read before Reset and under the lock, so that it is the code of this very step. The reset is
    // needed on both outcomes: SQLite refuses new bindings on a statement that has been stepped
    // and not reset.
    const int code = sqlite3_extended_errcode(db);
    statement.Reset();
    if (step == SQLITE_DONE)
        return true;
    CountLoss(code);
    return false;
}

void CJournal::CountLoss(int code)
{
    ++lost.records;
    lost.code = code;
}

bool CJournal::Losses::DiskFull() const
{
    // Looks at the latest loss only; a later failure of another kind hides a full disk.
    return (code & 0xFF) == SQLITE_FULL;
}

bool CJournal::Losses::Damaged() const
{
    return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
}

int CJournal::Prune(const JournalRetention& retention, int64_t nowUtcMs, int step,
                    std::vector<JournalRemoved>* gone)
{
    // Step bounds the work of one call: events by age and by size share it, and acknowledgements
    // have the same limit again. With step 100 and 30 events too old, up to 70 more may go for
    // size and up to 100 acknowledgements, so the result can reach 200.
    std::lock_guard<std::mutex> g(lock);
    if (gone != nullptr)
        gone->clear();
    if (db == nullptr)
        return 0;
    // The rows' ids and texts, for the index of texts to drop them.
    auto removeRows = [&](CStatement& remove) {
        // This step is SQLite's result code and hides the row limit of the same name. SQLite makes
        // all the deletions before it returns the first row, but the statement is complete only at
        // SQLITE_DONE.
        int rows = 0, step;
        while ((step = remove.Step()) == SQLITE_ROW) {
            ++rows;
            if (gone != nullptr)
                gone->push_back({remove.Int(0), remove.Text(1)});
        }
        return step == SQLITE_DONE ? rows : 0;
    };
    int removed = 0;
    if (retention.keepMs > 0) {
        // The event with the highest id is kept however old it is: SQLite numbers a new row one
        // above the highest present, so deleting that one would let its id be used again for
        // another event.
        CStatement old(db,
                       "DELETE FROM events WHERE id IN"
                       " (SELECT id FROM events WHERE utc_ms < ?1 AND id < (SELECT max(id) FROM events)"
                       " ORDER BY utc_ms LIMIT ?2) RETURNING id, text");
        old.Bind(1, nowUtcMs - retention.keepMs);
        old.Bind(2, static_cast<int64_t>(step));
        removed += removeRows(old);
    }
    // Pages freed by deleting are used again, so the rows' size is what counts.
    const int64_t used = QueryInt(db,
                                  "SELECT (page_count - freelist_count) * page_size"
                                  " FROM pragma_page_count, pragma_freelist_count, pragma_page_size",
                                  0);
    // With 1000 pages, 200 of them free, and 4096 bytes a page, used is 800 * 4096 = 3276800. A
    // limit of 0 or less switches this part off.
    if (retention.maxBytes > 0 && used > retention.maxBytes && removed < step) {
        CStatement oldest(db,
                          "DELETE FROM events WHERE id IN (SELECT id FROM events"
                          " WHERE id < (SELECT max(id) FROM events) ORDER BY utc_ms LIMIT ?1) RETURNING id, text");
        oldest.Bind(1, static_cast<int64_t>(step - removed));
        removed += removeRows(oldest);
    }
    // Acknowledgements go with the records of their time, and with the time limit when none is left.
    CStatement acks(db,
                    "DELETE FROM acks WHERE id IN (SELECT id FROM acks WHERE utc_ms <"
                    " max(?1, coalesce((SELECT min(utc_ms) FROM events), ?1)) ORDER BY utc_ms LIMIT ?2)");
    // With now 5000 and keepMs 1000 the limit is 4000; if the oldest event is from 4500,
    // acknowledgements before 4500 go, and with no events those before 4000. Without a time limit
    // the lowest integer stands in, so an empty events table removes none.
    acks.Bind(1, retention.keepMs > 0 ? nowUtcMs - retention.keepMs : std::numeric_limits<int64_t>::min());
    acks.Bind(2, static_cast<int64_t>(step));
    if (acks.Step() == SQLITE_DONE)
        removed += sqlite3_changes(db);
    // Runs go only when they have ended, are older than the run of the oldest event and have no
    // acknowledgement left. With no events the subquery is NULL and no run matches. Removed runs
    // are not counted in the result.
    if (removed > 0)
        Execute(db,
                "DELETE FROM runs WHERE ended IS NOT NULL AND id <"
                " (SELECT run FROM events ORDER BY utc_ms, id LIMIT 1)"
                " AND NOT EXISTS (SELECT 1 FROM acks WHERE acks.run = runs.id)");
    return removed;
}
