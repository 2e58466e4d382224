#pragma once
#include <atomic>
#include <string>
#include <thread>

struct sqlite3;

// Folds the journal's write-ahead log into its file on a thread of its own,
// with a connection of its own, once the log has grown: at the line's pace a
// record's write only appends to the log and never waits for the copy and its
// syncs. Writes that come faster than the thread folds (records that waited,
// written in a row) fold it in themselves at SQLite's own size, so that the
// log never grows beyond it: on a small disk it would take the room the copy
// needs. What a write made safe stays safe: the copy only moves what the log
// holds already. The thread lives for one folding; the writer's commits,
// which the journal's lock serialises, start it and take it back.
class CJournalCheckpoints {
public:
    // Frames of the log after which the thread folds it in.
    static constexpr int ThreadPages = 500;
    // Frames after which the writer does it itself: SQLite's own default.
    static constexpr int WriterPages = 1000;
    // The thread's name, as ps and /proc show it.
    static constexpr const char* ThreadName = "p2b-log-fold";

    CJournalCheckpoints() = default;
    ~CJournalCheckpoints();
    CJournalCheckpoints(const CJournalCheckpoints&) = delete;
    CJournalCheckpoints& operator=(const CJournalCheckpoints&) = delete;

    // Takes over the folding of writer's log, the journal open at path; false
    // when the second connection cannot be had, and writer then folds its log
    // itself as SQLite does by default.
    bool Start(sqlite3* writer, const std::string& path);
    // Waits for a folding under way; writer's log is left for its own closing to fold in.
    void Stop();

private:
    static int Written(void* self, sqlite3* writer, const char* name, int pages);
    void Fold();

    sqlite3* db = nullptr;
    std::thread thread;
    std::atomic<bool> folding{false};
};
