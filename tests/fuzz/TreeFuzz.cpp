// Any stream of records into the panel tree, with the tree's invariants
// checked after each one and every value read back where it changes. No
// serial line: the records go straight to OnEvent, and one polled slot gives
// routing a carrier.
//
// Input: steps of 5 bytes [panel, step, a, b, c]. The panel is one of a pool
// of serials of every kind, so that slave reports among them close cycles.
//   step % 15 = 0 to 9   a record of that type, index a + 256 b, value c;
//                        type 8 names a slave from the pool by a, or by index
//                        and value when bit 0 of b is set
//   10                   a record of an unused type, 10 + c
//   11                   settling: OnSettled
//   12                   RemovePanel
//   13                   a command (c even) or a write (c odd) for the panel
//   14                   RemoveAllPanels
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "FuzzCheck.h"
#include "tree/P2bTree.h"

namespace {

constexpr uint32_t Carrier = 10300000;
constexpr uint32_t Pool[] = {
    Carrier,  10300001, 10300002, 10309999,  // kind 1
    10310000, 10310001, 10339999,            // kind 2
    3,        5000,     0xFFFFFF, 10340000, 10299999, 65536,  // kind 0
    0,        1,        2,                   // never panels
};
constexpr size_t PoolSize = std::size(Pool);
constexpr size_t StepSize = 5;

bool ValidZoneState(int32_t state)
{
    return (state >= 0 && state <= ZoneUnknown) || state == ZoneBlocked;
}

bool ValidDeviceType(int32_t type)
{
    return type == DeviceTypePlain || type == DeviceTypeSmoke || type == DeviceTypeHeat || type == DeviceTypeUnknown;
}

bool ValidLines(int32_t lines)
{
    return lines == LinesUnknown || (lines >= 0 && lines <= 15);
}

// The tree with its records and hooks opened, keeping count of the panels it
// announces and of the devices it says have changed, to be read back after the step.
class FuzzTree : public CP2bTree {
public:
    using CP2bTree::OnEvent;
    using CP2bTree::OnSettled;

    std::set<uint32_t> announced;  // added and not yet removed
    void CheckChangedDevices()
    {
        for (size_t slot : changed) {
            CheckDevice(Pool[slot / DeviceSlots], slot % DeviceSlots);
            isChanged[slot] = false;
        }
        changed.clear();
    }

    void CheckDevice(uint32_t serial, uint32_t index)
    {
        Require(ValidDeviceType(GetDeviceType(serial, index)), "device type is 0, 1, 2 or 128");
        const int32_t status = GetDeviceStatus(serial, index);
        Require(status >= 0 && status <= 255, "device status is a byte");
        const int32_t smoke = GetSmokeLevel(serial, index);
        const int32_t dust = GetDustLevel(serial, index);
        Require(smoke >= 0 && smoke <= 255 && dust >= 0 && dust <= 255, "smoke and dust levels are bytes");
        const int32_t temperature = GetTemperature(serial, index);
        Require(temperature >= -70 && temperature <= 255 - 70, "temperature is a byte less 70");
    }

    void CheckPanelReads(uint32_t serial)
    {
        const int32_t mode = GetMode(serial);
        Require(mode >= ModeLinked && mode <= ModeNoLink, "mode is 0 to 4");
        Require(ValidLines(GetLines(serial)), "lines are 128 or 0 to 15");
    }

protected:
    void OnPanelAdded(uint32_t serial) override
    {
        Require(serial != 0, "no panel 0");
        Require(announced.insert(serial).second, "a panel is added once until removed");
        Require(FindPanel(serial) != nullptr, "an added panel is in the table");
    }
    void OnPanelRemoved(uint32_t serial) override
    {
        Require(announced.erase(serial) == 1, "only an added panel is removed");
    }
    void OnDeviceChanged(uint32_t serial, uint32_t index) override
    {
        Require(index < DeviceSlots, "a changed device has a device slot");
        Require(FindPanel(serial) != nullptr, "a changed device belongs to a panel in the table");
        const size_t place = std::find(std::begin(Pool), std::end(Pool), serial) - std::begin(Pool);
        Require(place < PoolSize, "panels are made for the serials of records only");
        const size_t slot = place * DeviceSlots + index;
        if (!isChanged[slot])
            changed.push_back(slot);
        isChanged[slot] = true;
    }
    void OnZoneChanged(uint32_t serial, uint32_t zone) override
    {
        Require(zone < ZoneCount, "a changed zone has a zone slot");
        Require(FindPanel(serial) != nullptr, "a changed zone belongs to a panel in the table");
        Require(ValidZoneState(GetZoneState(serial, zone)), "zone state is 0 to 256 or 512");
    }
    void OnLinesChanged(uint32_t serial) override { CheckPanelReads(serial); }
    void OnModeChanged(uint32_t serial) override { CheckPanelReads(serial); }

private:
    // Devices changed during the step, by pool place × DeviceSlots + index;
    // panels are only ever made for serials of the pool.
    std::vector<size_t> changed;
    std::vector<bool> isChanged = std::vector<bool>(PoolSize * DeviceSlots);
};

std::vector<uint32_t> SlavesOf(FuzzTree& tree, uint32_t serial)
{
    uint32_t slaves[SlaveCount];
    std::vector<uint32_t> listed;
    if (tree.GetSlaves(serial, slaves))
        for (uint32_t slave : slaves)
            if (slave != 0)
                listed.push_back(slave);
    return listed;
}

// Whether target is among the slaves of from at any depth, by the slave lists
// as the tree gives them.
bool Reaches(FuzzTree& tree, uint32_t from, uint32_t target, std::set<uint32_t>& seen)
{
    if (!seen.insert(from).second)
        return false;
    for (uint32_t slave : SlavesOf(tree, from))
        if (slave == target || Reaches(tree, slave, target, seen))
            return true;
    return false;
}

bool Reaches(FuzzTree& tree, uint32_t from, uint32_t target)
{
    std::set<uint32_t> seen;
    return Reaches(tree, from, target, seen);
}

void CheckStructure(FuzzTree& tree)
{
    for (uint32_t serial : Pool)
        Require((tree.FindPanel(serial) != nullptr) == (tree.announced.count(serial) == 1),
                "the panels in the table are those added and not removed");
    for (uint32_t serial : tree.announced) {
        Require(tree.FindPanel(serial) != nullptr, "an announced panel is in the table");
        const std::vector<uint32_t> slaves = SlavesOf(tree, serial);
        Require(std::set<uint32_t>(slaves.begin(), slaves.end()).size() == slaves.size(),
                "no serial twice in a slave list");
        Require(!Reaches(tree, serial, serial), "no panel is its own master, directly or up the chain");
        tree.CheckPanelReads(serial);
    }
    for (uint32_t serial : Pool) {
        const uint32_t route = tree.RoutePanel(serial);
        Require(route == 0 || route == Carrier, "a route ends at the polled panel or nowhere");
        if (route == Carrier && serial != Carrier)
            Require(Reaches(tree, Carrier, serial), "a routed panel is behind the carrier");
    }
}

// A command or a write for the panel lands in the carrier's slot exactly when
// the panel routes to it.
void CheckRouting(FuzzTree& tree, uint32_t serial, uint8_t c)
{
    tree.ClearPanels();
    tree.SetPanel(1, Carrier);
    const bool routed = tree.RoutePanel(serial) == Carrier;
    if (c % 2 == 0) {
        const uint32_t bits = 1 + (c >> 1) % 7;
        tree.PostCommand(serial, bits);
        Require(tree.SlotAt(1).pendingCommands == (routed ? bits : 0), "a command reaches its carrier's slot");
        return;
    }
    const uint32_t type = 1 + (c >> 1) % 7;
    const uint32_t number = c >> 4;
    const bool queued = tree.SendWrite(serial, number, type);
    Require(queued == (routed && tree.FindPanel(serial) != nullptr), "a write is queued for a known, routed panel");
    const PanelSlot slot = tree.SlotAt(1);
    Require(queued ? slot.writeType == type && slot.writeTarget == serial && slot.writeNumber == number
                   : slot.writeType == 0,
            "a queued write is in its carrier's slot, and only then");
}

void Step(FuzzTree& tree, const uint8_t* step)
{
    const uint32_t serial = Pool[step[0] % PoolSize];
    const uint32_t kind = step[1] % 15;
    const uint8_t a = step[2], b = step[3], c = step[4];
    uint32_t index = a | (b << 8);
    uint32_t value = c;
    switch (kind) {
    case 8:
        if ((b & 1) == 0) {
            const uint32_t slave = Pool[a % PoolSize];
            index = slave & 0xFFFF;
            value = slave >> 16;
        }
        tree.OnEvent(EventRecord{serial, kind, index, value});
        break;
    case 10: tree.OnEvent(EventRecord{serial, 10u + c, index, value}); break;
    case 11: tree.OnSettled(serial); break;
    case 12: tree.RemovePanel(serial); break;
    case 13: CheckRouting(tree, serial, c); break;
    case 14:
        tree.RemoveAllPanels();
        Require(tree.announced.empty(), "no panel is left after RemoveAllPanels");
        break;
    default: tree.OnEvent(EventRecord{serial, kind, index, value}); break;
    }
    if (serial != 0 && kind <= 10)
        Require(tree.FindPanel(serial) != nullptr, "a record for a panel leaves its node in the table");
    tree.CheckDevice(serial, index);
}

// Every value of every panel still in the table.
void CheckAllReads(FuzzTree& tree)
{
    for (uint32_t serial : tree.announced) {
        for (uint32_t index = 0; index <= DeviceSlots; ++index)
            tree.CheckDevice(serial, index);
        for (uint32_t zone = 0; zone <= ZoneCount; ++zone)
            Require(ValidZoneState(tree.GetZoneState(serial, zone)), "zone state is 0 to 256 or 512");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto tree = std::make_unique<FuzzTree>();
    tree->SetPanel(1, Carrier);
    for (size_t at = 0; at + StepSize <= size; at += StepSize) {
        Step(*tree, data + at);
        tree->CheckChangedDevices();
        CheckStructure(*tree);
    }
    CheckAllReads(*tree);
    tree->RemoveAllPanels();
    Require(tree->announced.empty(), "every added panel is removed in the end");
    return 0;
}
