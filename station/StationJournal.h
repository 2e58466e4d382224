#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "alarm/OperatorAction.h"
#include "journal/Journal.h"
#include "journal/JournalUpkeep.h"
#include "protocol/P2bPoller.h"

// The station's clock read once for a record: the row's time and the journal's.
struct StationClock {
    int64_t utcMs = 0;
    int32_t offsetS = 0;
    std::tm local{};
    static StationClock Now();
};

// The journal's settings, group "Journal": KeepDays (1826, five years, when
// absent; 0 keeps for ever), MaxMegabytes (0, no limit, when absent) and
// Durable (0 when absent: a record is safe from a crash of the station at
// once, from a crash of the system or a power cut once the system has written
// it out; 1: from both before the panel is told, at about 1 ms a record).
struct JournalSettings {
    JournalRetention retention;
    bool durable = false;
};
JournalSettings ReadJournalSettings();

// The station's journal: opened at start in the state folder, a run per port,
// every record written on the poll thread, kept (old rows pruned, the index of
// texts fed and merged in its own file) a small piece at a time on a thread of
// its own, and what the operator must know of it as a text.
// A record the journal cannot take (a full disk, a file that became
// read-only, a journal still opening) waits in memory, in order, and is
// written before the next ones once the journal takes records again.
class CStationJournal : public QObject {
    Q_OBJECT
public:
    // Records that wait, at most; beyond them a record is lost and counted.
    static constexpr size_t MaxWaiting = 20000;

    CStationJournal();
    ~CStationJournal() override;

    // The journal at path (the default place when empty), opened on a thread
    // of its own, so that a long check of a large file holds up neither the
    // window nor the poll; Opened follows on the window's thread. Window's thread.
    void Open(const std::string& path = {});
    // Whether the opening has ended, be it with a journal or without one.
    bool HasOpened() const { return opened; }
    // A run on the port; while the journal opens, begun once it is open.
    void BeginRun(uint32_t port);
    void EndRun();
    // Ends the run and closes the file; Open starts again.
    void Close();
    // Poll thread: the record with its text as shown, at the time its row shows.
    // While the journal opens, it waits for it as for a busy journal, then in memory.
    void Write(const EventRecord& record, const std::string& text, const StationClock& clock);
    // Records that wait for the journal.
    size_t Waiting() const;
    // Window's thread: the settings anew. The retention holds from the next
    // piece of the upkeep, which comes at once; the durability from the next write.
    void TakeSettings(const JournalSettings& settings);
    // Each write is safe from a crash of the system too, as SQLite now does them.
    bool Durable() const { return journal.Durable(); }
    // Window's thread: the operator's act, with the user the station runs as.
    void WriteAction(const OperatorAction& action, const StationClock& clock);
    // Where the journal is being opened, then where it is open; empty when it failed to open.
    std::string Path() const { return opened ? journal.Path() : openPath; }
    // Empty while all is well: why there is no journal, what was set aside, what was lost.
    QString Notice() const;

Q_SIGNALS:
    void NoticeChanged(const QString& notice);
    // The opening has ended; the run is begun and the records that waited written.
    void Opened();

private:
    void TakeOpening();
    void ShowNotice();
    void PostNotice();
    // Writes what waits, oldest first, at most step records; false when some still wait.
    bool WriteWaitingLocked(size_t step);
    void WriteWaiting();

    CJournal journal;
    JournalSettings settings;
    QString opening;  // what the opening had to say
    std::atomic<bool> noticePosted{false};
    QTimer waitingTimer;  // tries the waiting records again while any wait

    std::thread opener;
    std::string openPath;
    CJournal::OpenResult openResult;  // the opener's, read once it has been joined
    std::atomic<bool> opened{false};
    std::mutex openLock;  // with openedNow: a record waits a moment for the opening
    std::condition_variable openedNow;
    uint32_t port = 0;
    bool runDue = false;  // a run asked for before the journal was open
    std::vector<JournalAcknowledgement> acksDue;  // made before it was open

    mutable std::mutex waitingLock;  // also keeps the records' order into the journal
    std::deque<JournalRecord> waiting;
    uint64_t dropped = 0;  // records beyond the waiting ones: lost

    CJournalUpkeep upkeep;  // stopped before the journal closes
};
