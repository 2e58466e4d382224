#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/Journal.h"

class CStatement;

// Which entries a reader gives; every part left at its default lets all through.
struct JournalFilter {
    int64_t sinceMs = std::numeric_limits<int64_t>::min();  // UTC, inclusive
    int64_t untilMs = std::numeric_limits<int64_t>::max();  // UTC, exclusive
    int64_t serial = -1;
    int64_t type = -1;
    std::string text;  // a part of the text, letters of either case (Latin and Cyrillic)
};

// Where a page newest first ended: the next page starts below it.
struct JournalPosition {
    int64_t utcMs = 0;
    int64_t id = 0;
};

struct JournalRunEntry {
    int64_t id = 0;
    int64_t started = 0;
    std::optional<int64_t> ended;  // none for a run that was cut off
    JournalRun run;
};

// A read-only view of a journal, for the history window and p2b-journal; it
// never takes the writer's lock, the write-ahead log keeps the two apart.
class CJournalReader {
public:
    CJournalReader() = default;
    ~CJournalReader();
    CJournalReader(const CJournalReader&) = delete;
    CJournalReader& operator=(const CJournalReader&) = delete;

    // False when there is no journal of ours at path.
    bool Open(const std::string& path);
    // The journal another reader opened (on another thread, say), read from
    // now on under this reader's limit on work; the other is left closed.
    void TakeOver(CJournalReader&& opened);
    void Close();
    bool IsOpen() const { return db != nullptr; }

    // Newest first, at most limit entries below after (from the newest without it).
    bool Page(const JournalFilter& filter, const std::optional<JournalPosition>& after, int limit,
              std::vector<JournalEntry>& out);
    // In the order written, at most limit entries with an id above afterId.
    bool Since(const JournalFilter& filter, int64_t afterId, int limit, std::vector<JournalEntry>& out);
    // The operator's acts in the order written, at most limit with an id above
    // afterId; the filter's type is not theirs, its text is matched against
    // their text, user and comment. None in a journal too old to have them.
    bool AcksSince(const JournalFilter& filter, int64_t afterId, int limit, std::vector<JournalAckEntry>& out);
    // The same newest first, as Page.
    bool AcksPage(const JournalFilter& filter, const std::optional<JournalPosition>& after, int limit,
                  std::vector<JournalAckEntry>& out);
    bool Runs(std::vector<JournalRunEntry>& out);
    // The journal's identity; false in a journal no station has opened since it gained one.
    bool Identity(uint64_t& identity);
    // Every later query gives up after about this many thousand steps of
    // SQLite's machine (a million take some tens of milliseconds); 0 lifts it.
    void LimitWork(uint64_t thousands);
    // The last query gave up at the limit.
    bool GaveUp() const { return gaveUp; }
    // Every panel's serial the journal holds, in increasing order.
    bool Serials(std::vector<uint32_t>& out);

private:
    bool Query(const JournalFilter& filter, const std::string& extra, const std::string& order,
               const std::vector<int64_t>& extraValues, int limit, std::vector<JournalEntry>& out);
    bool QueryRows(const JournalFilter& filter, const std::string& extra, const std::string& order,
                   const std::vector<int64_t>& extraValues, int limit, std::vector<JournalEntry>& out);

    bool AckQuery(const JournalFilter& filter, const std::string& extra, const std::string& order,
                  const std::vector<int64_t>& extraValues, int limit, std::vector<JournalAckEntry>& out);

    // The text index's query for a folded text when the index names few rows
    // that may hold it, with the ids it holds, above below up to top (the rows
    // outside are read as well); empty when reading the rows in order is as quick.
    std::string FewCandidates(const std::string& folded, int64_t& below, int64_t& top);
    // The index's file attached as it now is: made, made anew or gone since.
    void AttachIndex();
    static int CountWork(void* reader);

    struct sqlite3* db = nullptr;
    std::string indexPath;
    uint64_t identity = 0;  // the journal's, that the index must name
    bool attached = false;
    std::pair<uint64_t, uint64_t> indexNode{};  // the attached file's device and inode
    uint64_t workLimit = 0;
    uint64_t workDone = 0;
    bool gaveUp = false;
};

// Letters to lower case, Latin and Cyrillic (with Ё), the rest as it is: how the text filter compares.
std::string FoldCase(const std::string& utf8);

// The entry of a row whose columns are id, run, utc_ms, offset_s, serial,
// type, idx, value and text, in that order.
JournalEntry EntryAt(const CStatement& row);
