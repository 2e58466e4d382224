#include "ui/MyPoller.h"

#include <QCoreApplication>

#include "ui/P2B_dazove3Dlg.h"
#include "ui/WindowEvents.h"

// No hook may run on a half-destroyed poller.
CMyPoller::~CMyPoller()
{
    WaitForThreadEnd();
}

void CMyPoller::Restart(CP2B_dazove3Dlg* window)
{
    owner = window;
    const uint32_t root = FindRoot();
    ClearPanels();
    RemoveAllPanels();
    SetPanel(1, root);
    Start();
}

// The row is posted before the tree applies the record, so it stands in the
// list before the window handles the commands the record causes. The journal
// is written first, so that whatever the log holds the journal holds too.
void CMyPoller::OnEvent(const EventRecord& record)
{
    CP2B_dazove3Dlg* window = owner;
    if (window != nullptr) {
        const StationClock clock = StationClock::Now();
        EventRow row = MakeEventRow(record, clock.local);
        window->journal.Write(record, row.text, clock);
        window->publisher.NotifyRecords();
        window->logFile.Write(LogLine(row));
        QCoreApplication::postEvent(window, new CEventRowEvent(std::move(row)));
    }
    CP2bTree::OnEvent(record);
}

void CMyPoller::OnPanelAdded(uint32_t serial)
{
    PostNotification(IdPanelAdded, 0, serial);
}

void CMyPoller::OnPanelRemoved(uint32_t serial)
{
    PostNotification(IdPanelRemoved, 0, serial);
}

void CMyPoller::OnDeviceChanged(uint32_t serial, uint32_t index)
{
    PostNotification(IdDeviceChanged, index, serial);
}

void CMyPoller::OnZoneChanged(uint32_t serial, uint32_t zone)
{
    PostNotification(IdZoneChanged, zone, serial);
}

void CMyPoller::OnLinesChanged(uint32_t serial)
{
    PostNotification(IdLinesChanged, 0, serial);
}

void CMyPoller::OnModeChanged(uint32_t serial)
{
    PostNotification(IdModeChanged, 0, serial);
}

void CMyPoller::PostNotification(uint32_t id, uint32_t index, uint32_t serial)
{
    if (CP2B_dazove3Dlg* window = owner)
        QCoreApplication::postEvent(window, new CCommandEvent(id + (index << 16), serial));
}
