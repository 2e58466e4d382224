// The tree's poll thread against the window's side: a running poll thread over
// a pseudo-terminal fills and prunes the tree from a virtual panel's reports
// (slaves, a refused cycle, link losses, power-offs, a silent root), while the
// test's thread reads the model and queues commands and writes the whole time,
// as the window's handlers do. Built with ThreadSanitizer, it must run clean.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "protocol/PanelLine.h"
#include "tree/P2bTree.h"

namespace {

constexpr uint32_t Kind2Slave = 10310001;
constexpr uint32_t Kind1Slave = 10300002;
constexpr uint32_t Kind0Slave = 5000;  // behind Kind2Slave
constexpr uint32_t Serials[] = {RootSerial, Kind2Slave, Kind1Slave, Kind0Slave};
constexpr unsigned Rounds = 4;
constexpr unsigned WaitMs = 60000;

// The tree with a count of what the poll thread hands it: the records the
// panel reported, and the engine's own link records for the root.
class PolledTree : public CP2bTree {
public:
    ~PolledTree() override { WaitForThreadEnd(); }

    unsigned Reported() const { return reported; }
    unsigned RootLinks(uint32_t value) const { return rootLinks[value]; }

protected:
    void OnEvent(const EventRecord& record) override
    {
        CP2bTree::OnEvent(record);
        if (record.serial == RootSerial && record.type == EventTypeLink)
            ++rootLinks[record.value & 3];
        else
            ++reported;
    }

private:
    std::atomic<unsigned> reported{0};
    std::atomic<unsigned> rootLinks[4]{};
};

bool IsWrite(const Bytes& b) { return b.size() == 7 && b[0] != 0x80 && b[1] >= 0x24 && b[1] <= 0x2B; }
bool IsCommand(const Bytes& b) { return b.size() == 5 && b[1] == 0x1B; }

class PollThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(panel.IsReady());
        panel.SetSerial(RootSerial);
        ASSERT_TRUE(tree.OpenPort(1));
        tree.SetPanel(1, RootSerial);
        tree.Start();
    }

    void Queue(uint32_t serial, uint8_t type, uint16_t index, uint8_t value)
    {
        panel.QueueEvent(serial, type, index, value);
        ++queued;
    }
    void QueueSlave(uint32_t master, uint32_t slave)
    {
        Queue(master, 8, static_cast<uint16_t>(slave & 0xFFFF), static_cast<uint8_t>(slave >> 16));
    }

    // One pass over everything the window reads, and a command and a write as
    // the operator gives them; any value out of its range is counted.
    void WindowSweep()
    {
        for (uint32_t serial : Serials) {
            const int32_t mode = tree.GetMode(serial);
            const int32_t lines = tree.GetLines(serial);
            badReads += mode < ModeLinked || mode > ModeNoLink;
            badReads += lines != LinesUnknown && (lines < 0 || lines > 15);
            for (uint32_t zone = 0; zone < ZoneCount; zone += 17) {
                const int32_t state = tree.GetZoneState(serial, zone);
                badReads += (state < 0 || state > ZoneUnknown) && state != ZoneBlocked;
            }
            for (uint32_t index = 0; index < DeviceSlots; index += 31) {
                const int32_t type = tree.GetDeviceType(serial, index);
                const int32_t status = tree.GetDeviceStatus(serial, index);
                badReads += type != DeviceTypePlain && type != DeviceTypeSmoke && type != DeviceTypeHeat &&
                            type != DeviceTypeUnknown;
                badReads += status < 0 || status > 255;
            }
            uint32_t slaves[SlaveCount];
            if (tree.GetSlaves(serial, slaves))
                for (uint32_t slave : slaves)
                    badReads += slave == serial;
            const uint32_t route = tree.RoutePanel(serial);
            badReads += route != 0 && route != RootSerial;
        }
        const uint32_t target = Serials[sweeps % std::size(Serials)];
        tree.PostCommand(target, CmdResetSensors);
        if (tree.SendWrite(target, 1 + sweeps % 64, WriteBlockZone))
            ++writesQueued;
        ++sweeps;
    }

    // Sweeps until done holds; false when it did not within WaitMs.
    bool SweepUntil(const std::function<bool()>& done)
    {
        const uint64_t deadline = NowMs() + WaitMs;
        while (!done()) {
            if (NowMs() > deadline)
                return false;
            WindowSweep();
        }
        return true;
    }

    bool AllReported() { return panel.PendingEvents() == 0 && tree.Reported() >= queued; }

    ConfigHome home;
    VirtualPanel panel{PortFolder(), 1};
    PolledTree tree;
    unsigned queued = 0;
    unsigned badReads = 0;
    unsigned sweeps = 0;
    unsigned writesQueued = 0;
};

TEST_F(PollThread, WindowReadsWhileThePollThreadBuildsAndPrunesTheTree)
{
    ASSERT_TRUE(SweepUntil([&] { return tree.RootLinks(LinkFirstMade) == 1; }));
    for (unsigned round = 0; round < Rounds; ++round) {
        QueueSlave(RootSerial, Kind2Slave);
        QueueSlave(RootSerial, Kind1Slave);
        QueueSlave(Kind2Slave, Kind0Slave);
        QueueSlave(Kind0Slave, RootSerial);  // would close a cycle: refused
        Queue(Kind2Slave, 1, static_cast<uint16_t>(round), 0x81);
        Queue(Kind2Slave, 2, static_cast<uint16_t>(100 + round), 1);
        Queue(Kind2Slave, 0, 0, static_cast<uint8_t>(32 + round));  // line report
        Queue(Kind1Slave, 4, 5, static_cast<uint8_t>(40 + round));  // smoke level
        Queue(Kind1Slave, 0, 0, 2);  // working mode
        Queue(Kind2Slave, EventTypeLink, 0, LinkLost);  // forgets it and removes Kind0Slave
        Queue(Kind1Slave, 0, 0, 1);  // power off
        ASSERT_TRUE(SweepUntil([&] { return AllReported(); })) << "round " << round;

        // A silent root: the engine's link loss forgets the root and removes every slave.
        const unsigned lost = tree.RootLinks(LinkLost);
        panel.SetSilent(true);
        ASSERT_TRUE(SweepUntil([&] { return tree.RootLinks(LinkLost) > lost; })) << "round " << round;
        panel.SetSilent(false);
        ASSERT_TRUE(SweepUntil([&] { return tree.RootLinks(LinkRestored) > round; })) << "round " << round;
    }
    // A last report that stays.
    QueueSlave(RootSerial, Kind2Slave);
    QueueSlave(RootSerial, Kind1Slave);
    QueueSlave(Kind2Slave, Kind0Slave);
    QueueSlave(Kind0Slave, RootSerial);
    Queue(Kind2Slave, 1, 7, 0x81);
    Queue(Kind1Slave, 0, 0, 2);
    ASSERT_TRUE(SweepUntil([&] { return AllReported(); }));
    tree.Stop();

    EXPECT_EQ(badReads, 0u);
    uint32_t slaves[SlaveCount];
    ASSERT_TRUE(tree.GetSlaves(RootSerial, slaves));
    EXPECT_EQ(slaves[0], Kind2Slave);
    EXPECT_EQ(slaves[1], Kind1Slave);
    ASSERT_TRUE(tree.GetSlaves(Kind2Slave, slaves));
    EXPECT_EQ(slaves[0], Kind0Slave);
    EXPECT_EQ(tree.GetZoneState(Kind2Slave, 7), 0x81);
    EXPECT_EQ(tree.GetMode(Kind1Slave), ModeWorking);
    EXPECT_EQ(tree.RoutePanel(Kind0Slave), RootSerial);
    ASSERT_TRUE(tree.GetSlaves(Kind0Slave, slaves));
    EXPECT_EQ(slaves[0], 0u) << "the cycle back to the root was refused";

    // Writes and commands went out while the tree changed under them; a write
    // can die with the link, never come out of nowhere. A write repeated at
    // once is the same write's next attempt.
    size_t writes = 0, commands = 0;
    const auto requests = panel.Requests();
    for (size_t i = 0; i < requests.size(); ++i) {
        const Bytes& bytes = requests[i].bytes;
        writes += IsWrite(bytes) && (i == 0 || requests[i - 1].bytes != bytes);
        commands += IsCommand(bytes);
    }
    EXPECT_GT(writes, 0u);
    EXPECT_LE(writes, writesQueued);
    EXPECT_GT(commands, 0u);
}

}  // namespace
