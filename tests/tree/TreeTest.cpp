#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tree/P2bTree.h"

namespace {

constexpr uint32_t Kind2Serial = 10310001;
constexpr uint32_t Kind1Serial = 10300001;
constexpr uint32_t Kind0Serial = 5000;

enum class NoteKind { Added, Removed, Device, Zone, Lines, Mode };

struct Note {
    NoteKind kind;
    uint32_t serial;
    uint32_t index;
    bool operator==(const Note&) const = default;
};

void PrintTo(const Note& note, std::ostream* out)
{
    static const char* const names[] = {"Added", "Removed", "Device", "Zone", "Lines", "Mode"};
    *out << names[static_cast<int>(note.kind)] << '(' << note.serial << ',' << note.index << ')';
}

// The tree alone, no serial line: every notification is recorded in order.
class RecordingTree : public CP2bTree {
public:
    using CP2bTree::OnEvent;
    using CP2bTree::OnSettled;
    using CP2bTree::SetDeviceType;
    using CP2bTree::SetSmokeLevel;
    using CP2bTree::SetZoneState;

    void Record(uint32_t serial, uint32_t type, uint32_t index, uint32_t value)
    {
        OnEvent(EventRecord{serial, type, index, value});
    }

    std::vector<Note> notes;

protected:
    void OnPanelAdded(uint32_t serial) override { notes.push_back({NoteKind::Added, serial, 0}); }
    void OnPanelRemoved(uint32_t serial) override
    {
        notes.push_back({NoteKind::Removed, serial, 0});
    }
    void OnDeviceChanged(uint32_t serial, uint32_t index) override
    {
        notes.push_back({NoteKind::Device, serial, index});
    }
    void OnZoneChanged(uint32_t serial, uint32_t zone) override
    {
        notes.push_back({NoteKind::Zone, serial, zone});
    }
    void OnLinesChanged(uint32_t serial) override { notes.push_back({NoteKind::Lines, serial, 0}); }
    void OnModeChanged(uint32_t serial) override { notes.push_back({NoteKind::Mode, serial, 0}); }
};

// The notes of a whole-panel change where every value really changes: the
// lines (when they changed too), type then status of each device, each zone.
void AppendPanelNotes(std::vector<Note>& notes, uint32_t serial, bool lines)
{
    if (lines)
        notes.push_back({NoteKind::Lines, serial, 0});
    for (uint32_t index = FirstDevice(serial); index < FirstDevice(serial) + DeviceCount(serial);
         ++index) {
        notes.push_back({NoteKind::Device, serial, index});
        notes.push_back({NoteKind::Device, serial, index});
    }
    for (uint32_t zone = 0; zone < ZoneCount; ++zone)
        notes.push_back({NoteKind::Zone, serial, zone});
}

size_t CountNotes(const std::vector<Note>& notes, const Note& wanted)
{
    return static_cast<size_t>(std::count(notes.begin(), notes.end(), wanted));
}

std::vector<uint32_t> Slaves(CP2bTree& tree, uint32_t serial)
{
    uint32_t slaves[SlaveCount] = {};
    EXPECT_TRUE(tree.GetSlaves(serial, slaves)) << serial;
    return {std::begin(slaves), std::end(slaves)};
}

TEST(TreeTest, FirstRecordOfAnyTypeCreatesNodeAfterItsReset)
{
    struct Row {
        uint32_t serial;
        uint32_t type;
        size_t resetNotes;
    };
    const Row rows[] = {
        {Kind2Serial, 3, 1793}, {Kind1Serial, 3, 767}, {Kind0Serial, 3, 257},
        {Kind1Serial, 10, 767}, {Kind0Serial, 255, 257},
    };
    for (const Row& row : rows) {
        const std::string name =
            "serial " + std::to_string(row.serial) + " type " + std::to_string(row.type);
        RecordingTree tree;
        tree.Record(row.serial, row.type, 1, 1);
        std::vector<Note> expected;
        AppendPanelNotes(expected, row.serial, true);
        ASSERT_EQ(expected.size(), row.resetNotes) << name;
        expected.push_back({NoteKind::Added, row.serial, 0});
        EXPECT_EQ(tree.notes, expected) << name;
        EXPECT_EQ(tree.GetMode(row.serial), ModeLinked) << name;
        EXPECT_EQ(tree.GetLines(row.serial), LinesUnknown) << name;
        EXPECT_EQ(tree.GetZoneState(row.serial, 1), ZoneUnknown) << name;
    }
}

TEST(TreeTest, RecordWithSerialZeroCreatesNothing)
{
    RecordingTree tree;
    tree.Record(0, 1, 3, 129);
    tree.Record(0, 7, 0, LinkLost);
    tree.Record(0, 8, 5, 0);
    EXPECT_TRUE(tree.notes.empty());
    EXPECT_EQ(tree.FindPanel(0), nullptr);
}

TEST(TreeTest, RecordsChangeTheModel)
{
    using Read = std::function<int32_t(CP2bTree&)>;
    const uint32_t k = Kind2Serial;
    struct Row {
        const char* name;
        std::vector<EventRecord> records;
        Read read;
        int32_t expected;
    };
    const Row rows[] = {
        {"status on unknown device makes its type 0", {{k, 2, 5, 3}},
         [k](CP2bTree& t) { return t.GetDeviceType(k, 5); }, DeviceTypePlain},
        {"status on unknown device is stored", {{k, 2, 5, 3}},
         [k](CP2bTree& t) { return t.GetDeviceStatus(k, 5); }, 3},
        {"status keeps a smoke detector", {{k, 4, 5, 40}, {k, 2, 5, 3}},
         [k](CP2bTree& t) { return t.GetDeviceType(k, 5); }, DeviceTypeSmoke},
        {"smoke level", {{k, 4, 5, 40}},
         [k](CP2bTree& t) { return t.GetSmokeLevel(k, 5); }, 40},
        {"dust level", {{k, 5, 5, 12}},
         [k](CP2bTree& t) { return t.GetDustLevel(k, 5); }, 12},
        {"smoke then heat: a heat detector", {{k, 4, 7, 40}, {k, 6, 7, 100}},
         [k](CP2bTree& t) { return t.GetDeviceType(k, 7); }, DeviceTypeHeat},
        {"smoke then heat: no smoke level", {{k, 4, 7, 40}, {k, 6, 7, 100}},
         [k](CP2bTree& t) { return t.GetSmokeLevel(k, 7); }, 0},
        {"smoke then heat: temperature", {{k, 4, 7, 40}, {k, 6, 7, 100}},
         [k](CP2bTree& t) { return t.GetTemperature(k, 7); }, 30},
        {"temperature keeps the rate-of-rise bit", {{k, 6, 7, 95}},
         [k](CP2bTree& t) { return t.GetTemperature(k, 7); }, 25},
        {"reading at index 0 ignored", {{k, 4, 0, 40}},
         [k](CP2bTree& t) { return t.GetDeviceType(k, 0); }, DeviceTypeUnknown},
        {"reading at index 256 ignored", {{k, 4, 256, 40}},
         [k](CP2bTree& t) { return t.GetDeviceType(k, 256); }, DeviceTypeUnknown},
        {"zone state", {{k, 1, 3, 0x81}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, 0x81},
        {"block report value 0", {{k, 9, 3, 0}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, ZoneBlocked},
        {"unblock report value 1", {{k, 9, 3, 1}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, ZoneInUseNormal},
        {"unblock report value 7", {{k, 9, 3, 7}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, ZoneInUseNormal},
        {"code 2: working, after a reset", {{k, 0, 0, 2}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeWorking},
        {"code 2 makes zones unknown again", {{k, 1, 3, 0x81}, {k, 0, 0, 2}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, ZoneUnknown},
        {"code 9: configuration", {{k, 0, 0, 9}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeConfig},
        {"code 9 forgets devices", {{k, 0, 0, 9}},
         [k](CP2bTree& t) { return t.GetDeviceStatus(k, 0); }, DeviceStatusAbsent},
        {"code 12: configuration", {{k, 0, 0, 12}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeConfig},
        {"code 13: failure", {{k, 0, 0, 13}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeFailure},
        {"code 16: failure", {{k, 0, 0, 16}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeFailure},
        {"code 13 forgets zones", {{k, 0, 0, 13}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, ZoneAbsent},
        {"code 30: configuration", {{k, 0, 0, 31}, {k, 0, 0, 30}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeConfig},
        {"code 31: working", {{k, 0, 0, 31}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeWorking},
        {"code 31 keeps zones", {{k, 1, 3, 0x81}, {k, 0, 0, 31}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, 0x81},
        {"code 0 resets, mode kept", {{k, 0, 0, 31}, {k, 0, 0, 0}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeWorking},
        {"code 0 resets zones", {{k, 1, 3, 0x81}, {k, 0, 0, 0}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, ZoneUnknown},
        {"code 1 forgets, mode kept", {{k, 0, 0, 31}, {k, 0, 0, 1}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeWorking},
        {"code 1 forgets zones", {{k, 1, 3, 0x81}, {k, 0, 0, 1}},
         [k](CP2bTree& t) { return t.GetZoneState(k, 3); }, ZoneAbsent},
        {"code 37: lines", {{k, 0, 0, 37}},
         [k](CP2bTree& t) { return t.GetLines(k); }, 5},
        {"code 47: lines", {{k, 0, 0, 47}},
         [k](CP2bTree& t) { return t.GetLines(k); }, 15},
        {"code 48 is no line report", {{k, 0, 0, 48}},
         [k](CP2bTree& t) { return t.GetLines(k); }, LinesUnknown},
        {"unlisted code 3 changes no mode", {{k, 0, 0, 31}, {k, 0, 0, 3}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeWorking},
        {"link lost", {{k, 7, 0, LinkLost}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeNoLink},
        {"link first failed", {{k, 7, 0, LinkFirstFailed}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeNoLink},
        {"link restored", {{k, 0, 0, 31}, {k, 7, 0, LinkRestored}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeLinked},
        {"link first made", {{k, 7, 0, LinkLost}, {k, 7, 0, LinkFirstMade}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeLinked},
        {"other link value", {{k, 0, 0, 31}, {k, 7, 0, 5}},
         [k](CP2bTree& t) { return t.GetMode(k); }, ModeWorking},
    };
    for (const Row& row : rows) {
        RecordingTree tree;
        for (const EventRecord& record : row.records)
            tree.OnEvent(record);
        EXPECT_EQ(row.read(tree), row.expected) << row.name;
    }
}

TEST(TreeTest, RepeatedReportsNotifyNothing)
{
    RecordingTree tree;
    const uint32_t k = Kind1Serial;
    const EventRecord records[] = {{k, 1, 3, 0x81}, {k, 2, 5, 3}, {k, 4, 9, 40}, {k, 0, 0, 31}};
    for (const EventRecord& record : records)
        tree.OnEvent(record);
    const size_t before = tree.notes.size();
    for (const EventRecord& record : records)
        tree.OnEvent(record);
    EXPECT_EQ(tree.notes.size(), before);
}

TEST(TreeTest, SettersIgnoreIndexesOutOfRange)
{
    using Set = std::function<void(RecordingTree&, PanelNode*)>;
    struct Row {
        const char* name;
        Set set;
        bool notified;
    };
    const Row rows[] = {
        {"type at 767", [](RecordingTree& t, PanelNode* n) { t.SetDeviceType(n, 767, 1); }, true},
        {"type at 768", [](RecordingTree& t, PanelNode* n) { t.SetDeviceType(n, 768, 1); }, false},
        {"smoke at 0", [](RecordingTree& t, PanelNode* n) { t.SetSmokeLevel(n, 0, 9); }, false},
        {"smoke at 1", [](RecordingTree& t, PanelNode* n) { t.SetSmokeLevel(n, 1, 9); }, true},
        {"smoke at 767", [](RecordingTree& t, PanelNode* n) { t.SetSmokeLevel(n, 767, 9); }, true},
        {"smoke at 768", [](RecordingTree& t, PanelNode* n) { t.SetSmokeLevel(n, 768, 9); }, false},
        {"zone 255", [](RecordingTree& t, PanelNode* n) { t.SetZoneState(n, 255, 1); }, true},
        {"zone 256", [](RecordingTree& t, PanelNode* n) { t.SetZoneState(n, 256, 1); }, false},
    };
    for (const Row& row : rows) {
        RecordingTree tree;
        PanelNode* node = tree.AddPanel(Kind0Serial);
        ASSERT_NE(node, nullptr);
        tree.notes.clear();
        row.set(tree, node);
        EXPECT_EQ(tree.notes.size(), row.notified ? 1u : 0u) << row.name;
    }
}

TEST(TreeTest, SlaveReports)
{
    RecordingTree tree;
    const uint32_t root = Kind2Serial;
    tree.Record(root, 8, 0x1234, 0x9D);  // slave 0x9D1234
    for (uint32_t slave = 101; slave <= 107; ++slave)
        tree.Record(root, 8, slave, 0);
    const size_t before = tree.notes.size();
    tree.Record(root, 8, 103, 0);  // listed already
    tree.Record(root, 8, 108, 0);  // a ninth
    tree.Record(root, 8, 0, 0);
    const std::vector<uint32_t> expected = {0x9D1234, 101, 102, 103, 104, 105, 106, 107};
    EXPECT_EQ(Slaves(tree, root), expected);
    EXPECT_EQ(tree.notes.size(), before);
    EXPECT_EQ(tree.FindPanel(101), nullptr) << "a slave report creates no node for the slave";
}

TEST(TreeTest, ZeroSlaveReportAddsNothing)
{
    RecordingTree tree;
    tree.Record(Kind0Serial, 8, 0, 0);
    EXPECT_EQ(Slaves(tree, Kind0Serial), std::vector<uint32_t>(SlaveCount, 0));
}

TEST(TreeTest, LinkLostOnRootRemovesSlavesThenChangesMode)
{
    RecordingTree tree;
    const uint32_t root = Kind2Serial;
    const uint32_t slave1 = Kind1Serial;
    const uint32_t slave2 = Kind0Serial;
    const uint32_t slave11 = Kind0Serial + 1;
    tree.Record(root, 0, 0, 33);  // lines reported, so that forgetting changes them
    tree.Record(root, 8, slave1 & 0xFFFF, slave1 >> 16);
    tree.Record(root, 8, slave2, 0);
    tree.Record(slave1, 8, slave11, 0);
    tree.Record(slave2, 3, 0, 0);
    tree.Record(slave11, 3, 0, 0);
    tree.notes.clear();

    tree.Record(root, 7, 0, LinkLost);

    std::vector<Note> expected;
    AppendPanelNotes(expected, root, true);
    AppendPanelNotes(expected, slave1, false);
    AppendPanelNotes(expected, slave11, false);
    expected.push_back({NoteKind::Removed, slave11, 0});
    expected.push_back({NoteKind::Removed, slave1, 0});
    AppendPanelNotes(expected, slave2, false);
    expected.push_back({NoteKind::Removed, slave2, 0});
    expected.push_back({NoteKind::Mode, root, 0});
    EXPECT_EQ(tree.notes, expected);

    for (uint32_t slave : {slave1, slave2, slave11}) {
        EXPECT_EQ(tree.FindPanel(slave), nullptr) << slave;
        EXPECT_EQ(tree.GetMode(slave), ModeNoLink) << slave;
    }
    EXPECT_EQ(tree.GetMode(root), ModeNoLink);
    EXPECT_EQ(tree.GetLines(root), LinesUnknown);
    EXPECT_EQ(tree.GetDeviceType(root, 767), DeviceTypePlain);
    EXPECT_EQ(tree.GetDeviceStatus(root, 767), DeviceStatusAbsent);
    EXPECT_EQ(tree.GetZoneState(root, 255), ZoneAbsent);
    EXPECT_EQ(Slaves(tree, root), std::vector<uint32_t>(SlaveCount, 0));
}

// Every record that forgets: all absent, the slaves' nodes gone, then its mode.
TEST(TreeTest, ForgettingRecordsMakeEverythingAbsent)
{
    struct Row {
        const char* name;
        uint32_t type;
        uint32_t value;
        int32_t mode;
    };
    const Row rows[] = {
        {"link lost", 7, LinkLost, ModeNoLink},
        {"first contact failed", 7, LinkFirstFailed, ModeNoLink},
        {"power off", 0, 1, ModeWorking},
        {"configuration from the panel", 0, 9, ModeConfig},
        {"configuration left, panel", 0, 10, ModeConfig},
        {"configuration from a computer", 0, 11, ModeConfig},
        {"configuration left, computer", 0, 12, ModeConfig},
        {"configuration erased", 0, 13, ModeFailure},
        {"configuration has errors", 0, 14, ModeFailure},
        {"failure 1", 0, 15, ModeFailure},
        {"failure 2", 0, 16, ModeFailure},
        {"not in working mode", 0, 30, ModeConfig},
    };
    const uint32_t root = Kind1Serial;
    const uint32_t slave = Kind0Serial;
    for (const Row& row : rows) {
        RecordingTree tree;
        tree.Record(root, 0, 0, 31);  // working mode
        tree.Record(root, 0, 0, 33);  // lines reported
        tree.Record(root, 2, 5, 1);
        tree.Record(root, 1, 3, 0x81);
        tree.Record(root, 8, slave, 0);
        tree.Record(slave, 1, 0, 0x81);
        tree.notes.clear();

        tree.Record(root, row.type, 0, row.value);

        EXPECT_EQ(tree.GetLines(root), LinesUnknown) << row.name;
        EXPECT_EQ(tree.GetDeviceType(root, 5), DeviceTypePlain) << row.name;
        EXPECT_EQ(tree.GetDeviceStatus(root, 5), DeviceStatusAbsent) << row.name;
        EXPECT_EQ(tree.GetZoneState(root, 3), ZoneAbsent) << row.name;
        EXPECT_EQ(tree.GetZoneState(root, 4), ZoneAbsent) << row.name;
        EXPECT_EQ(tree.FindPanel(slave), nullptr) << row.name;
        EXPECT_EQ(CountNotes(tree.notes, {NoteKind::Removed, slave, 0}), 1u) << row.name;
        EXPECT_EQ(Slaves(tree, root), std::vector<uint32_t>(SlaveCount, 0)) << row.name;
        EXPECT_EQ(tree.GetMode(root), row.mode) << row.name;
    }
}

TEST(TreeTest, SettlingMarksUnknownAbsentOnce)
{
    RecordingTree tree;
    const uint32_t root = Kind1Serial;
    const uint32_t slave = Kind0Serial;
    tree.Record(root, 8, slave, 0);
    tree.Record(slave, 3, 0, 0);
    tree.Record(root, 2, 5, 2);
    tree.Record(root, 1, 3, 0x81);
    tree.notes.clear();

    tree.OnSettled(root);

    EXPECT_EQ(tree.notes.size(), 2u * 254 + 255 + 256) << "all but device 5 and zone 3, then the slave";
    EXPECT_EQ(tree.GetDeviceStatus(root, 5), 2);
    EXPECT_EQ(tree.GetDeviceType(root, 6), DeviceTypePlain);
    EXPECT_EQ(tree.GetDeviceStatus(root, 6), DeviceStatusAbsent);
    EXPECT_EQ(tree.GetZoneState(root, 3), 0x81);
    EXPECT_EQ(tree.GetZoneState(root, 4), ZoneAbsent);
    EXPECT_EQ(tree.GetZoneState(slave, 0), ZoneAbsent);

    tree.notes.clear();
    tree.OnSettled(root);
    EXPECT_TRUE(tree.notes.empty()) << "a second call changes nothing";
}

TEST(TreeTest, SettledMasterLeavesLateSlaveUnknownUntilReset)
{
    RecordingTree tree;
    const uint32_t root = Kind0Serial;
    const uint32_t late = Kind0Serial + 1;
    tree.Record(root, 3, 0, 0);
    tree.OnSettled(root);
    tree.Record(root, 8, late, 0);
    tree.Record(late, 3, 0, 0);

    tree.OnSettled(root);
    EXPECT_EQ(tree.GetZoneState(late, 0), ZoneUnknown) << "an unchanged master visits no slave";

    tree.Record(root, 0, 0, 0);  // power on makes the master unknown again
    tree.OnSettled(root);
    EXPECT_EQ(tree.GetZoneState(late, 0), ZoneAbsent);
}

TEST(TreeTest, SettlingAnUnknownSerialCreatesNoNode)
{
    RecordingTree tree;
    tree.OnSettled(Kind0Serial);
    EXPECT_EQ(tree.FindPanel(Kind0Serial), nullptr);
    EXPECT_TRUE(tree.notes.empty());
}

class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.SetPanel(1, root);
        tree.Record(root, 8, slave, 0);
        tree.Record(slave, 8, slaveOfSlave, 0);
        tree.Record(slaveOfSlave, 3, 0, 0);
        tree.Record(loose, 3, 0, 0);
    }

    static constexpr uint32_t root = Kind2Serial;
    static constexpr uint32_t slave = Kind0Serial;
    static constexpr uint32_t slaveOfSlave = Kind0Serial + 1;
    static constexpr uint32_t loose = Kind0Serial + 2;  // a node nobody lists
    static constexpr uint32_t unknown = Kind0Serial + 3;
    RecordingTree tree;
};

TEST_F(RoutingTest, ClimbsToThePolledPanel)
{
    EXPECT_EQ(tree.RoutePanel(root), root);
    EXPECT_EQ(tree.RoutePanel(slave), root);
    EXPECT_EQ(tree.RoutePanel(slaveOfSlave), root);
    EXPECT_EQ(tree.RoutePanel(unknown), 0u);
    EXPECT_EQ(tree.RoutePanel(loose), 0u);
}

TEST_F(RoutingTest, SendWriteQueuesOneWriteAtTheCarrier)
{
    EXPECT_FALSE(tree.SendWrite(unknown, 3, WriteBlockZone)) << "no node";
    EXPECT_FALSE(tree.SendWrite(loose, 3, WriteBlockZone)) << "no carrier";
    EXPECT_EQ(tree.SlotAt(1).writeType, 0u);

    EXPECT_TRUE(tree.SendWrite(slaveOfSlave, 7, WriteBlockDevice));
    const PanelSlot slot = tree.SlotAt(1);
    EXPECT_EQ(slot.writeTarget, slaveOfSlave);
    EXPECT_EQ(slot.writeNumber, 7u);
    EXPECT_EQ(slot.writeType, static_cast<uint32_t>(WriteBlockDevice));

    EXPECT_FALSE(tree.SendWrite(root, 1, WriteKeyClick)) << "a write is queued already";
    EXPECT_EQ(tree.SlotAt(1).writeTarget, slaveOfSlave);
}

TEST_F(RoutingTest, PostCommandGoesToTheCarrier)
{
    tree.PostCommand(unknown, CmdResetRelays);
    EXPECT_EQ(tree.SlotAt(1).pendingCommands, 0u);
    tree.PostCommand(slaveOfSlave, CmdResetAlarm);
    EXPECT_EQ(tree.SlotAt(1).pendingCommands & CmdResetAlarm, static_cast<uint32_t>(CmdResetAlarm));
}

TEST(TreeTest, SlaveReportsThatCloseACycleAreRefused)
{
    RecordingTree tree;
    const uint32_t root = Kind0Serial;
    const uint32_t a = Kind0Serial + 1;
    const uint32_t b = Kind0Serial + 2;
    const uint32_t c = Kind0Serial + 3;
    tree.Record(root, 8, a, 0);
    tree.Record(a, 8, b, 0);
    tree.Record(b, 8, root, 0);  // its master's master
    tree.Record(b, 8, a, 0);     // its master
    tree.Record(b, 8, b, 0);     // itself
    tree.Record(b, 8, c, 0);
    tree.Record(root, 8, b, 0);  // a second path down is no cycle
    const std::vector<uint32_t> none(SlaveCount, 0);
    std::vector<uint32_t> expected = none;
    expected[0] = c;
    EXPECT_EQ(Slaves(tree, b), expected);
    expected[0] = a;
    expected[1] = b;
    EXPECT_EQ(Slaves(tree, root), expected);
}

// One slave listed by two masters: a second path down, no cycle.
class TwoMastersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.SetPanel(1, root);
        tree.Record(root, 8, first, 0);
        tree.Record(root, 8, second, 0);
        tree.Record(first, 8, shared, 0);
        tree.Record(second, 8, shared, 0);
        tree.Record(shared, 1, 3, 0x81);
        tree.notes.clear();
    }

    static constexpr uint32_t root = Kind2Serial;
    static constexpr uint32_t first = Kind0Serial;
    static constexpr uint32_t second = Kind0Serial + 1;
    static constexpr uint32_t shared = Kind0Serial + 2;
    RecordingTree tree;
};

TEST_F(TwoMastersTest, EitherMasterResetsAndSettlesTheSlave)
{
    tree.Record(second, 0, 0, 0);  // power on of the master listed second
    EXPECT_EQ(tree.GetZoneState(shared, 3), ZoneUnknown);
    tree.OnSettled(second);
    EXPECT_EQ(tree.GetZoneState(shared, 3), ZoneAbsent);
}

TEST_F(TwoMastersTest, TheOtherMasterKeepsListingARemovedSlave)
{
    tree.Record(first, 0, 0, 1);  // power off of one master
    EXPECT_EQ(tree.FindPanel(shared), nullptr);
    EXPECT_EQ(Slaves(tree, second)[0], shared);
    tree.Record(shared, 1, 3, 0x81);  // its next record makes a new node
    EXPECT_EQ(CountNotes(tree.notes, {NoteKind::Added, shared, 0}), 1u);
    tree.Record(second, 0, 0, 0);
    EXPECT_EQ(tree.GetZoneState(shared, 3), ZoneUnknown) << "reset through the master that still lists it";
    EXPECT_EQ(tree.RoutePanel(shared), root);
}

// Two polled panels that both list one slave: the first master in table order carries it.
TEST(TreeTest, RoutingTakesTheFirstMasterInTableOrder)
{
    RecordingTree tree;
    const uint32_t a = Kind0Serial;
    const uint32_t b = Kind0Serial + 1;
    const uint32_t shared = Kind0Serial + 2;
    tree.SetPanel(1, b);
    tree.SetPanel(2, a);
    tree.Record(a, 8, shared, 0);
    tree.Record(b, 8, shared, 0);
    EXPECT_EQ(tree.RoutePanel(shared), a);
    tree.PostCommand(shared, CmdResetRelays);
    EXPECT_EQ(tree.SlotAt(2).pendingCommands, static_cast<uint32_t>(CmdResetRelays));
    EXPECT_EQ(tree.SlotAt(1).pendingCommands, 0u);
}

// Lists written by hand, as no report can form a cycle.
class CycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (uint32_t serial : {a, b, c})
            tree.Record(serial, 3, 0, 0);
        tree.FindPanel(a)->slaves[0] = b;
        tree.FindPanel(b)->slaves[0] = a;
        tree.FindPanel(c)->slaves[0] = c;
        tree.notes.clear();
    }

    static constexpr uint32_t a = Kind0Serial;
    static constexpr uint32_t b = Kind0Serial + 1;
    static constexpr uint32_t c = Kind0Serial + 2;
    RecordingTree tree;
};

TEST_F(CycleTest, ResetEntersEachPanelOnce)
{
    tree.Record(b, 1, 1, 0x81);
    tree.notes.clear();
    tree.ResetPanelState(tree.FindPanel(a));
    const std::vector<Note> expected = {{NoteKind::Zone, b, 1}};
    EXPECT_EQ(tree.notes, expected);
    tree.ResetPanelState(tree.FindPanel(c));
    EXPECT_EQ(tree.notes, expected);
}

TEST_F(CycleTest, SettlingEnds)
{
    tree.OnSettled(a);
    tree.OnSettled(c);
    EXPECT_EQ(tree.GetZoneState(a, 0), ZoneAbsent);
    EXPECT_EQ(tree.GetZoneState(b, 0), ZoneAbsent);
    EXPECT_EQ(tree.GetZoneState(c, 0), ZoneAbsent);
}

TEST_F(CycleTest, RoutingGivesUp)
{
    EXPECT_EQ(tree.RoutePanel(a), 0u);
    EXPECT_EQ(tree.RoutePanel(c), 0u);
}

TEST_F(CycleTest, ForgettingRemovesTheOtherPanelOnly)
{
    tree.Record(a, 7, 0, LinkLost);
    EXPECT_EQ(tree.FindPanel(b), nullptr);
    ASSERT_NE(tree.FindPanel(a), nullptr);
    EXPECT_EQ(tree.GetMode(a), ModeNoLink);
    EXPECT_EQ(CountNotes(tree.notes, {NoteKind::Removed, b, 0}), 1u);
    EXPECT_EQ(CountNotes(tree.notes, {NoteKind::Removed, a, 0}), 0u);
}

TEST_F(CycleTest, RemovalFreesEachNodeOnce)
{
    tree.RemovePanel(c);
    EXPECT_EQ(tree.FindPanel(c), nullptr);
    EXPECT_EQ(CountNotes(tree.notes, {NoteKind::Removed, c, 0}), 1u);
    tree.RemoveAllPanels();
    EXPECT_EQ(tree.FindPanel(a), nullptr);
    EXPECT_EQ(tree.FindPanel(b), nullptr);
    EXPECT_EQ(CountNotes(tree.notes, {NoteKind::Removed, a, 0}), 1u);
    EXPECT_EQ(CountNotes(tree.notes, {NoteKind::Removed, b, 0}), 1u);
}

TEST(TreeTest, FullTableDropsNewSerialsUntilAnEntryIsFreed)
{
    RecordingTree tree;
    const uint32_t first = 1000;
    for (uint32_t serial = first; serial < first + NodeCount; ++serial)
        tree.Record(serial, 3, 0, 0);
    const uint32_t extra = first + NodeCount;
    const Note added = {NoteKind::Added, extra, 0};

    tree.Record(extra, 1, 0, 0x81);
    EXPECT_EQ(tree.FindPanel(extra), nullptr);
    EXPECT_EQ(CountNotes(tree.notes, added), 0u);
    EXPECT_EQ(tree.GetZoneState(extra, 0), ZoneUnknown);

    tree.RemovePanel(first + 7);
    tree.Record(extra, 1, 0, 0x81);
    EXPECT_NE(tree.FindPanel(extra), nullptr);
    EXPECT_EQ(CountNotes(tree.notes, added), 1u);
    EXPECT_EQ(tree.GetZoneState(extra, 0), 0x81);
}

TEST(TreeTest, ReadsOutsideTheDeviceRangeAreNotYetKnown)
{
    RecordingTree tree;
    tree.Record(Kind1Serial, 2, 0, 3);  // index 0 is no kind-1 device
    const PanelNode* node = tree.FindPanel(Kind1Serial);
    ASSERT_NE(node, nullptr);
    for (uint32_t index : {0u, 256u, 500u, 767u, 768u, 100000u}) {
        if (index < DeviceSlots) {
            EXPECT_EQ(node->deviceType[index], 0) << index;
            EXPECT_EQ(node->deviceStatus[index], 0) << index;
        }
        EXPECT_EQ(tree.GetDeviceType(Kind1Serial, index), DeviceTypeUnknown) << index;
        EXPECT_EQ(tree.GetDeviceStatus(Kind1Serial, index), DeviceStatusUnknown) << index;
        EXPECT_EQ(tree.GetSmokeLevel(Kind1Serial, index), 0) << index;
    }
    tree.Record(Kind1Serial, 2, 255, 3);
    EXPECT_EQ(tree.GetDeviceType(Kind1Serial, 255), DeviceTypePlain);
    EXPECT_EQ(tree.GetDeviceStatus(Kind1Serial, 255), 3);
    EXPECT_EQ(tree.GetDeviceType(Kind0Serial, 1), DeviceTypeUnknown) << "no node";
    EXPECT_EQ(tree.GetZoneState(Kind1Serial, 256), ZoneUnknown);
}

}  // namespace
