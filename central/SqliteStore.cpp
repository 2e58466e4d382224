/*
 * Keeps records and acknowledgements in an SQLite file over one connection, which Open sets up
 * together with the tables. The public methods hold the mutex while they use the connection, and
 * on an error return through Failed, which saves SQLite's message for Error. Commits go to the
 * write-ahead log, and Maintain copies them into the database file, so it has to be called from
 * time to time or the log keeps growing.
 */
#include "central/SqliteStore.h"

#include <sqlite3.h>

#include "journal/Sqlite.h"

namespace {
// A statement that meets another connection's lock waits up to 5 seconds before it fails, and our
// mutex stays held meanwhile.
constexpr int BusyMs = 5000;

// Add binds by position without naming columns, so it depends on the column order of records.
constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS records (station TEXT NOT NULL, journal TEXT NOT NULL, id BIGINT NOT NULL,"
    " run BIGINT NOT NULL, time TEXT NOT NULL, utc_ms BIGINT NOT NULL, serial BIGINT NOT NULL, type BIGINT NOT NULL,"
    " idx BIGINT NOT NULL, value BIGINT NOT NULL, text TEXT NOT NULL, received_ms BIGINT NOT NULL,"
    " PRIMARY KEY (station, journal, id));"
    "CREATE INDEX IF NOT EXISTS records_time ON records (utc_ms);"
    "CREATE TABLE IF NOT EXISTS acks (seq INTEGER PRIMARY KEY AUTOINCREMENT, at_ms BIGINT NOT NULL,"
    " station TEXT NOT NULL, serial BIGINT NOT NULL, element TEXT NOT NULL, number BIGINT NOT NULL,"
    " level TEXT NOT NULL, text TEXT NOT NULL, user_name TEXT NOT NULL);";

constexpr const char* RecordColumns =
    "SELECT station, journal, id, run, time, utc_ms, serial, type, idx, value, text, received_ms FROM records ";

// Result columns count from 0 in the order of RecordColumns, while bound parameters count from 1.
CentralRecord RecordOf(const CStatement& s)
{
    return {s.Text(0), s.Text(1), s.Int(2), s.Int(3), s.Text(4), s.Int(5),
            s.Int(6),  s.Int(7),  s.Int(8), s.Int(9), s.Text(10), s.Int(11)};
}
}  // namespace

CSqliteStore::~CSqliteStore()
{
    // Does nothing when db is null, as it is before Open.
    sqlite3_close(db);
}

// Has to run before the next call on db, since sqlite3_errmsg describes the latest one. It returns
// false so that callers can return it directly.
bool CSqliteStore::Failed()
{
    error = db != nullptr ? sqlite3_errmsg(db) : "no database";
    return false;
}

bool CSqliteStore::Open(const std::string& path)
{
    std::lock_guard<std::mutex> g(lock);
    // NOMUTEX switches off SQLite's own locking of the connection, so lock has to be held around
    // each use of db. A failed open usually leaves a handle too, from which Failed reads the
    // reason.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return Failed();
    sqlite3_busy_timeout(db, BusyMs);
    // NORMAL in WAL mode: a commit survives the program's end, killed or not; only the machine's loses it.
    // The checkpoint, which syncs the file, is Maintain's, not the commit's.
    if (Execute(db, "PRAGMA journal_mode=WAL") != SQLITE_OK || Execute(db, "PRAGMA synchronous=NORMAL") != SQLITE_OK ||
        Execute(db, "PRAGMA wal_autocheckpoint=0") != SQLITE_OK)
        return Failed();
    // Runs all the statements in the string; IF NOT EXISTS lets an existing file pass unchanged.
    if (sqlite3_exec(db, Schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Failed();
    return true;
}

bool CSqliteStore::Add(const std::vector<CentralRecord>& records)
{
    std::lock_guard<std::mutex> g(lock);
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // at the first insert.
    if (Execute(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return Failed();
    // Prepared once and used for every record. A record already stored is skipped, so a batch can
    // be added again whole.
    CStatement insert(db,
                      "INSERT INTO records VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
                      " ON CONFLICT DO NOTHING");
    for (const CentralRecord& r : records) {
        insert.Bind(1, r.station);
        insert.Bind(2, r.journal);
        insert.Bind(3, r.id);
        insert.Bind(4, r.run);
        insert.Bind(5, r.time);
        insert.Bind(6, r.utcMs);
        insert.Bind(7, r.serial);
        insert.Bind(8, r.type);
        insert.Bind(9, r.index);
        insert.Bind(10, r.value);
        insert.Bind(11, r.text);
        insert.Bind(12, r.receivedMs);
        if (insert.Step() != SQLITE_DONE) {
            // The message is saved before ROLLBACK, which would replace it.
            Failed();
            Execute(db, "ROLLBACK");
            return false;
        }
        // A statement that has been stepped takes no new values until it is reset.
        insert.Reset();
    }
    if (Execute(db, "COMMIT") != SQLITE_OK) {
        Failed();
        // A commit that fails as busy leaves the transaction open; without the rollback the next
        // BEGIN would fail.
        Execute(db, "ROLLBACK");
        return false;
    }
    return true;
}

bool CSqliteStore::ReadHighest(Highest& highest)
{
    std::lock_guard<std::mutex> g(lock);
    highest.clear();
    CStatement s(db, "SELECT station, journal, MAX(id) FROM records GROUP BY station, journal");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        highest[{s.Text(0), s.Text(1)}] = s.Int(2);
    // The loop ends on SQLITE_DONE when all rows were read. On an error highest may already hold
    // some of them.
    return rc == SQLITE_DONE || Failed();
}

// Binds all texts from ?1 on and then the numbers, so sql has to number its parameters in that
// order. For History the two texts are ?1 and ?2, and the four numbers ?3 to ?6.
bool CSqliteStore::Select(const char* sql, const std::vector<std::string>& texts, const std::vector<int64_t>& numbers,
                          std::vector<CentralRecord>& rows)
{
    std::lock_guard<std::mutex> g(lock);
    rows.clear();
    CStatement s(db, (std::string(RecordColumns) + sql).c_str());
    int at = 1;
    for (const std::string& t : texts)
        s.Bind(at++, t);
    for (const int64_t n : numbers)
        s.Bind(at++, n);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        rows.push_back(RecordOf(s));
    return rc == SQLITE_DONE || Failed();
}

bool CSqliteStore::History(const HistoryQuery& q, std::vector<CentralRecord>& rows)
{
    // A negative serial switches the serial filter off. instr looks for the text literally, and
    // SQLite takes a negative limit as no limit.
    return Select("WHERE (?1 = '' OR station = ?1) AND (?2 = '' OR instr(text, ?2) > 0) AND (?3 < 0 OR serial = ?3)"
                  " AND utc_ms BETWEEN ?4 AND ?5 ORDER BY utc_ms DESC, station DESC, journal DESC, id DESC LIMIT ?6",
                  {q.station, q.text}, {q.serial, q.fromMs, q.toMs, q.limit}, rows);
}

bool CSqliteStore::Records(const std::string& station, const std::string& journal, std::vector<CentralRecord>& rows)
{
    // Gives the whole journal in ascending id order, without a limit.
    return Select("WHERE station = ?1 AND journal = ?2 ORDER BY id", {station, journal}, {}, rows);
}

bool CSqliteStore::AddAck(const CentralAck& a)
{
    std::lock_guard<std::mutex> g(lock);
    CStatement s(db,
                 "INSERT INTO acks (at_ms, station, serial, element, number, level, text, user_name)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.Bind(1, a.atMs);
    s.Bind(2, a.station);
    s.Bind(3, a.serial);
    s.Bind(4, a.element);
    s.Bind(5, a.number);
    s.Bind(6, a.level);
    s.Bind(7, a.text);
    s.Bind(8, a.user);
    // A single insert is its own transaction, so BEGIN and COMMIT are not needed.
    return s.Step() == SQLITE_DONE || Failed();
}

bool CSqliteStore::Acks(const std::string& station, int64_t limit, std::vector<CentralAck>& rows)
{
    std::lock_guard<std::mutex> g(lock);
    rows.clear();
    // AUTOINCREMENT never gives a number twice, so descending seq is newest first even if the
    // clock went back.
    CStatement s(db,
                 "SELECT at_ms, station, serial, element, number, level, text, user_name FROM acks"
                 " WHERE ?1 = '' OR station = ?1 ORDER BY seq DESC LIMIT ?2");
    s.Bind(1, station);
    s.Bind(2, limit);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        rows.push_back({s.Int(0), s.Text(1), s.Int(2), s.Text(3), s.Int(4), s.Text(5), s.Text(6), s.Text(7)});
    return rc == SQLITE_DONE || Failed();
}

int64_t CSqliteStore::Count()
{
    std::lock_guard<std::mutex> g(lock);
    return QueryInt(db, "SELECT COUNT(*) FROM records", -1);
}

void CSqliteStore::Maintain()
{
    std::lock_guard<std::mutex> g(lock);
    // PASSIVE copies what it can without waiting for other readers or writers, and what remains is
    // left for the next call. The store's other methods wait on the mutex meanwhile.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

std::string CSqliteStore::Error() const
{
    std::lock_guard<std::mutex> g(lock);
    // Copied under the lock, since another thread's failure may replace the text.
    return error;
}
