#include "publisher/ForwardStore.h"

#include <sqlite3.h>

#include "journal/JournalReader.h"
#include "journal/Sqlite.h"

namespace {
constexpr int BusyMs = 1000;  // the journal's writer holds the lock for one record at a time
constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS mqtt_acked(prefix TEXT PRIMARY KEY, acked INTEGER NOT NULL)";
}  // namespace

CForwardStore::~CForwardStore()
{
    Close();
}

bool CForwardStore::Open(const std::string& path)
{
    Close();
    db = OpenExisting(path, BusyMs);
    if (db == nullptr)
        return false;
    // The acknowledged id is written often and holds the journal's lock for no sync: lost in a
    // power cut, an older id only sends some records again.
    Execute(db, "PRAGMA synchronous=NORMAL");
    CStatement events(db, "SELECT id FROM events LIMIT 0");
    if (!events.Valid() || !JournalIdentity(db, identity) || Execute(db, Schema) != SQLITE_OK) {
        Close();
        return false;
    }
    return true;
}

void CForwardStore::Close()
{
    // Finalized before the connection closes, or it would stay open.
    after = CStatement();
    lastId = CStatement();
    storeAcked = CStatement();
    if (db != nullptr)
        sqlite3_close(db);
    db = nullptr;
    identity = 0;
}

// The statements are prepared once per connection: the forwarder runs these
// with every record written and every acknowledgement.
int64_t CForwardStore::LastId()
{
    if (db == nullptr)
        return 0;
    if (!lastId.Valid())
        lastId = CStatement(db, "SELECT coalesce(max(id), 0) FROM events");
    const int64_t id = lastId.Step() == SQLITE_ROW ? lastId.Int(0) : 0;
    lastId.Reset();
    return id;
}

int64_t CForwardStore::BeforeLatestRun()
{
    if (db == nullptr)
        return 0;
    return QueryInt(db,
                    "SELECT coalesce(max(id), 0) FROM events"
                    " WHERE run < coalesce((SELECT max(id) FROM runs), (SELECT max(run) + 1 FROM events))",
                    0);
}

bool CForwardStore::After(int64_t afterId, int limit, std::vector<JournalEntry>& out)
{
    out.clear();
    if (db == nullptr)
        return false;
    if (!after.Valid())
        after = CStatement(db,
                           "SELECT id, run, utc_ms, offset_s, serial, type, idx, value, text FROM events"
                           " WHERE id > ? ORDER BY id LIMIT ?");
    if (!after.Valid())
        return false;
    after.Bind(1, afterId);
    after.Bind(2, static_cast<int64_t>(limit));
    int step;
    while ((step = after.Step()) == SQLITE_ROW) {
        out.push_back(EntryAt(after));
    }
    after.Reset();
    return step == SQLITE_DONE;
}

std::optional<int64_t> CForwardStore::Acked(const std::string& prefix)
{
    if (db == nullptr)
        return std::nullopt;
    CStatement select(db, "SELECT acked FROM mqtt_acked WHERE prefix = ?");
    if (!select.Valid())
        return std::nullopt;
    select.Bind(1, prefix);
    if (select.Step() != SQLITE_ROW)
        return std::nullopt;
    return select.Int(0);
}

bool CForwardStore::StoreAcked(const std::string& prefix, int64_t id)
{
    if (db == nullptr)
        return false;
    if (!storeAcked.Valid())
        storeAcked = CStatement(db,
                                "INSERT INTO mqtt_acked(prefix, acked) VALUES(?, ?)"
                                " ON CONFLICT(prefix) DO UPDATE SET acked = excluded.acked");
    if (!storeAcked.Valid())
        return false;
    storeAcked.Bind(1, prefix);
    storeAcked.Bind(2, id);
    const bool stored = storeAcked.Step() == SQLITE_DONE;
    storeAcked.Reset();
    return stored;
}
