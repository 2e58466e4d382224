#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalTextIndex.h"

// The journal's upkeep on a thread of its own: old rows removed beyond the
// retention (each piece one short transaction in the journal, the only wait a
// record's write may have for it) and the index of texts kept in its own file
// (never under the journal's write lock). One piece every PauseMs while any is
// due, every IdleMs when none is. New rows join the index in batches, when
// IndexRows of them wait or NewRowsMs after the index last lacked none (a
// piece comes then), so that rows coming one by one cost the index a
// transaction a batch, not one a piece.
class CJournalUpkeep {
public:
    static constexpr int PruneRows = 50;
    static constexpr int IndexRows = 500;
    static constexpr int PauseMs = 20;
    static constexpr int IdleMs = 5000;
    static constexpr int NewRowsMs = IdleMs;  // what a new row waits for the index at most
    // The thread's name, as ps and /proc show it.
    static constexpr const char* ThreadName = "p2b-upkeep";

    CJournalUpkeep() = default;
    ~CJournalUpkeep();
    CJournalUpkeep(const CJournalUpkeep&) = delete;
    CJournalUpkeep& operator=(const CJournalUpkeep&) = delete;

    // Keeps the open journal until Stop, which comes before the journal's closing.
    void Start(CJournal& journal, const JournalRetention& retention);
    // From the next piece on, which comes at once.
    void SetRetention(const JournalRetention& retention);
    // Ends the piece under way (an index's step is rolled back) and the thread.
    void Stop();

    // One piece on the caller's thread, for a journal whose upkeep is not
    // started, at nowUtcMs by the caller's clock: old rows and rows for the
    // index in turn; the rows it went over, 0 when nothing was due.
    int Piece(CJournal& journal, const JournalRetention& retention, int64_t nowUtcMs);
    // After a piece at nowUtcMs that went over no row: the ms until the next is due.
    int IdleFor(int64_t nowUtcMs) const;

private:
    void Run(CJournal& journal);
    int IndexPiece(CJournal& journal, int64_t nowUtcMs);

    CJournalTextIndex index;
    std::chrono::steady_clock::time_point indexAgain{};  // a failed index is tried again from then
    int64_t caughtUpMs = -1;  // the last piece after which the index lacked no row written before it
    uint64_t lostSeen = 0;  // the journal's lost records at the last piece
    bool pruneTurn = false;
    std::vector<JournalRemoved> removed;

    std::thread thread;
    std::mutex lock;  // with wake: the retention, the stopping
    std::condition_variable wake;
    JournalRetention retention;
    bool stopping = false;
    bool changed = false;
};
