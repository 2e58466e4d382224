#pragma once
#include <QMetaObject>
#include <cstdint>

#include "alarm/OperatorAction.h"
#include "station/EventRow.h"
#include "station/LogFile.h"
#include "station/StationJournal.h"
#include "station/StationPublisher.h"

class CP2bTree;

// What becomes of a record once the line gave it, and the files and the broker
// that takes: the journal, the log file and the publisher. The poll thread
// hands it every record before the panel is told; the window starts and ends
// it and asks what to tell the operator, but owns none of it.
class CStation {
public:
    // Window's thread: the journal in its place with a run on the port, and
    // the publisher of the tree's panels when a broker is set, once the journal has opened.
    void Start(uint32_t port, CP2bTree& tree);
    // Window's thread, once no poll thread writes: every file closed, nothing published.
    void End();
    // A new port: a run of its own, and the station's status says so.
    void ChangePort(uint32_t port);

    // Poll thread, before the record is acknowledged: the journal, then the
    // log line, then the publisher's wake-up. The record's row, to be shown.
    EventRow Take(const EventRecord& record);

    // Window's thread: starts an empty "log.txt" at the first place that
    // takes it; false when none does.
    bool OpenLog();
    void CloseLog();
    const CLogFile& Log() const { return logFile; }

    // Window's thread: the operator acknowledged, silenced or shelved.
    void OperatorActed(const OperatorAction& action);
    // Window's thread: a panel's state changed, or the panel went.
    void PanelChanged(uint32_t serial) { publisher.PanelChanged(serial); }
    void PanelRemoved(uint32_t serial) { publisher.PanelRemoved(serial); }
    // Window's thread: the worst level of a panel's calls, as now or last known.
    void PanelLevelChanged(uint32_t serial, AlarmLevel level) { publisher.PanelLevelChanged(serial, level); }

    CStationJournal& Journal() { return journal; }
    CStationPublisher& Publisher() { return publisher; }

private:
    QMetaObject::Connection started;  // the publisher's start, once the journal has opened
    uint32_t portNow = 0;
    CLogFile logFile;
    CStationJournal journal;
    CStationPublisher publisher;
};
