#include "ui/MyPoller.h"

#include <QCoreApplication>

#include "station/Station.h"
#include "ui/P2B_dazove3Dlg.h"
#include "ui/WindowEvents.h"

namespace {
constexpr uint64_t LateRootListenMs = 20;  // each idle pass, while an answer may still come
}  // namespace

// No hook may run on a half-destroyed poller.
CMyPoller::~CMyPoller()
{
    WaitForThreadEnd();
}

// The poll thread may be in a search of its own, and the port serves one
// thread at a time: it is stopped first (a search ends at once on Stop). The
// root is sought on the poll thread, so the window stays live however slow
// the line.
void CMyPoller::Restart(CP2B_dazove3Dlg* window)
{
    Stop();
    owner = window;
    ClearPanels();
    RemoveAllPanels();
    searchDue = true;
    Start();
}

// The round moves on only once the thread has ended, so nothing it posted
// can carry the new one.
void CMyPoller::Stop()
{
    CP2bTree::Stop();
    ++round;
}

// The restart's search comes first; then, while no root has been found, a
// panel that starts after the station (after a power cut the PC boots first)
// is found without the operator. A search gives up at the line's pace; a root
// whose answer comes after that has shown itself and is sought again at once,
// with the allowance its answer taught the port.
void CMyPoller::PollNext()
{
    if (!searchDue && !HasPanels() && port.HearLateAnswer(LateRootListenMs))
        searchDue = true;
    if (!searchDue && (HasPanels() || TickMs() - searchStamp < searchInterval)) {
        CP2bTree::PollNext();
        return;
    }
    const uint32_t searched = round;
    searchDue = false;
    const uint32_t root = FindRoot();
    searchStamp = TickMs();
    if (root != 0)
        SetPanel(1, root);
    if (CP2B_dazove3Dlg* window = owner)
        QCoreApplication::postEvent(window, new CSearchEvent(searched, root));
}

// The row is posted before the tree applies the record, so it stands in the
// list before the window handles the commands the record causes. The states
// a forgetting leaves are posted as not reported: no call falls for them.
void CMyPoller::OnEvent(const EventRecord& record)
{
    CP2B_dazove3Dlg* window = owner;
    if (window != nullptr) {
        const EventRow row = station.Take(record);
        QCoreApplication::postEvent(window, new CEventRowEvent(row));
        if (record.type == EventTypeLink)
            QCoreApplication::postEvent(window, new CLinkEvent(record.serial, record.value));
    }
    forgetting = Forgets(record);
    CP2bTree::OnEvent(record);
    forgetting = false;
}

// The panel event codes: power off (1), configuration entered or left (9 to
// 12), configuration erased or faulty and failures (13 to 16), not in working
// mode (30).
bool CMyPoller::Forgets(const EventRecord& r)
{
    constexpr uint32_t PanelEvent = 0, PowerOff = 1, ConfigFirst = 9, FailureLast = 16, NotWorking = 30;
    if (r.type == EventTypeLink)
        return r.value == LinkLost || r.value == LinkFirstFailed;
    return r.type == PanelEvent &&
           (r.value == PowerOff || (r.value >= ConfigFirst && r.value <= FailureLast) || r.value == NotWorking);
}

void CMyPoller::OnPanelAdded(uint32_t serial)
{
    PostNotification(IdPanelAdded, 0, serial);
}

void CMyPoller::OnPanelRemoved(uint32_t serial)
{
    PostNotification(IdPanelRemoved, forgetting ? RemovedByTheLine : 0, serial);
}

// Each change also goes with its value for the calls on the operator, which
// must see every state a record left, not only the latest.
void CMyPoller::OnDeviceChanged(uint32_t serial, uint32_t index)
{
    PostNotification(IdDeviceChanged, index, serial);
    PostState(serial, AlarmElement::Device, index, GetDeviceStatus(serial, index));
}

void CMyPoller::OnZoneChanged(uint32_t serial, uint32_t zone)
{
    PostNotification(IdZoneChanged, zone, serial);
    PostState(serial, AlarmElement::Zone, zone, GetZoneState(serial, zone));
}

void CMyPoller::OnLinesChanged(uint32_t serial)
{
    PostNotification(IdLinesChanged, 0, serial);
    PostState(serial, AlarmElement::Lines, 0, GetLines(serial));
}

void CMyPoller::OnModeChanged(uint32_t serial)
{
    PostNotification(IdModeChanged, 0, serial);
    PostState(serial, AlarmElement::Mode, 0, GetMode(serial));
}

void CMyPoller::PostNotification(uint32_t id, uint32_t index, uint32_t serial)
{
    if (CP2B_dazove3Dlg* window = owner)
        QCoreApplication::postEvent(window, new CCommandEvent(id + (index << 16), serial));
}

void CMyPoller::PostState(uint32_t serial, AlarmElement element, uint32_t number, int32_t value)
{
    if (CP2B_dazove3Dlg* window = owner)
        QCoreApplication::postEvent(window, new CStateEvent(serial, element, number, value, !forgetting));
}
