/*
 * Keeps records and acknowledgements in PostgreSQL over a single libpq connection. Open stores the
 * connection string and creates the tables; later calls reuse the string to reconnect. The public
 * methods lock the mutex, directly or through SelectRecords, and send their SQL through Run, which
 * copies the answer into strings. Connected and Run expect the lock to be held already, and the
 * mutex is not recursive, so one locking method must not call another.
 */
#include "central/PgStore.h"

#include <cstdlib>
#include <libpq-fe.h>

namespace {
constexpr size_t RowsPerInsert = 500;  // 12 values each: well below the protocol's 65535
// Has to match both the columns of records and the list of values in Add. A full insert binds 500
// * 12 = 6000 parameters.
constexpr int RecordFields = 12;

// Add inserts without naming columns, so the column order of records here is the order in which it
// must bind its values.
constexpr const char* Schema =
    "SET client_min_messages = warning;"
    "CREATE TABLE IF NOT EXISTS records (station TEXT NOT NULL, journal TEXT NOT NULL, id BIGINT NOT NULL,"
    " run BIGINT NOT NULL, time TEXT NOT NULL, utc_ms BIGINT NOT NULL, serial BIGINT NOT NULL, type BIGINT NOT NULL,"
    " idx BIGINT NOT NULL, value BIGINT NOT NULL, text TEXT NOT NULL, received_ms BIGINT NOT NULL,"
    " PRIMARY KEY (station, journal, id));"
    "CREATE INDEX IF NOT EXISTS records_time ON records (utc_ms);"
    "CREATE TABLE IF NOT EXISTS acks (seq BIGSERIAL PRIMARY KEY, at_ms BIGINT NOT NULL,"
    " station TEXT NOT NULL, serial BIGINT NOT NULL, element TEXT NOT NULL, number BIGINT NOT NULL,"
    " level TEXT NOT NULL, text TEXT NOT NULL, user_name TEXT NOT NULL);";

// SelectRecords reads these columns by position, and appends its condition after the trailing
// space.
constexpr const char* RecordColumns =
    "SELECT station, journal, id, run, time, utc_ms, serial, type, idx, value, text, received_ms FROM records ";

int64_t Number(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}
}  // namespace

CPgStore::~CPgStore()
{
    // PQfinish accepts null, which is what db holds when no connection was ever tried.
    PQfinish(db);
}

// Connects at the first call and later resets a broken connection in place. PQstatus tells only
// what libpq has last noticed, so a link that has just died still passes here; the query then
// fails, and the next call reconnects.
bool CPgStore::Connected()
{
    if (db != nullptr && PQstatus(db) == CONNECTION_OK)
        return true;
    // PQconnectdb returns an object for a failed connection too, so later tries go through PQreset
    // with the same settings.
    if (db != nullptr)
        PQreset(db);
    else
        db = PQconnectdb(connection.c_str());
    if (PQstatus(db) == CONNECTION_OK)
        return true;
    error = PQerrorMessage(db);
    return false;
}

bool CPgStore::Run(const char* sql, const std::vector<std::string>& values, std::vector<std::vector<std::string>>* rows)
{
    if (!Connected())
        return false;
    // These pointers refer to the strings in values, which outlive the query.
    std::vector<const char*> params;
    params.reserve(values.size());
    for (const std::string& v : values)
        params.push_back(v.c_str());
    // PQexec accepts several statements in one string, which Schema needs; PQexecParams accepts
    // just one. With null for the types the server infers them, and the final 0 asks for text
    // results.
    PGresult* result = values.empty() ? PQexec(db, sql)
                                      : PQexecParams(db, sql, static_cast<int>(params.size()), nullptr, params.data(),
                                                     nullptr, nullptr, 0);
    // A null result, which libpq gives when it could not send the query, reads as a fatal error
    // and so takes the failure path.
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        error = PQresultErrorMessage(result);
    if (ok && rows != nullptr) {
        rows->clear();
        const int n = PQntuples(result), fields = PQnfields(result);
        for (int r = 0; r < n; ++r) {
            std::vector<std::string>& row = rows->emplace_back();
            for (int f = 0; f < fields; ++f)
                row.emplace_back(PQgetvalue(result, r, f), static_cast<size_t>(PQgetlength(result, r, f)));
        }
    }
    // Reached on success and failure alike. The rows and the error text were copied before it,
    // since both belong to result.
    PQclear(result);
    return ok;
}

bool CPgStore::Open(const std::string& where)
{
    std::lock_guard<std::mutex> g(lock);
    connection = where;
    return Connected() && Run(Schema, {}, nullptr);
}

// One transaction covers the whole list, so either all of it is kept or none. 1200 records go out
// as inserts of 500, 500 and 200 rows.
bool CPgStore::Add(const std::vector<CentralRecord>& records)
{
    std::lock_guard<std::mutex> g(lock);
    if (!Run("BEGIN", {}, nullptr))
        return false;
    for (size_t begin = 0; begin < records.size(); begin += RowsPerInsert) {
        const size_t end = std::min(records.size(), begin + RowsPerInsert);
        std::string sql = "INSERT INTO records VALUES ";
        std::vector<std::string> values;
        values.reserve((end - begin) * RecordFields);
        for (size_t i = begin; i < end; ++i) {
            const CentralRecord& r = records[i];
            // Numbering goes on from the values already gathered: at is 0 for the first row, which
            // gets $1 to $12, and 12 for the second, which gets $13 to $24.
            const size_t at = values.size();
            sql += i == begin ? "(" : ",(";
            for (int f = 1; f <= RecordFields; ++f)
                sql += "$" + std::to_string(at + static_cast<size_t>(f)) + (f < RecordFields ? "," : ")");
            for (const std::string& v :
                 {r.station, r.journal, std::to_string(r.id), std::to_string(r.run), r.time, std::to_string(r.utcMs),
                  std::to_string(r.serial), std::to_string(r.type), std::to_string(r.index), std::to_string(r.value),
                  r.text, std::to_string(r.receivedMs)})
                values.push_back(v);
        }
        // A row whose station, journal and id are already stored is skipped instead of failing the
        // batch, so a batch can be sent again whole.
        sql += " ON CONFLICT DO NOTHING";
        if (!Run(sql.c_str(), values, nullptr)) {
            // The rollback goes through Run too and may overwrite error, so the reason of the
            // failed insert is saved and put back.
            const std::string why = error;
            Run("ROLLBACK", {}, nullptr);
            error = why;
            return false;
        }
    }
    if (Run("COMMIT", {}, nullptr))
        return true;
    // When the link breaks here the commit may still have succeeded. Adding the same batch again
    // does no harm, as its rows are then skipped.
    const std::string why = error;
    Run("ROLLBACK", {}, nullptr);
    error = why;
    return false;
}

bool CPgStore::ReadHighest(Highest& highest)
{
    std::lock_guard<std::mutex> g(lock);
    // Cleared before the query, so a failure leaves the map empty.
    highest.clear();
    std::vector<std::vector<std::string>> rows;
    if (!Run("SELECT station, journal, MAX(id) FROM records GROUP BY station, journal", {}, &rows))
        return false;
    for (const std::vector<std::string>& row : rows)
        highest[{row[0], row[1]}] = Number(row[2]);
    return true;
}

// Takes the tail of a query, from WHERE on, and puts RecordColumns before it. It locks by itself,
// so History and Records must not.
bool CPgStore::SelectRecords(const char* sql, const std::vector<std::string>& values, std::vector<CentralRecord>& rows)
{
    std::lock_guard<std::mutex> g(lock);
    rows.clear();
    std::vector<std::vector<std::string>> found;
    if (!Run((std::string(RecordColumns) + sql).c_str(), values, &found))
        return false;
    for (const std::vector<std::string>& f : found)
        rows.push_back({f[0], f[1], Number(f[2]), Number(f[3]), f[4], Number(f[5]), Number(f[6]), Number(f[7]),
                        Number(f[8]), Number(f[9]), f[10], Number(f[11])});
    return true;
}

bool CPgStore::History(const HistoryQuery& q, std::vector<CentralRecord>& rows)
{
    // A negative serial switches the serial filter off, and both ends of the time range are
    // included. strpos looks for the text literally, so % and _ are ordinary characters. The keys
    // after utc_ms give records of the same millisecond a fixed order.
    return SelectRecords("WHERE ($1 = '' OR station = $1) AND ($2 = '' OR strpos(text, $2) > 0)"
                         " AND ($3::bigint < 0 OR serial = $3::bigint) AND utc_ms BETWEEN $4::bigint AND $5::bigint"
                         " ORDER BY utc_ms DESC, station DESC, journal DESC, id DESC LIMIT $6::bigint",
                         {q.station, q.text, std::to_string(q.serial), std::to_string(q.fromMs), std::to_string(q.toMs),
                          std::to_string(q.limit)},
                         rows);
}

bool CPgStore::Records(const std::string& station, const std::string& journal, std::vector<CentralRecord>& rows)
{
    return SelectRecords("WHERE station = $1 AND journal = $2 ORDER BY id", {station, journal}, rows);
}

bool CPgStore::AddAck(const CentralAck& a)
{
    std::lock_guard<std::mutex> g(lock);
    // A single insert commits by itself, so no BEGIN is needed. The server fills in seq.
    return Run("INSERT INTO acks (at_ms, station, serial, element, number, level, text, user_name)"
               " VALUES ($1::bigint, $2, $3::bigint, $4, $5::bigint, $6, $7, $8)",
               {std::to_string(a.atMs), a.station, std::to_string(a.serial), a.element, std::to_string(a.number), a.level,
                a.text, a.user},
               nullptr);
}

bool CPgStore::Acks(const std::string& station, int64_t limit, std::vector<CentralAck>& rows)
{
    std::lock_guard<std::mutex> g(lock);
    rows.clear();
    std::vector<std::vector<std::string>> found;
    // Newest first by seq, the order of insertion, and not by at_ms, which comes from a clock.
    if (!Run("SELECT at_ms, station, serial, element, number, level, text, user_name FROM acks"
             " WHERE $1 = '' OR station = $1 ORDER BY seq DESC LIMIT $2::bigint",
             {station, std::to_string(limit)}, &found))
        return false;
    for (const std::vector<std::string>& f : found)
        rows.push_back({Number(f[0]), f[1], Number(f[2]), f[3], Number(f[4]), f[5], f[6], f[7]});
    return true;
}

int64_t CPgStore::Count()
{
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::vector<std::string>> rows;
    // A failed query gives -1, which tells it apart from an empty table's 0.
    return Run("SELECT COUNT(*) FROM records", {}, &rows) && !rows.empty() ? Number(rows[0][0]) : -1;
}

std::string CPgStore::Error() const
{
    std::lock_guard<std::mutex> g(lock);
    // Returns a copy, made under the lock. A success does not clear the text, so it means
    // something only after a failure.
    return error;
}
