#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// A row removed from the journal, as the index of texts drops it.
struct JournalRemoved {
    int64_t id = 0;
    std::string text;
};

// The index of the records' texts by their trigrams (SQLite FTS5), which
// names the few rows that may hold a text without reading every row. It lives
// in a file of its own beside the journal (PathOf), with its own write lock,
// so that a record's write never waits for it; it holds no text of its own.
// Rows join it in steps, the newest first, then those the journal held before
// it; a search reads the rows it does not hold yet, and ignores ids it still
// names that the journal no longer holds. Kept from one thread at a time; the
// file is the journal's, by the journal's identity, and one that is damaged
// or another journal's is made anew.
class CJournalTextIndex {
public:
    // The file's SQLite application id: "P2BT".
    static constexpr int32_t ApplicationId = 0x50324254;

    // The index's file for the journal at journalPath.
    static std::string PathOf(const std::string& journalPath);

    CJournalTextIndex() = default;
    ~CJournalTextIndex();
    CJournalTextIndex(const CJournalTextIndex&) = delete;
    CJournalTextIndex& operator=(const CJournalTextIndex&) = delete;

    // The index of the journal at journalPath, whose identity is given; made
    // when missing, anew when damaged, another journal's, or ahead of the
    // journal. False when there is none to keep: the folder takes no file, a
    // file of another program is in its place, the disk is full.
    bool Open(const std::string& journalPath, uint64_t identity);
    void Close();
    bool IsOpen() const { return db != nullptr; }
    // Gives up to step rows not yet in the index to it: the new rows above it
    // once at least batch of them wait, else the older ones below, newest
    // first; the ids gone over, 0 when none was due, -1 when it could not be
    // written. Each step is a transaction of the index's own, and FTS5 merges
    // after each: few large steps cost less than many small ones.
    int Step(int step, int64_t batch = 1);
    // The new rows the index lacked after the last step; 0: it held every
    // row written before that step began.
    int64_t Waiting() const { return waiting; }
    // The journal's removed rows out of the index; false when it could not be
    // written (the ids then stay in it, and searches ignore them).
    bool Drop(const std::vector<JournalRemoved>& removed);
    // Ends the statement under way on the keeping thread, from another thread.
    void Interrupt();

    // The index attached to db as schema, when it is the journal's with
    // identity: every row with an id above below up to top is in it, and no
    // row that was not in the journal. False when it is not the journal's.
    static bool Range(sqlite3* db, const std::string& schema, uint64_t identity, int64_t& below, int64_t& top);

    // The index's query for the rows that may hold folded, a text folded as the
    // filter compares it: every trigram of it. Empty when it is too short for
    // trigrams (under three letters), so that only reading the rows finds it.
    static std::string MatchOf(const std::string& folded);

private:
    enum class Found { Sound, Renew, Remove, Foreign };
    Found Inspect(uint64_t identity);
    bool Make(uint64_t identity);
    int OpenFile();  // SQLite's result code
    void CloseFile();
    void RollBack();
    int AddIds(int64_t from, int64_t to, const char* mark, int64_t moved);

    std::string path;
    int64_t waiting = 0;
    sqlite3* db = nullptr;       // the index, written from the keeping thread
    sqlite3* journal = nullptr;  // the journal, read only
    std::mutex interruptLock;    // db is neither opened nor closed while interrupted
};
