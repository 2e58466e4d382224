#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "journal/JournalCheckpoints.h"
#include "journal/JournalTextIndex.h"
#include "journal/Sqlite.h"

// One record as the station received and showed it.
struct JournalRecord {
    int64_t utcMs = 0;    // the station's clock, milliseconds since 1970 UTC
    int32_t offsetS = 0;  // the local time's offset from UTC at that moment
    uint32_t serial = 0;
    uint32_t type = 0;
    uint32_t index = 0;
    uint32_t value = 0;
    std::string text;  // UTF-8, as the event list shows it
};

// A record as the journal keeps it.
struct JournalEntry {
    int64_t id = 0;
    int64_t run = 0;
    JournalRecord record;
};

// One act of the operator on the calls, at the station's time: an
// acknowledgement of one alarm as its list showed it, a silencing of the
// sound, or a shelving of one alarm; with who acted.
struct JournalAcknowledgement {
    int64_t utcMs = 0;
    int32_t offsetS = 0;
    uint32_t serial = 0;
    std::string element;  // "zone", "device", "lines" or "mode"; empty for a silencing
    uint32_t number = 0;  // zone number or device index; 0 for lines and mode
    int32_t level = 0;    // 1 fault, 2 attention, 3 fire alarm, 4 disabled, 5 test (LevelCode)
    std::string text;     // UTF-8, the alarm's message
    std::string kind = "ack";  // "ack", "silence" or "shelve"
    std::string user{};   // the user the station ran as; empty in rows older than the field
    std::string comment{};  // the operator's, or the shelving's reason; may be empty
    int64_t untilMs = 0;  // a shelving's end
};

struct JournalAckEntry {
    int64_t id = 0;
    int64_t run = 0;
    JournalAcknowledgement ack;
};

// One run of the station on one port.
struct JournalRun {
    uint32_t port = 0;
    std::string device;
    std::string version;
};

// How long rows are kept; 0 is no limit.
struct JournalRetention {
    int64_t keepMs = 0;
    int64_t maxBytes = 0;
};

// The identity of the journal open in db, made with the journal and never
// changed: a new journal file, such as one started in place of a damaged one,
// numbers its records from 1 again under an identity of its own. False when
// the file has none.
bool JournalIdentity(sqlite3* db, uint64_t& identity);

// The lasting journal of every record, in an SQLite file of its own. Opened and
// closed on the window's thread, written on the poll thread (records) and on the
// window's (acknowledgements), old rows pruned in small pieces (CJournalUpkeep's
// thread); one lock serialises them, held for one short transaction at a time.
// Its write-ahead log is folded into the file by a thread of its own; the index
// of its texts is kept in a file of its own (CJournalTextIndex), whose upkeep
// never takes this lock. A journal that held the index inside loses it at opening.
class CJournal {
public:
    enum class Opening {
        Opened,    // the journal that was there goes on
        Created,   // a new journal, where none was
        SetAside,  // a damaged or foreign file was renamed and a new journal started
        Failed,    // no journal is kept
    };
    struct OpenResult {
        Opening opening = Opening::Failed;
        std::string asidePath;  // where the file set aside went
        bool foreign = false;   // set aside for being no journal of ours, not for damage
        int code = 0;           // SQLite's result code of a failure
    };
    // Records that did not reach the journal since it was opened.
    struct Losses {
        uint64_t records = 0;
        int code = 0;  // SQLite's extended result code of the latest loss
        // The disk had no room for it.
        bool DiskFull() const;
        // The file turned out to be damaged; the next opening sets it aside.
        bool Damaged() const;
    };

    // The file's SQLite application id: "P2BJ".
    static constexpr int32_t ApplicationId = 0x50324A4A;
    // 2: acknowledgements, 3: their kind, user, comment and end; an older
    // journal gains what it lacks, every row kept.
    static constexpr int SchemaVersion = 3;

    CJournal() = default;
    ~CJournal();
    CJournal(const CJournal&) = delete;
    CJournal& operator=(const CJournal&) = delete;

    // Opens the journal at path, making its folder; a file there that is no
    // sound journal of ours is renamed with the time (nowUtcMs) and a new one
    // started. A record is safe from a crash of the program when Write returns;
    // durable: also from a crash of the system or a power cut (synchronous=FULL).
    OpenResult Open(const std::string& path, int64_t nowUtcMs, bool durable = false);
    void Close();
    bool IsOpen() const;
    // Writes from now on safe from a crash of the system too, or no longer;
    // false when SQLite refused. Between two writes, the poll's one waiting.
    bool SetDurable(bool durable);
    // What SQLite now does at each write: true for synchronous=FULL.
    bool Durable() const;
    std::string Path() const;
    Losses Lost() const;
    // The open journal's identity; 0 when none is open.
    uint64_t Identity() const;

    // Starts a run; the records written after it belong to it. Ends the run before.
    bool BeginRun(const JournalRun& run, int64_t nowUtcMs);
    void EndRun(int64_t nowUtcMs);
    // One transaction. A failure is counted, and the next record is tried all
    // the same: a full disk may be given room again.
    bool Write(const JournalRecord& record);
    // One transaction, in the current run; a failure is counted as a record's.
    bool Acknowledge(const JournalAcknowledgement& ack);
    // Removes at most step of the oldest rows beyond the retention; the number
    // removed, so that the caller knows whether more are due, and in gone the
    // records' ids and texts. The newest record always stays: the next one's
    // id is above it, never a used one again.
    int Prune(const JournalRetention& retention, int64_t nowUtcMs, int step,
              std::vector<JournalRemoved>* gone = nullptr);

private:
    OpenResult OpenAt(const std::string& path);
    void CloseLocked();
    void EndRunLocked(int64_t nowUtcMs);
    bool StepLocked(CStatement& statement);
    void CountLoss(int code);

    mutable std::mutex lock;
    sqlite3* db = nullptr;
    CJournalCheckpoints checkpoints;
    CStatement insert;
    CStatement insertAck;
    std::string path;
    int64_t run = 0;
    uint64_t identity = 0;
    Losses lost;
    bool durable = false;
};
