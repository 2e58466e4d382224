// Answers that come after the station gave up on them, against the virtual
// panel: they never count for a later request, and they teach the station to
// wait longer.
#include <atomic>

#include "PanelLine.h"
#include "protocol/P2bPoller.h"

namespace {

class LateAnswer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(panel.IsReady());
        panel.SetSerial(RootSerial);
        ASSERT_TRUE(poller.OpenPort(1));
    }

    ConfigHome home;
    VirtualPanel panel{PortFolder(), 1};
    CP2bPoller poller;
};

// The panel resends its head event until a fetch with the other toggle; the
// late answer to the first fetch must not pass for the answer to the next.
TEST_F(LateAnswer, LateEventIsNotTakenForTheNextOne)
{
    panel.QueueEvent(RootSerial, 1, 3, 0x11);
    panel.QueueEvent(RootSerial, 1, 4, 0x22);
    panel.SetDelayMs(150);  // every answer: each retry's answer falls into the next read
    panel.FaultEvery(VirtualPanel::Fault::Late, 1);
    bool present = false;
    uint8_t first[8] = {}, second[8] = {};
    ASSERT_TRUE(poller.FetchEvent(1, 1, present, first));
    ASSERT_TRUE(present);
    ASSERT_TRUE(poller.FetchEvent(1, 0, present, second));
    ASSERT_TRUE(present);
    uint8_t third[8] = {};
    ASSERT_TRUE(poller.FetchEvent(1, 1, present, third));
    EXPECT_FALSE(present) << "a fetch took the late answer for a new event: " << int(third[4]);
    EXPECT_EQ(first[4], 3);
    EXPECT_EQ(second[4], 4) << "the second fetch got the first event again";
    const auto acknowledged = panel.AcknowledgedEvents();
    ASSERT_EQ(acknowledged.size(), 2u);
    EXPECT_EQ(acknowledged[0][4], 3);
    EXPECT_EQ(acknowledged[1][4], 4);
}

// Each root query answered later than the one before, each later than the
// next query: the first answer that comes serves for the same question asked
// again, and the search finds the root.
TEST_F(LateAnswer, RootSearchGoesOnWhileAnswersComeLate)
{
    std::atomic<unsigned> queries{0};
    panel.SetRequestHook([&](const Bytes& request) {
        if (request != Bytes{0x80, 0x00, 0x00, 0x00, 0x00})
            return;
        static constexpr unsigned Lateness[] = {150, 250, 350};
        const unsigned n = queries++;
        if (n < 3) {
            panel.SetDelayMs(Lateness[n]);
            panel.FaultNext(VirtualPanel::Fault::Late, 1);
        }
    });
    EXPECT_EQ(poller.FindRoot(), RootSerial);
    EXPECT_GE(queries.load(), 2u);
    EXPECT_LE(queries.load(), 4u);
}

}  // namespace
