#include "journal/JournalUpkeep.h"

#include <algorithm>
#include <pthread.h>

CJournalUpkeep::~CJournalUpkeep()
{
    Stop();
}

void CJournalUpkeep::Start(CJournal& journal, const JournalRetention& kept)
{
    Stop();
    stopping = false;
    retention = kept;
    caughtUpMs = -1;  // the rows another journal left above its index go in at once
    thread = std::thread([this, &journal] { Run(journal); });
    pthread_setname_np(thread.native_handle(), ThreadName);
}

void CJournalUpkeep::SetRetention(const JournalRetention& kept)
{
    {
        std::lock_guard<std::mutex> g(lock);
        retention = kept;
        changed = true;
    }
    wake.notify_all();
}

void CJournalUpkeep::Stop()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(lock);
        stopping = true;
    }
    wake.notify_all();
    index.Interrupt();
    thread.join();
}

void CJournalUpkeep::Run(CJournal& journal)
{
    std::unique_lock<std::mutex> g(lock);
    while (!stopping) {
        const JournalRetention kept = retention;
        changed = false;
        g.unlock();
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        const int done = Piece(journal, kept, nowMs);
        g.lock();
        wake.wait_for(g, std::chrono::milliseconds(done > 0 ? PauseMs : IdleFor(nowMs)),
                      [this] { return stopping || changed; });
    }
    g.unlock();
    index.Close();
}

// Old rows and new ones in turn; the index drops the old ones, in its own file, once they have left the journal.
int CJournalUpkeep::Piece(CJournal& journal, const JournalRetention& kept, int64_t nowUtcMs)
{
    for (int tried = 0; tried < 2; ++tried) {
        pruneTurn = !pruneTurn;
        int done = 0;
        if (pruneTurn) {
            done = journal.Prune(kept, nowUtcMs, PruneRows, &removed);
            if (index.IsOpen())
                index.Drop(removed);
        } else {
            done = IndexPiece(journal, nowUtcMs);
        }
        if (done > 0)
            return done;
    }
    return 0;
}

int CJournalUpkeep::IdleFor(int64_t nowUtcMs) const
{
    if (!index.IsOpen() || index.Waiting() == 0 || caughtUpMs < 0 || std::chrono::steady_clock::now() < indexAgain)
        return IdleMs;
    return static_cast<int>(std::clamp<int64_t>(caughtUpMs + NewRowsMs - nowUtcMs, PauseMs, IdleMs));
}

// A missing, damaged or full index is tried again after a while, and while
// the journal loses records; searches meanwhile read the rows.
int CJournalUpkeep::IndexPiece(CJournal& journal, int64_t nowUtcMs)
{
    const auto now = std::chrono::steady_clock::now();
    const uint64_t lost = journal.Lost().records;
    if (lost != lostSeen)  // a full disk: the room goes to the records first
        indexAgain = now + std::chrono::milliseconds(IdleMs);
    lostSeen = lost;
    if (now < indexAgain)
        return 0;
    if (!index.IsOpen() && !index.Open(journal.Path(), journal.Identity())) {
        indexAgain = now + std::chrono::milliseconds(IdleMs);
        return 0;
    }
    // A clock set back counts as the time having come.
    const bool due = caughtUpMs < 0 || nowUtcMs < caughtUpMs || nowUtcMs - caughtUpMs >= NewRowsMs;
    const int done = index.Step(IndexRows, due ? 1 : IndexRows);
    if (done < 0)
        indexAgain = now + std::chrono::milliseconds(IdleMs);
    else if (index.Waiting() == 0)
        caughtUpMs = nowUtcMs;
    return done > 0 ? done : 0;
}
