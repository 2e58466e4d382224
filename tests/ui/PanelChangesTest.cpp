// The changes of one panel kept as runs give back every change in order,
// and the tree's whole-panel operations take a few runs.
#include <gtest/gtest.h>

#include <vector>

#include "tree/P2bTree.h"
#include "ui/PanelChanges.h"
#include "ui/WindowEvents.h"

namespace {

constexpr uint32_t Kind1Serial = 10300001;
constexpr uint32_t Kind2Serial = 10310001;

PanelChange Device(uint32_t index, int32_t status, bool reported = true)
{
    return {IdDeviceChanged + index * 65536, ElementState{AlarmElement::Device, index, status, reported}};
}

PanelChange Zone(uint32_t zone, int32_t state)
{
    return {IdZoneChanged + zone * 65536, ElementState{AlarmElement::Zone, zone, state, true}};
}

std::vector<PanelChange> Expanded(const CPanelChanges& changes)
{
    std::vector<PanelChange> all;
    changes.ForEach([&](const PanelChange& change) { all.push_back(change); });
    return all;
}

struct Case {
    const char* name;
    std::vector<PanelChange> changes;
    size_t runs;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    std::vector<PanelChange> settle;  // type then status of each device, then the zones
    for (uint32_t i = 0; i < 768; ++i) {
        settle.push_back(Device(i, DeviceStatusUnknown));
        settle.push_back(Device(i, DeviceStatusAbsent));
    }
    for (uint32_t z = 0; z < 256; ++z)
        settle.push_back(Zone(z, ZoneAbsent));
    cases.push_back({"settle", settle, 2});
    cases.push_back({"one change", {Device(7, 1)}, 1});
    cases.push_back({"three changes of one element", {Device(7, 1), Device(7, 2), Device(7, 3)}, 2});
    cases.push_back({"a value apart in a range", {Zone(1, 0), Zone(2, 0), Zone(3, 129), Zone(4, 0), Zone(5, 0)}, 3});
    cases.push_back({"an element reported apart", {Device(1, 0), Device(2, 0, false), Device(3, 0)}, 3});
    cases.push_back({"an element with one change among pairs",
                     {Device(1, 250), Device(1, 0), Device(2, 0), Device(3, 250), Device(3, 0)},
                     3});
    cases.push_back({"an index skipped", {Zone(1, 0), Zone(2, 0), Zone(4, 0)}, 2});
    // The number follows the index only in the tree's own changes.
    PanelChange odd = Zone(2, 0);
    odd.state->number = 7;
    cases.push_back({"a number that does not follow", {Zone(1, 0), odd, Zone(3, 0)}, 3});
    const PanelChange added{IdPanelAdded, std::nullopt}, mode{IdModeChanged, ElementState{AlarmElement::Mode, 0, 1, true}};
    cases.push_back({"changes without a state", {added, Device(1, 0), mode, mode, added}, 4});
    return cases;
}

TEST(PanelChanges, GiveBackEveryChangeInOrderInAFewRuns)
{
    for (const Case& c : Cases()) {
        CPanelChanges changes;
        for (const PanelChange& change : c.changes)
            changes.Add(change);
        EXPECT_EQ(Expanded(changes), c.changes) << c.name;
        EXPECT_EQ(changes.RunCount(), c.runs) << c.name;
    }
    EXPECT_TRUE(CPanelChanges().Empty());
}

// The tree's notifications, each with the state it left, as the window's poller notes them.
class NotingTree : public CP2bTree {
public:
    void Record(uint32_t serial, uint32_t type, uint32_t index, uint32_t value)
    {
        OnEvent(EventRecord{serial, type, index, value});
    }
    void Settle(uint32_t serial) { OnSettled(serial); }
    void Clear()
    {
        all.clear();
        kept = {};
    }
    std::vector<PanelChange> all;
    CPanelChanges kept;

protected:
    void OnPanelAdded(uint32_t) override { Note({IdPanelAdded, std::nullopt}); }
    void OnDeviceChanged(uint32_t serial, uint32_t index) override
    {
        Note({IdDeviceChanged + index * 65536,
              ElementState{AlarmElement::Device, index, GetDeviceStatus(serial, index), true}});
    }
    void OnZoneChanged(uint32_t serial, uint32_t zone) override
    {
        Note({IdZoneChanged + zone * 65536, ElementState{AlarmElement::Zone, zone, GetZoneState(serial, zone), true}});
    }
    void OnLinesChanged(uint32_t serial) override
    {
        Note({IdLinesChanged, ElementState{AlarmElement::Lines, 0, GetLines(serial), true}});
    }

private:
    void Note(const PanelChange& change)
    {
        all.push_back(change);
        kept.Add(change);
    }
};

// A new node, a report of a few zones and devices, the settling: each whole
// operation's changes come back as made, in at most a handful of runs.
TEST(PanelChanges, TheTreesWholePanelChangesTakeAFewRuns)
{
    for (const uint32_t serial : {Kind1Serial, Kind2Serial}) {
        NotingTree tree;
        tree.Record(serial, 3, 0, 1);  // a key record makes the node
        EXPECT_GT(tree.all.size(), 700u);
        EXPECT_EQ(Expanded(tree.kept), tree.all);
        EXPECT_LE(tree.kept.RunCount(), 4u) << serial;
        for (uint32_t i = 1; i <= 4; ++i) {
            tree.Record(serial, 1, i, 0x80);
            tree.Record(serial, 2, i, 0);
        }
        tree.Clear();
        tree.Settle(serial);
        EXPECT_GT(tree.all.size(), 700u);
        EXPECT_EQ(Expanded(tree.kept), tree.all);
        EXPECT_LE(tree.kept.RunCount(), 4u) << serial;
    }
}

}  // namespace
