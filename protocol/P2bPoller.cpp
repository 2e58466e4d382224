#include "protocol/P2bPoller.h"

#include <chrono>
#include <cstring>
#include <sys/prctl.h>

// One poll thread's life. Each thread has its own, so that a thread Stop gave
// up on never mistakes a later Start for permission to go on.
struct CP2bPoller::Run {
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
};

namespace {
constexpr auto StopWait = std::chrono::milliseconds(2000);
constexpr auto EmptyTablePause = std::chrono::milliseconds(10);
constexpr unsigned PreamblesOnFirstContact = 5;
constexpr unsigned RootPreambles = 3;
constexpr unsigned RootQueries = 3;
constexpr unsigned RootQueriesOnALateLine = 6;
constexpr uint32_t KindCodeA = 3;
constexpr uint32_t KindCodeB = 5;

// The stop flag of the poll thread running on this thread; none elsewhere.
thread_local const std::atomic<bool>* threadStop = nullptr;

// A settle stamp of 0 would read as "not armed".
uint32_t StampNow()
{
    const uint32_t now = TickMs();
    return now == 0 ? 0xFFFFFFFF : now;
}
}  // namespace

uint32_t TickMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CP2bPoller::CP2bPoller() : cursor(0)
{
    std::memset(slots, 0, sizeof slots);
}

CP2bPoller::~CP2bPoller()
{
    WaitForThreadEnd();
}

bool CP2bPoller::OpenPort(uint32_t portNumber)
{
    return port.Configure(portNumber, 9600, 0);
}

uint32_t CP2bPoller::FindRoot()
{
    for (unsigned i = 0; i < RootPreambles; ++i)
        SendPreamble();
    // A root whose answer came too late has shown itself: it is asked again,
    // with the longer allowance that answer taught the port.
    unsigned queries = RootQueries;
    for (unsigned i = 0; i < queries; ++i) {
        const uint32_t allowance = port.AnswerAllowanceMs();
        uint32_t serial = 0;
        if (QueryRootSerial(serial))
            return serial;
        if (port.AnswerAllowanceMs() > allowance && queries < RootQueriesOnALateLine)
            ++queries;
    }
    return 0;
}

void CP2bPoller::ClearPanels()
{
    std::lock_guard<std::mutex> g(lock);
    std::memset(slots, 0, sizeof slots);
}

void CP2bPoller::SetPanel(uint32_t index, uint32_t serial)
{
    if (index == 0 || index >= SlotCount)
        return;
    std::lock_guard<std::mutex> g(lock);
    slots[index].flags = 0;
    slots[index].serial = serial;
}

void CP2bPoller::Start()
{
    if (threadHandle.joinable())
        return;
    auto r = std::make_shared<Run>();
    port.SetCancelFlag(&r->stop);
    try {
        threadHandle = std::thread(&CP2bPoller::ThreadLoop, this, r);
        run = r;
    } catch (const std::system_error&) {
        port.SetCancelFlag(nullptr);  // no thread; Start may be called again
    }
}

void CP2bPoller::Stop()
{
    if (!threadHandle.joinable())
        return;
    bool ended;
    {
        std::unique_lock<std::mutex> l(run->m);
        run->stop = true;
        run->cv.notify_all();
        ended = run->cv.wait_for(l, StopWait, [this] { return run->ended; });
    }
    if (ended)
        threadHandle.join();
    else
        abandoned.push_back(std::move(threadHandle));  // still inside a hook; it ends at its next check
    port.SetCancelFlag(nullptr);
    run.reset();
}

void CP2bPoller::WaitForThreadEnd()
{
    Stop();
    for (std::thread& t : abandoned)
        t.join();
    abandoned.clear();
}

void CP2bPoller::ThreadLoop(std::shared_ptr<Run> r)
{
    threadStop = &r->stop;
    // The line's pauses and byte times want wake-ups to the microsecond, not
    // the 50 us the kernel may add by default.
    prctl(PR_SET_TIMERSLACK, 1);
    prctl(PR_SET_NAME, ThreadName);  // so that its CPU can be told from the others'
    do {
        PollNext();
        if (!r->stop && !HasPanels()) {
            std::unique_lock<std::mutex> l(r->m);
            r->cv.wait_for(l, EmptyTablePause, [&r] { return r->stop.load(); });
        }
    } while (!r->stop);
    std::lock_guard<std::mutex> g(r->m);
    r->ended = true;
    r->cv.notify_all();
}

bool CP2bPoller::Stopping() const
{
    return threadStop != nullptr && threadStop->load();
}

bool CP2bPoller::HasPanels() const
{
    std::lock_guard<std::mutex> g(lock);
    for (uint32_t i = 1; i < SlotCount; ++i)
        if (slots[i].serial != 0)
            return true;
    return false;
}

bool CP2bPoller::IsPolled(uint32_t serial) const
{
    std::lock_guard<std::mutex> g(lock);
    for (uint32_t i = 1; i < SlotCount; ++i)
        if (slots[i].serial == serial)
            return true;
    return false;
}

bool CP2bPoller::IsWriteFree(uint32_t serial) const
{
    std::lock_guard<std::mutex> g(lock);
    for (uint32_t i = 1; i < SlotCount; ++i)
        if (slots[i].serial == serial)
            return !((slots[i].flags & SlotOnline) && !(slots[i].flags & SlotWriteFree));
    return true;
}

bool CP2bPoller::QueueWrite(uint32_t serial, uint32_t target, uint32_t number, uint32_t type)
{
    if (serial == 0 || target == 0)
        return true;
    std::lock_guard<std::mutex> g(lock);
    for (uint32_t i = 1; i < SlotCount; ++i) {
        PanelSlot& s = slots[i];
        if (s.serial != serial)
            continue;
        if (s.writeType != 0)
            return false;  // one write at a time per panel
        s.flags &= ~SlotWriteFree;
        s.writeNumber = number;
        s.writeTarget = target;
        s.writeType = type;
        return true;
    }
    return true;
}

void CP2bPoller::PostCommand(uint32_t serial, uint32_t bits)
{
    if (serial == 0)
        return;
    std::lock_guard<std::mutex> g(lock);
    for (uint32_t i = 1; i < SlotCount; ++i)
        if (slots[i].serial == serial) {
            slots[i].pendingCommands |= bits;
            return;
        }
}

PanelSlot CP2bPoller::SlotAt(uint32_t index) const
{
    std::lock_guard<std::mutex> g(lock);
    return index < SlotCount ? slots[index] : PanelSlot{};
}

void CP2bPoller::OnEvent(const EventRecord&) {}
void CP2bPoller::OnSettled(uint32_t) {}
void CP2bPoller::OnWriteFree(uint32_t) {}

void CP2bPoller::PollNext()
{
    for (uint32_t i = 0; i < SlotCount; ++i) {
        if (++cursor >= SlotCount)
            cursor = 1;
        const uint32_t index = cursor;
        uint32_t serial, flags;
        {
            std::lock_guard<std::mutex> g(lock);
            PanelSlot& s = slots[index];
            if (s.serial == 0)
                continue;
            s.flags |= SlotPolling;
            serial = s.serial;
            flags = s.flags;
        }
        const uint32_t result = PollPanel(index, serial, flags);
        if (Stopping())
            return;  // the slot stays as it was; the next start begins afresh
        std::lock_guard<std::mutex> g(lock);
        if (slots[index].flags & SlotPolling)
            slots[index].flags = result & ~SlotPolling;
        return;
    }
}

uint32_t CP2bPoller::PollPanel(uint32_t index, uint32_t serial, uint32_t flags)
{
    if (!(flags & SlotContacted))
        for (unsigned i = 0; i < PreamblesOnFirstContact; ++i)
            SendPreamble();
    if (!(flags & SlotContacted) || !(flags & SlotOnline))
        flags = IdentifyPanel(index, serial, flags);
    if (Stopping())
        return flags;
    flags |= SlotContacted;
    if (flags & SlotOnline) {
        flags = PollStatus(index, serial, flags);
        if (Stopping())
            return flags;
        if (!(flags & SlotOnline)) {
            RaiseLink(serial, LinkLost);
            if (Stopping())
                return flags;
        }
    }
    bool wasFree;
    {
        std::lock_guard<std::mutex> g(lock);
        PanelSlot& s = slots[index];
        if (!(flags & SlotOnline) && s.serial == serial) {
            s.pendingCommands = 0;  // commands and the write die with the link
            s.writeType = 0;
        }
        wasFree = s.flags & SlotWriteFree;
    }
    if (!(flags & SlotOnline))
        flags |= SlotWriteFree;
    if (!wasFree && (flags & SlotWriteFree))
        OnWriteFree(serial);
    return flags;
}

uint32_t CP2bPoller::IdentifyPanel(uint32_t index, uint32_t serial, uint32_t flags)
{
    uint32_t kind = 0, ident = 0, settle = 0;
    const bool answered = AssignAddress(index, serial) && QueryIdentity(serial, kind, ident) &&
                          QuerySettleFlag(index, settle);
    if (Stopping())
        return flags & ~SlotOnline;
    if (!answered || (kind != KindCodeA && kind != KindCodeB)) {
        if (!(flags & SlotContacted))
            RaiseLink(serial, LinkFirstFailed);
        return flags & ~SlotOnline;
    }
    {
        std::lock_guard<std::mutex> g(lock);
        PanelSlot& s = slots[index];
        s.kindCode = kind;
        s.identCode = ident;
        if (settle == 1)
            s.settleStamp = StampNow();
    }
    flags = settle == 1 ? flags | SlotSettleArmed : flags & ~SlotSettleArmed;
    RaiseLink(serial, (flags & SlotContacted) ? LinkRestored : LinkFirstMade);
    return flags | SlotOnline | SlotEventToggle | SlotStatusToggle;
}

uint32_t CP2bPoller::PollStatus(uint32_t index, uint32_t serial, uint32_t flags)
{
    const uint32_t offline = ~static_cast<uint32_t>(SlotOnline);
    uint32_t status = 0;
    uint32_t data = SlotAt(index).statusData;  // a short answer leaves it as it is
    if (!QueryStatus(index, (flags & SlotStatusToggle) ? 1 : 0, status, data))
        return flags & offline;
    if (status & StatusHasData) {
        flags ^= SlotStatusToggle;
        std::lock_guard<std::mutex> g(lock);
        slots[index].statusData = data;
    }
    if (status & StatusHasEvents) {
        for (uint32_t i = 0; i < EventsPerPass; ++i) {
            bool present = false;
            uint8_t e[8];
            if (!FetchEvent(index, (flags & SlotEventToggle) ? 1 : 0, present, e))
                return flags & offline;
            if (!present)
                break;
            if (Stopping())
                return flags;  // an event not handed up stays unacknowledged and comes again
            flags ^= SlotEventToggle;
            const EventRecord record{e[0] | (e[1] << 8) | (static_cast<uint32_t>(e[2]) << 16), e[3],
                                     static_cast<uint32_t>(e[4] | (e[5] << 8)), e[6]};
            OnEvent(record);
            if (Stopping())
                return flags;
            TouchSettle(index);
        }
    }
    if (status & StatusWriteReady) {
        const PanelSlot s = SlotAt(index);
        if (s.writeType != 0) {
            if (!SendWriteFrame(index, s.writeTarget, s.writeNumber, s.writeType))
                return flags & offline;
            std::lock_guard<std::mutex> g(lock);
            slots[index].writeType = 0;
            flags &= ~SlotWriteFree;
        } else {
            flags |= SlotWriteFree;
        }
    } else {
        flags &= ~SlotWriteFree;
    }
    const uint32_t bits = SlotAt(index).pendingCommands;
    if (bits != 0) {
        if (!SendCommandBits(index, bits))
            return flags & offline;
        std::lock_guard<std::mutex> g(lock);
        slots[index].pendingCommands &= ~bits;  // bits posted meanwhile wait for the next pass
    }
    const uint32_t stamp = SlotAt(index).settleStamp;
    if (stamp != 0 && TickMs() - stamp > SettleQuietMs)
        OnSettled(serial);
    return flags;
}

void CP2bPoller::RaiseLink(uint32_t serial, uint32_t value)
{
    const EventRecord record{serial, EventTypeLink, 0, value};
    OnEvent(record);
}

void CP2bPoller::TouchSettle(uint32_t index)
{
    std::lock_guard<std::mutex> g(lock);
    if (slots[index].settleStamp != 0)
        slots[index].settleStamp = StampNow();
}
