// The poll engine over a real pseudo-terminal against the virtual panel. Most
// tests drive single passes from the test's own thread, so each pass's frames
// can be checked one by one; the thread itself is tested where it matters.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "PanelLine.h"
#include "protocol/P2bPoller.h"

namespace {

class RecordingPoller : public CP2bPoller {
public:
    ~RecordingPoller() override { WaitForThreadEnd(); }

    std::vector<EventRecord> Records() const
    {
        std::lock_guard<std::mutex> g(m);
        return records;
    }
    // Waits until pred holds for the records seen so far.
    bool WaitFor(const std::function<bool(const std::vector<EventRecord>&)>& pred, unsigned ms) const
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return pred(records); });
    }
    std::function<void(const EventRecord&)> hook;
    std::atomic<int> settled{0};
    std::atomic<int> writeFree{0};

protected:
    void OnEvent(const EventRecord& r) override
    {
        {
            std::lock_guard<std::mutex> g(m);
            records.push_back(r);
        }
        cv.notify_all();
        if (hook)
            hook(r);
    }
    void OnSettled(uint32_t) override { ++settled; }
    void OnWriteFree(uint32_t) override { ++writeFree; }

private:
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::vector<EventRecord> records;
};

bool IsPreamble(const Bytes& b) { return b == Bytes{0x80, 0x01, 0x00, 0x00, 0x00}; }
bool IsAssign(const Bytes& b) { return b.size() == 6 && b[0] == 0x80; }
bool IsStatus(const Bytes& b) { return b.size() == 3 && (b[1] & 0xFE) == 0x22; }
bool IsFetch(const Bytes& b) { return b.size() == 3 && (b[1] & 0xFE) == 0x20; }
bool IsCommand(const Bytes& b) { return b.size() == 5 && b[1] == 0x1B; }
bool IsWrite(const Bytes& b) { return b.size() == 7 && b[0] != 0x80 && b[1] >= 0x24 && b[1] <= 0x2B; }

bool IsLink(const EventRecord& r, uint32_t value)
{
    return r.serial == RootSerial && r.type == EventTypeLink && r.index == 0 && r.value == value;
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(panel.IsReady());
        panel.SetSerial(RootSerial);
        poller = std::make_unique<RecordingPoller>();
        ASSERT_TRUE(poller->OpenPort(1));
        poller->SetPanel(1, RootSerial);
    }
    std::vector<Bytes> Frames() const
    {
        std::vector<Bytes> out;
        for (const auto& r : panel.Requests())
            out.push_back(r.bytes);
        return out;
    }
    size_t Count(bool (*pred)(const Bytes&)) const
    {
        const auto f = Frames();
        return std::count_if(f.begin(), f.end(), pred);
    }
    // One pass that identifies the panel, then a clean request record.
    void Contact()
    {
        poller->PollNext();
        ASSERT_TRUE(poller->SlotAt(1).flags & SlotOnline);
        panel.ClearRequests();
    }
    void QueueEvents(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            panel.QueueEvent(RootSerial, 1, static_cast<uint16_t>(i), static_cast<uint8_t>(i & 0xFF));
    }

    ConfigHome home;
    VirtualPanel panel{PortFolder(), 1};
    std::unique_ptr<RecordingPoller> poller;
};

TEST_F(Engine, SilentPanel)
{
    panel.SetSilent(true);
    poller->PollNext();
    EXPECT_EQ(Count(IsPreamble), 5u);
    EXPECT_EQ(Count(IsAssign), 1u);
    EXPECT_EQ(Frames().size(), 6u);
    auto r = poller->Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(IsLink(r[0], LinkFirstFailed));
    EXPECT_EQ(poller->SlotAt(1).flags & (SlotContacted | SlotOnline), uint32_t(SlotContacted));

    panel.ClearRequests();
    poller->PollNext();
    EXPECT_EQ(Count(IsPreamble), 0u);
    EXPECT_EQ(Count(IsAssign), 1u);
    EXPECT_EQ(poller->Records().size(), 1u);
}

TEST_F(Engine, KindCode4CountsAsSilent)
{
    panel.SetKindCode(4);
    poller->PollNext();
    auto r = poller->Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(IsLink(r[0], LinkFirstFailed));
    EXPECT_FALSE(poller->SlotAt(1).flags & SlotOnline);
    EXPECT_EQ(Count(IsStatus), 0u);
}

TEST_F(Engine, FirstContactAndToggles)
{
    panel.SetStatusData(true, 0x01020304);
    QueueEvents(3);
    poller->PollNext();
    auto r = poller->Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(IsLink(r[0], LinkFirstMade));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[1 + i].type, 1u);
        EXPECT_EQ(r[1 + i].index, uint32_t(i));
    }
    std::vector<uint8_t> statusCodes, fetchCodes;
    for (const Bytes& f : Frames()) {
        if (IsStatus(f))
            statusCodes.push_back(f[1]);
        if (IsFetch(f))
            fetchCodes.push_back(f[1]);
    }
    EXPECT_EQ(statusCodes, (std::vector<uint8_t>{0x23}));
    EXPECT_EQ(fetchCodes, (std::vector<uint8_t>{0x21, 0x20, 0x21, 0x20}));  // the fourth finds none
    EXPECT_EQ(poller->SlotAt(1).statusData, 0x01020304u);

    panel.ClearRequests();
    poller->PollNext();
    ASSERT_GE(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0][1], 0x22);  // flipped by the status that had data
}

// E0 to E2 the serial low byte first, E3 the type, E4 and E5 the index low byte
// first, E6 the value; E7 is unused and must show nowhere.
TEST_F(Engine, RecordsTakeEveryFieldFromItsEventBytes)
{
    struct Row { uint8_t e[8]; EventRecord record; };
    const Row rows[] = {
        {{0x12, 0x34, 0x56, 0x05, 0x78, 0x02, 0x9A, 0xBC}, {0x563412, 0x05, 0x0278, 0x9A}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, {0xFFFFFF, 0xFF, 0xFFFF, 0xFF}},
        {{0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}, {0x828180, 0x83, 0x8584, 0x86}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, {0, 0, 0, 0}},
    };
    Contact();
    for (const Row& r : rows)
        panel.QueueRawEvent(r.e);
    poller->PollNext();
    const auto got = poller->Records();
    ASSERT_EQ(got.size(), 1u + std::size(rows));  // LinkFirstMade, then the events
    for (size_t i = 0; i < std::size(rows); ++i) {
        const EventRecord& want = rows[i].record;
        const EventRecord& r = got[1 + i];
        EXPECT_EQ(r.serial, want.serial) << "row " << i;
        EXPECT_EQ(r.type, want.type) << "row " << i;
        EXPECT_EQ(r.index, want.index) << "row " << i;
        EXPECT_EQ(r.value, want.value) << "row " << i;
    }
}

TEST_F(Engine, TogglesRestartAtOneAfterARestoredLink)
{
    panel.SetStatusData(true, 1);  // every status flips the status toggle
    QueueEvents(1);
    Contact();
    ASSERT_EQ(poller->SlotAt(1).flags & (SlotEventToggle | SlotStatusToggle), 0u) << "both flipped once";
    panel.SetSilent(true);
    poller->PollNext();
    ASSERT_FALSE(poller->SlotAt(1).flags & SlotOnline);
    panel.SetSilent(false);
    QueueEvents(1);
    panel.ClearRequests();
    poller->PollNext();
    const auto r = poller->Records();
    ASSERT_TRUE(std::any_of(r.begin(), r.end(), [](const EventRecord& e) { return IsLink(e, LinkRestored); }));
    std::vector<uint8_t> codes;
    for (const Bytes& f : Frames())
        if (IsStatus(f) || IsFetch(f))
            codes.push_back(f[1]);
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x23, 0x21, 0x20}));
}

// Each exchange of the status step fails in turn: the step ends there, the
// panel goes off line and its write and commands are dropped.
TEST_F(Engine, AFailedExchangeEndsTheStatusStepOffLine)
{
    struct Row { const char* name; bool (*failing)(const Bytes&); size_t writes, commands; };
    const Row rows[] = {
        {"event", IsFetch, 0, 0},
        {"write", IsWrite, 3, 0},
        {"command", IsCommand, 1, 3},
    };
    Contact();
    for (const Row& row : rows) {
        if (!(poller->SlotAt(1).flags & SlotOnline))
            poller->PollNext();  // the link comes back
        ASSERT_TRUE(poller->SlotAt(1).flags & SlotOnline) << row.name;
        QueueEvents(1);
        ASSERT_TRUE(poller->QueueWrite(RootSerial, RootSerial, 7, WriteBlockZone)) << row.name;
        poller->PostCommand(RootSerial, CmdResetSensors);
        panel.SetRequestHook([this, &row](const Bytes& b) {
            if (row.failing(b))
                panel.FaultNext(VirtualPanel::Fault::BadCheck, 1);
        });
        panel.ClearRequests();
        poller->PollNext();
        panel.SetRequestHook(nullptr);
        EXPECT_EQ(Count(row.failing), 3u) << row.name;
        EXPECT_EQ(Count(IsWrite), row.writes) << row.name;
        EXPECT_EQ(Count(IsCommand), row.commands) << row.name;
        const auto r = poller->Records();
        ASSERT_FALSE(r.empty());
        EXPECT_TRUE(IsLink(r.back(), LinkLost)) << row.name;
        const PanelSlot s = poller->SlotAt(1);
        EXPECT_FALSE(s.flags & SlotOnline) << row.name;
        EXPECT_EQ(s.writeType, 0u) << row.name;
        EXPECT_EQ(s.pendingCommands, 0u) << row.name;
    }
}

TEST_F(Engine, AQueuedWriteTakesTheWriteChannelAtOnce)
{
    Contact();
    ASSERT_TRUE(poller->IsWriteFree(RootSerial));
    ASSERT_TRUE(poller->QueueWrite(RootSerial, RootSerial, 2, WriteKeyClick));
    EXPECT_FALSE(poller->IsWriteFree(RootSerial));
}

TEST_F(Engine, OnlyASettleAnswerOfOneArmsTheTimer)
{
    struct Row { uint8_t answer; bool armed; };
    const Row rows[] = {{2, false}, {0, false}, {1, true}};
    for (const Row& r : rows) {
        poller->ClearPanels();
        poller->SetPanel(1, RootSerial);
        panel.SetSettleFlag(r.answer);
        poller->PollNext();
        const PanelSlot s = poller->SlotAt(1);
        ASSERT_TRUE(s.flags & SlotOnline) << int(r.answer);
        EXPECT_EQ((s.flags & SlotSettleArmed) != 0, r.armed) << int(r.answer);
        EXPECT_EQ(s.settleStamp != 0, r.armed) << int(r.answer);
    }
}

TEST_F(Engine, TenEventsPerPassThenWriteAndCommands)
{
    Contact();
    QueueEvents(25);
    ASSERT_TRUE(poller->QueueWrite(RootSerial, RootSerial, 5, WriteKeyClick));
    poller->PostCommand(RootSerial, CmdResetSensors);
    poller->PollNext();
    const auto f = Frames();
    EXPECT_EQ(Count(IsFetch), 10u);
    EXPECT_EQ(poller->Records().size(), 1u + 10u);  // LinkFirstMade and ten events
    const auto lastFetch = std::find_if(f.rbegin(), f.rend(), IsFetch).base();
    const auto write = std::find_if(f.begin(), f.end(), IsWrite);
    const auto command = std::find_if(f.begin(), f.end(), IsCommand);
    ASSERT_NE(write, f.end());
    ASSERT_NE(command, f.end());
    EXPECT_LE(lastFetch, write);
    EXPECT_LT(write, command);
}

TEST_F(Engine, CommandBitsGatherAndLateBitsWait)
{
    Contact();
    poller->PostCommand(RootSerial, CmdResetSensors);
    poller->PostCommand(RootSerial, CmdResetRelays);
    panel.SetRequestHook([this](const Bytes& b) {
        if (IsCommand(b) && b[2] == 0x03)
            poller->PostCommand(RootSerial, CmdResetAlarm);  // while the exchange runs
    });
    poller->PollNext();
    std::vector<uint8_t> sent;
    for (const Bytes& f : Frames())
        if (IsCommand(f))
            sent.push_back(f[2]);
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x03}));

    panel.ClearRequests();
    poller->PollNext();
    sent.clear();
    for (const Bytes& f : Frames())
        if (IsCommand(f))
            sent.push_back(f[2]);
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x04}));
    EXPECT_EQ(poller->SlotAt(1).pendingCommands, 0u);
}

TEST_F(Engine, WritesWaitForTheReadyStatus)
{
    EXPECT_TRUE(poller->QueueWrite(0, RootSerial, 1, WriteKeyClick));
    EXPECT_TRUE(poller->QueueWrite(12345678, RootSerial, 1, WriteKeyClick));
    EXPECT_EQ(poller->SlotAt(1).writeType, 0u);

    panel.SetWriteReady(false);
    Contact();
    EXPECT_TRUE(poller->IsWriteFree(RootSerial) == false);
    ASSERT_TRUE(poller->QueueWrite(RootSerial, RootSerial, 7, WriteBlockZone));
    EXPECT_FALSE(poller->QueueWrite(RootSerial, RootSerial, 8, WriteBlockZone));
    poller->PollNext();
    EXPECT_EQ(Count(IsWrite), 0u);
    EXPECT_EQ(poller->SlotAt(1).writeType, uint32_t(WriteBlockZone));

    panel.SetWriteReady(true);
    poller->PollNext();
    ASSERT_EQ(Count(IsWrite), 1u);
    EXPECT_EQ(poller->SlotAt(1).writeType, 0u);
    EXPECT_FALSE(poller->IsWriteFree(RootSerial));  // until the next ready status
    EXPECT_EQ(poller->writeFree.load(), 0);
    poller->PollNext();
    EXPECT_TRUE(poller->IsWriteFree(RootSerial));
    EXPECT_EQ(poller->writeFree.load(), 1);
    poller->PollNext();  // free already: no second rise
    EXPECT_EQ(poller->writeFree.load(), 1);
}

TEST_F(Engine, LinkLostDropsWorkAndLinkRestored)
{
    Contact();
    ASSERT_TRUE(poller->QueueWrite(RootSerial, RootSerial, 7, WriteBlockZone));
    poller->PostCommand(RootSerial, CmdResetAlarm);
    panel.SetSilent(true);
    poller->PollNext();
    auto r = poller->Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(IsLink(r[1], LinkLost));
    const PanelSlot s = poller->SlotAt(1);
    EXPECT_EQ(s.writeType, 0u);
    EXPECT_EQ(s.pendingCommands, 0u);
    EXPECT_TRUE(poller->IsWriteFree(RootSerial));

    panel.SetSilent(false);
    panel.ClearRequests();
    poller->PollNext();
    r = poller->Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(IsLink(r[2], LinkRestored));
    EXPECT_EQ(Count(IsPreamble), 0u);
}

TEST_F(Engine, SetPanelDuringACycleDropsItsResult)
{
    Contact();
    panel.SetRequestHook([this](const Bytes& b) {
        if (IsStatus(b))
            poller->SetPanel(1, RootSerial);
    });
    poller->PollNext();
    EXPECT_EQ(poller->SlotAt(1).flags, 0u);
    panel.SetRequestHook(nullptr);
    panel.ClearRequests();
    poller->PollNext();
    EXPECT_EQ(Count(IsPreamble), 5u);
}

TEST_F(Engine, SettleTimerAfterThreeQuietSeconds)
{
    panel.SetSettleFlag(1);
    poller->Start();
    ASSERT_TRUE(poller->WaitFor([](auto& r) { return !r.empty(); }, 5000));
    // Events for about two seconds keep pushing the timer forward.
    for (unsigned i = 0; i < 4; ++i) {
        panel.QueueEvent(RootSerial, 3, 1, 1);
        ASSERT_TRUE(poller->WaitFor([i](auto& r) { return r.size() >= 2 + i; }, 5000));
        if (i < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const uint64_t lastEvent = NowMs();
    EXPECT_EQ(poller->settled.load(), 0);
    while (poller->settled.load() == 0 && NowMs() - lastEvent < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t quiet = NowMs() - lastEvent;
    EXPECT_GE(quiet, 2900u);
    EXPECT_LE(quiet, 6000u);
    const uint64_t t = NowMs();
    while (poller->settled.load() < 3 && NowMs() - t < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(poller->settled.load(), 3);  // again on every later pass
    poller->Stop();
}

TEST_F(Engine, StopGivesUpOnAHookThatHangs)
{
    std::atomic<bool> inHook{false};
    poller->hook = [&inHook](const EventRecord& r) {
        if (r.type == 3) {
            inHook = true;
            std::this_thread::sleep_for(std::chrono::seconds(5));
        }
    };
    panel.QueueEvent(RootSerial, 3, 1, 1);
    poller->Start();
    const uint64_t t0 = NowMs();
    while (!inHook && NowMs() - t0 < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(inHook);
    const uint64_t s0 = NowMs();
    poller->Stop();
    const uint64_t stopped = NowMs() - s0;
    EXPECT_GE(stopped, 1800u);
    EXPECT_LE(stopped, 3500u);
    const size_t requestsAtStop = panel.Requests().size();
    poller.reset();  // waits for the hung thread; it must not touch the line again
    EXPECT_EQ(panel.Requests().size(), requestsAtStop);
}

TEST_F(Engine, StopEndsARunningPassPromptly)
{
    panel.SetSilent(true);  // every pass waits on the line
    poller->Start();
    ASSERT_TRUE(panel.WaitForRequests(3, 5000));
    const uint64_t t0 = NowMs();
    poller->Stop();
    EXPECT_LE(NowMs() - t0, 1000u);
}

TEST_F(Engine, NoEventLostOrDoubledUnderLineFaults)
{
    constexpr unsigned N = 200;
    Contact();
    QueueEvents(N);
    panel.FaultEvery(VirtualPanel::Fault::BadCheck, 7);
    panel.FaultEvery(VirtualPanel::Fault::Silent, 11);
    poller->Start();
    auto events = [](const std::vector<EventRecord>& r) {
        return std::count_if(r.begin(), r.end(), [](const EventRecord& e) { return e.type == 1; });
    };
    poller->WaitFor([&](auto& r) { return events(r) >= N; }, 90000);
    poller->Stop();
    std::vector<uint32_t> seen;
    for (const EventRecord& e : poller->Records())
        if (e.type == 1)
            seen.push_back(e.index);
    std::vector<uint32_t> expected(N);
    for (unsigned i = 0; i < N; ++i)
        expected[i] = i;
    EXPECT_EQ(seen, expected);
}
}  // namespace
