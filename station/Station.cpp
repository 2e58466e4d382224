#include "station/Station.h"

#include "station/LogPlaces.h"

// The journal opens on a thread of its own and the publisher starts once it
// has, so that neither holds up the window or the first poll.
void CStation::Start(uint32_t port, CP2bTree& tree)
{
    portNow = port;
    QObject::disconnect(started);
    started = QObject::connect(&journal, &CStationJournal::Opened, &journal, [this, &tree] {
        QObject::disconnect(started);
        publisher.Start(journal.Path(), portNow, &tree);
    });
    journal.Open();
    journal.BeginRun(port);
}

void CStation::End()
{
    QObject::disconnect(started);
    publisher.Stop();
    journal.Close();
    logFile.Close();
}

void CStation::ChangePort(uint32_t port)
{
    portNow = port;
    journal.BeginRun(port);
    publisher.SetPort(port);
}

// The journal comes first, so that whatever the log holds the journal holds
// too; the line before the row, so that no row shown lacks its line.
EventRow CStation::Take(const EventRecord& record)
{
    const StationClock clock = StationClock::Now();
    const EventRow row = MakeEventRow(record, clock.local);
    const std::string message = MessageText(row);
    journal.Write(record, message, clock);
    logFile.Write(LogLine(row, message));
    publisher.NotifyRecords();
    return row;
}

bool CStation::OpenLog()
{
    return logFile.Open(LogFilePlaces());
}

void CStation::CloseLog()
{
    logFile.Close();
}

void CStation::OperatorActed(const OperatorAction& action)
{
    journal.WriteAction(action, StationClock::Now());
}
