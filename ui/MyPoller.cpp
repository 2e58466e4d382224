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
    PostChanges();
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
        PostChanges();
        return;
    }
    const uint32_t searched = round;
    searchDue = false;
    const uint32_t root = FindRoot();
    searchStamp = TickMs();
    if (root != 0)
        SetPanel(1, root);
    Post(new CSearchEvent(searched, root));
}

// The row is posted before the tree applies the record, so it stands in the
// list before the window handles the changes the record causes; those go
// once the record is applied. The states a forgetting leaves are posted as
// not reported: no call falls for them.
void CMyPoller::OnEvent(const EventRecord& record)
{
    if (owner != nullptr) {
        const EventRow row = station.Take(record);
        Post(new CEventRowEvent(row));
        if (record.type == EventTypeLink)
            Post(new CLinkEvent(record.serial, record.value));
    }
    forgetting = Forgets(record);
    CP2bTree::OnEvent(record);
    forgetting = false;
    PostChanges();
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
    Note(serial, IdPanelAdded, 0);
}

void CMyPoller::OnPanelRemoved(uint32_t serial)
{
    Note(serial, IdPanelRemoved, forgetting ? RemovedByTheLine : 0);
}

void CMyPoller::OnDeviceChanged(uint32_t serial, uint32_t index)
{
    Note(serial, IdDeviceChanged, index,
         ElementState{AlarmElement::Device, index, GetDeviceStatus(serial, index), !forgetting});
}

void CMyPoller::OnZoneChanged(uint32_t serial, uint32_t zone)
{
    Note(serial, IdZoneChanged, zone, ElementState{AlarmElement::Zone, zone, GetZoneState(serial, zone), !forgetting});
}

void CMyPoller::OnLinesChanged(uint32_t serial)
{
    Note(serial, IdLinesChanged, 0, ElementState{AlarmElement::Lines, 0, GetLines(serial), !forgetting});
}

void CMyPoller::OnModeChanged(uint32_t serial)
{
    Note(serial, IdModeChanged, 0, ElementState{AlarmElement::Mode, 0, GetMode(serial), !forgetting});
}

void CMyPoller::Note(uint32_t serial, uint32_t id, uint32_t index, std::optional<ElementState> state)
{
    if (owner == nullptr)
        return;
    std::lock_guard<std::mutex> g(changesLock);
    if (serial != changesSerial)
        PostChangesLocked();
    changesSerial = serial;
    changes.Add({id + (index << 16), state});
}

void CMyPoller::PostChanges()
{
    std::lock_guard<std::mutex> g(changesLock);
    PostChangesLocked();
}

void CMyPoller::PostChangesLocked()
{
    if (changes.Empty())
        return;
    if (CP2B_dazove3Dlg* window = owner)
        QCoreApplication::postEvent(window, new CChangesEvent(changesSerial, std::move(changes)));
    changes = {};
}

void CMyPoller::Post(QEvent* event)
{
    PostChanges();
    if (CP2B_dazove3Dlg* window = owner)
        QCoreApplication::postEvent(window, event);
    else
        delete event;
}
