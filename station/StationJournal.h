#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <ctime>

#include "alarm/OperatorAction.h"
#include "journal/Journal.h"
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
// every record written on the poll thread, old rows pruned a few at a time on
// the window's thread, and what the operator must know of it as a text.
class CStationJournal : public QObject {
    Q_OBJECT
public:
    CStationJournal();
    ~CStationJournal() override;

    // The journal at path (the default place when empty); window's thread.
    void Open(const std::string& path = {});
    void BeginRun(uint32_t port);
    void EndRun();
    // Ends the run and closes the file; Open starts again.
    void Close();
    // Poll thread: the record with its text as shown, at the time its row shows.
    void Write(const EventRecord& record, const std::string& text, const StationClock& clock);
    // Window's thread: the operator's act, with the user the station runs as.
    void WriteAction(const OperatorAction& action, const StationClock& clock);
    std::string Path() const { return journal.Path(); }
    // Empty while all is well: why there is no journal, what was set aside, what was lost.
    QString Notice() const;
    // One prune step now, and one of the text index catching up; the rows they went over.
    int PruneStep();

Q_SIGNALS:
    void NoticeChanged(const QString& notice);

private:
    void ShowNotice();

    CJournal journal;
    JournalSettings settings;
    QString opening;  // what the opening had to say
    std::atomic<bool> noticePosted{false};
    QTimer pruneTimer;
};
