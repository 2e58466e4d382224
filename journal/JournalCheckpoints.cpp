#include "journal/JournalCheckpoints.h"

#include <pthread.h>
#include <sqlite3.h>

#include "journal/Sqlite.h"

namespace {
constexpr int BusyMs = 200;
}

CJournalCheckpoints::~CJournalCheckpoints()
{
    Stop();
}

bool CJournalCheckpoints::Start(sqlite3* writer, const std::string& path)
{
    Stop();
    db = OpenExisting(path, BusyMs);
    // A first read tells the connection that the file keeps a write-ahead log.
    if (db != nullptr && Execute(db, "PRAGMA schema_version") != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
    }
    if (db == nullptr)
        return false;
    sqlite3_wal_hook(writer, &CJournalCheckpoints::Written, this);
    return true;
}

void CJournalCheckpoints::Stop()
{
    if (thread.joinable())
        thread.join();
    sqlite3_close(db);
    db = nullptr;
}

// On the writer's thread, after each of its commits: the thread started, or
// the folding done here when the log outgrew what the thread keeps up with.
int CJournalCheckpoints::Written(void* self, sqlite3* writer, const char* name, int pages)
{
    if (pages >= WriterPages)
        sqlite3_wal_checkpoint_v2(writer, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    else if (pages >= ThreadPages)
        static_cast<CJournalCheckpoints*>(self)->Fold();
    return SQLITE_OK;
}

// While one folding is under way the next commits leave it be; once it has
// ended, the next commit that finds the log grown starts another.
void CJournalCheckpoints::Fold()
{
    if (folding)
        return;
    if (thread.joinable())
        thread.join();
    folding = true;
    thread = std::thread([this] {
        // Passive: never waits for the writer or the readers, takes what it can.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        folding = false;
    });
    pthread_setname_np(thread.native_handle(), ThreadName);
}
