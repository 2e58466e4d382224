#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

// Folds the journal's write-ahead log into its file on a thread of its own,
// with a connection of its own, once the log has grown: a record's write only
// appends to the log and never waits for the copy and its syncs. What a write
// made safe stays safe: the copy only moves what the log holds already.
class CJournalCheckpoints {
public:
    // Frames of the log after which it is folded in: SQLite's own default.
    static constexpr int DuePages = 1000;

    CJournalCheckpoints() = default;
    ~CJournalCheckpoints();
    CJournalCheckpoints(const CJournalCheckpoints&) = delete;
    CJournalCheckpoints& operator=(const CJournalCheckpoints&) = delete;

    // Takes over the folding of writer's log, the journal open at path; false
    // when the second connection cannot be had, and writer then folds its log
    // itself as SQLite does by default.
    bool Start(sqlite3* writer, const std::string& path);
    // Ends the thread; writer's log is left for its own closing to fold in.
    void Stop();

private:
    static int Written(void* self, sqlite3* db, const char* name, int pages);
    void Run();

    sqlite3* db = nullptr;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool due = false;
    bool stopping = false;
};
