// Answers at the edge of what the station waits for and beyond it: the
// allowance learnt from them stops at its ceiling of a second, and a line
// that answers later than that loses the link at its status step, as a
// silent one does.
#include <algorithm>
#include <mutex>

#include "PanelLine.h"
#include "protocol/P2bPoller.h"

namespace {

constexpr uint32_t CeilingMs = 1000;
constexpr unsigned JustWithinCeilingMs = 970;
constexpr unsigned BeyondCeilingMs = 1200;
constexpr int LatePasses = 2;

class WatchedPoller : public CP2bPoller {
public:
    ~WatchedPoller() override { WaitForThreadEnd(); }
    uint32_t AllowanceMs() const { return port.AnswerAllowanceMs(); }
    std::vector<EventRecord> Records() const
    {
        std::lock_guard<std::mutex> g(m);
        return records;
    }

protected:
    void OnEvent(const EventRecord& r) override
    {
        std::lock_guard<std::mutex> g(m);
        records.push_back(r);
    }

private:
    mutable std::mutex m;
    std::vector<EventRecord> records;
};

class LateCeiling : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(panel.IsReady());
        panel.SetSerial(RootSerial);
        ASSERT_TRUE(poller.OpenPort(1));
    }

    ConfigHome home;
    VirtualPanel panel{PortFolder(), 1};
    WatchedPoller poller;
};

// Their lateness and the margin would take the allowance past the ceiling.
// The station asks for a few seconds, long enough to learn from them.
TEST_F(LateCeiling, AnswersJustWithinTheCeilingTakeTheAllowanceNoFurther)
{
    panel.SetDelayMs(JustWithinCeilingMs);
    panel.FaultEvery(VirtualPanel::Fault::Late, 1);
    const uint64_t until = NowMs() + 3 * JustWithinCeilingMs;
    uint32_t highest = 0;
    for (uint32_t answer = 0; NowMs() < until;) {
        poller.QuerySettleFlag(1, answer);
        highest = std::max(highest, poller.AllowanceMs());
    }
    EXPECT_GT(highest, 100u) << "the late answers were to be learnt from";
    EXPECT_LE(highest, CeilingMs);
}

TEST_F(LateCeiling, AnswersLaterThanTheCeilingLoseTheLink)
{
    poller.SetPanel(1, RootSerial);
    poller.PollNext();
    ASSERT_TRUE(poller.SlotAt(1).flags & SlotOnline);
    const size_t contact = poller.Records().size();

    panel.SetDelayMs(BeyondCeilingMs);
    panel.FaultEvery(VirtualPanel::Fault::Late, 1);
    poller.PollNext();
    EXPECT_FALSE(poller.SlotAt(1).flags & SlotOnline);
    const std::vector<EventRecord> records = poller.Records();
    ASSERT_EQ(records.size(), contact + 1) << "the link lost, and nothing else";
    EXPECT_EQ(records.back().type, EventTypeLink);
    EXPECT_EQ(records.back().value, uint32_t(LinkLost));
    EXPECT_LE(poller.AllowanceMs(), CeilingMs);

    // The bytes go on coming in, each answer while a later request waits.
    for (int pass = 1; pass < LatePasses; ++pass) {
        poller.PollNext();
        EXPECT_LE(poller.AllowanceMs(), CeilingMs) << "pass " << pass;
    }
}

}  // namespace
