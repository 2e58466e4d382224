#include "journal/JournalCheckpoints.h"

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
    stopping = false;
    due = false;
    sqlite3_wal_hook(writer, &CJournalCheckpoints::Written, this);
    thread = std::thread([this] { Run(); });
    return true;
}

void CJournalCheckpoints::Stop()
{
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> g(lock);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
    sqlite3_close(db);
    db = nullptr;
}

// On the writer's thread, after each of its commits: only a word to the thread.
int CJournalCheckpoints::Written(void* self, sqlite3*, const char*, int pages)
{
    if (pages < DuePages)
        return SQLITE_OK;
    auto* checkpoints = static_cast<CJournalCheckpoints*>(self);
    {
        std::lock_guard<std::mutex> g(checkpoints->lock);
        checkpoints->due = true;
    }
    checkpoints->wake.notify_one();
    return SQLITE_OK;
}

void CJournalCheckpoints::Run()
{
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
        wake.wait(g, [this] { return due || stopping; });
        if (stopping)
            return;
        due = false;
        g.unlock();
        // Passive: never waits for the writer or the readers, takes what it can.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        g.lock();
    }
}
