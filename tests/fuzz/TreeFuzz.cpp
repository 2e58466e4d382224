// Any stream of records into the panel tree, with the tree's invariants
// checked after each one and every value checked where it changes. No serial
// line: the records go straight to OnEvent, and one polled slot gives routing
// a carrier.
//
// Input: steps of 5 bytes [panel, step, a, b, c]. The panel is one of a pool
// of serials of every kind when panel < 16, so that slave reports among them
// close cycles; otherwise the (panel - 16)-th newest of the panels in the
// table, so that steps can follow a chain down as it grows.
//   step % 16 = 0 to 9   a record of that type, index a + 256 b, value c;
//                        type 8 names a slave from the pool by a, or by index
//                        and value when bit 0 of b is set
//   10                   a record of an unused type, 10 + c
//   11                   settling: OnSettled
//   12                   RemovePanel
//   13                   a command (c even) or a write (c odd) for the panel
//   14                   RemoveAllPanels
//   15                   a chain of 1 + c % 64 new panels below the panel,
//                        each the slave of the one before: the serials from
//                        Bases[a % 3] + 64 b on, each made by a type-8 report
//                        of its master and a record of its own
//
// A panel's reset or removal notifies every device and zone of it, so the
// notifications are checked on the node itself (one lookup per panel, not one
// scan of the table per value). Each record's effect is checked on its node,
// a reset's or a forgetting's on every panel below it too; the read
// operations for the step's own panel and, at the end, for every panel.
// Routes climb the chain with a scan of the table per master, so they are
// checked where a step sends a command or a write and, at the end, for the
// pool and the newest panel.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>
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
constexpr uint32_t Bases[] = {12000000, 10300100, 10310100};  // kinds 0, 1 and 2 (and 1 running into 2)
constexpr size_t StepSize = 5;
constexpr uint32_t ChainLinks = 64;
constexpr uint32_t KeyRecord = 3;  // a key presented: makes the node, changes no state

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

bool IsByte(int32_t value)
{
    return value >= 0 && value <= 255;
}

// The tree with its records and hooks opened, keeping the panels it announces
// (in the order announced) and checking each value it says has changed.
class FuzzTree : public CP2bTree {
public:
    using CP2bTree::OnEvent;
    using CP2bTree::OnSettled;

    // Added and not yet removed, with the node the table gave for each.
    std::unordered_map<uint32_t, PanelNode*> announced;
    std::vector<uint32_t> order;  // the same panels, oldest first

    PanelNode* Announced(uint32_t serial) const
    {
        const auto found = announced.find(serial);
        return found == announced.end() ? nullptr : found->second;
    }

    // Every record goes through here, so that panels are known to be made
    // only for the serials of records.
    void Feed(const EventRecord& record)
    {
        named.insert(record.serial);
        OnEvent(record);
    }

    // The read operations against the node's own values; out-of-range
    // indexes give the "not available" values.
    void CheckReads(uint32_t serial, uint32_t index)
    {
        PanelNode* node = FindPanel(serial);
        Require(node == Announced(serial), "the table finds the announced node of a serial");
        const bool inRange = node != nullptr && index >= FirstDevice(serial) &&
                             index < FirstDevice(serial) + DeviceCount(serial);
        const int32_t type = GetDeviceType(serial, index);
        const int32_t status = GetDeviceStatus(serial, index);
        const int32_t smoke = GetSmokeLevel(serial, index);
        const int32_t dust = GetDustLevel(serial, index);
        const int32_t temperature = GetTemperature(serial, index);
        if (!inRange) {
            Require(type == DeviceTypeUnknown && status == DeviceStatusUnknown && smoke == 0 && dust == 0 &&
                        temperature == 0,
                    "a device out of range reads as not available");
        } else {
            Require(type == node->deviceType[index], "the device type reads as stored");
            Require(status == (type == DeviceTypeUnknown ? DeviceStatusUnknown : node->deviceStatus[index]),
                    "the device status reads as stored, unknown for a device of unknown type");
            const DeviceReadings& r = node->readings[index];
            Require(smoke == (type == DeviceTypeSmoke ? r.reading : 0) && dust == (type == DeviceTypeSmoke ? r.dust : 0),
                    "smoke and dust read as stored for a smoke detector only");
            Require(temperature == (type == DeviceTypeHeat ? r.reading - 70 : 0),
                    "the temperature reads as stored less 70 for a heat detector only");
        }
        const uint32_t zone = index % (ZoneCount + 1);
        const int32_t zoneState = GetZoneState(serial, zone);
        Require(zoneState == (node != nullptr && zone < ZoneCount ? node->zoneState[zone] : ZoneUnknown),
                "a zone reads as stored, unknown out of range or without a node");
        Require(GetLines(serial) == (node != nullptr ? node->lines : LinesUnknown), "the lines read as stored");
        Require(GetMode(serial) == (node != nullptr ? node->mode : ModeNoLink), "the mode reads as stored");
    }

protected:
    void OnPanelAdded(uint32_t serial) override
    {
        Require(serial != 0, "no panel 0");
        Require(named.count(serial) == 1, "panels are made for the serials of records only");
        PanelNode* node = FindPanel(serial);
        Require(node != nullptr, "an added panel is in the table");
        Require(announced.emplace(serial, node).second, "a panel is added once until removed");
        Require(announced.size() <= NodeCount, "no more panels than the table has entries");
        order.push_back(serial);
        last = nullptr;
    }
    void OnPanelRemoved(uint32_t serial) override
    {
        Require(announced.erase(serial) == 1, "only an added panel is removed");
        order.erase(std::find(order.begin(), order.end(), serial));
        last = nullptr;
    }
    void OnDeviceChanged(uint32_t serial, uint32_t index) override
    {
        Require(index < DeviceSlots, "a changed device has a device slot");
        const PanelNode* node = Node(serial);
        Require(node != nullptr, "a changed device belongs to a panel in the table");
        Require(ValidDeviceType(node->deviceType[index]), "device type is 0, 1, 2 or 128");
        Require(IsByte(node->deviceStatus[index]), "device status is a byte");
        Require(IsByte(node->readings[index].reading) && IsByte(node->readings[index].dust),
                "readings are bytes");
    }
    void OnZoneChanged(uint32_t serial, uint32_t zone) override
    {
        Require(zone < ZoneCount, "a changed zone has a zone slot");
        const PanelNode* node = Node(serial);
        Require(node != nullptr, "a changed zone belongs to a panel in the table");
        Require(ValidZoneState(node->zoneState[zone]), "zone state is 0 to 256 or 512");
    }
    void OnLinesChanged(uint32_t serial) override
    {
        const PanelNode* node = Node(serial);
        Require(node != nullptr && ValidLines(node->lines), "lines are 128 or 0 to 15");
    }
    void OnModeChanged(uint32_t serial) override
    {
        const PanelNode* node = Node(serial);
        Require(node != nullptr && node->mode >= ModeLinked && node->mode <= ModeNoLink, "mode is 0 to 4");
    }

private:
    // The node of a notification: an announced one, or the one being made,
    // which notifies its first values before it is announced. Notifications
    // come in runs for one panel, so the last node found is tried first.
    PanelNode* Node(uint32_t serial)
    {
        if (last != nullptr && last->serial == serial)
            return last;
        last = Announced(serial);
        if (last == nullptr)
            last = FindPanel(serial);
        return last;
    }

    std::unordered_set<uint32_t> named;
    PanelNode* last = nullptr;  // forgotten whenever a node comes or goes
};

// The slave lists hold no serial twice and form no cycle: a walk down from
// every panel, each panel entered once (black when done, grey on the way).
class ListCheck {
public:
    explicit ListCheck(const FuzzTree& tree) : tree(tree) {}

    void Run()
    {
        for (uint32_t serial : tree.order)
            Visit(serial);
    }

    // Whether target is among the slaves of from at any depth, by the lists.
    bool Reaches(uint32_t from, uint32_t target)
    {
        std::vector<uint32_t> stack{from};
        std::unordered_map<uint32_t, bool> seen;
        while (!stack.empty()) {
            const PanelNode* node = tree.Announced(stack.back());
            stack.pop_back();
            if (node == nullptr || !seen.emplace(node->serial, true).second)
                continue;
            for (uint32_t slave : node->slaves) {
                if (slave != 0 && slave == target)
                    return true;
                if (slave != 0)
                    stack.push_back(slave);
            }
        }
        return false;
    }

private:
    enum Colour { Grey, Black };

    void Visit(uint32_t serial)
    {
        // Explicit stack: the chains run as deep as the table.
        struct Frame {
            const PanelNode* node;
            size_t next;
        };
        std::vector<Frame> path;
        auto enter = [&](uint32_t s) {
            const PanelNode* node = tree.Announced(s);
            if (node == nullptr)
                return;  // a listed slave the panel has not reported yet
            const auto [at, fresh] = colour.emplace(s, Grey);
            if (!fresh) {
                Require(at->second == Black, "no panel is its own master, directly or up the chain");
                return;
            }
            for (size_t i = 0; i < SlaveCount; ++i)
                for (size_t j = i + 1; j < SlaveCount; ++j)
                    Require(node->slaves[i] == 0 || node->slaves[i] != node->slaves[j],
                            "no serial twice in a slave list");
            path.push_back({node, 0});
        };
        enter(serial);
        while (!path.empty()) {
            Frame& top = path.back();
            if (top.next == SlaveCount) {
                colour[top.node->serial] = Black;
                path.pop_back();
                continue;
            }
            const uint32_t slave = top.node->slaves[top.next++];
            if (slave != 0)
                enter(slave);
        }
    }

    const FuzzTree& tree;
    std::unordered_map<uint32_t, Colour> colour;
};

// Whether some serial is listed by two panels; its route then climbs through
// whichever master the table holds first.
bool HasTwoMasters(const FuzzTree& tree)
{
    std::unordered_set<uint32_t> listed;
    for (const auto& [serial, node] : tree.announced)
        for (uint32_t slave : node->slaves)
            if (slave != 0 && !listed.insert(slave).second)
                return true;
    return false;
}

// The route of a panel ends at the polled panel or nowhere: at the polled
// panel only for a panel behind it, and for every panel behind it while no
// panel has two masters, however deep the chain.
void CheckRoute(FuzzTree& tree, uint32_t serial)
{
    const uint32_t route = tree.RoutePanel(serial);
    Require(route == 0 || route == Carrier, "a route ends at the polled panel or nowhere");
    if (serial == Carrier)
        return;
    const bool behind = ListCheck(tree).Reaches(Carrier, serial);
    if (route == Carrier)
        Require(behind, "a routed panel is behind the carrier");
    else
        Require(!behind || HasTwoMasters(tree), "a panel behind the carrier, each with one master, routes to it");
}

// A command or a write for the panel lands in the carrier's slot exactly when
// the panel routes to it.
void CheckRouting(FuzzTree& tree, uint32_t serial, uint8_t c)
{
    CheckRoute(tree, serial);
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

void ReportSlave(FuzzTree& tree, uint32_t master, uint32_t slave)
{
    tree.Feed(EventRecord{master, 8, slave & 0xFFFF, slave >> 16});
}

void GrowChain(FuzzTree& tree, uint32_t serial, uint8_t a, uint8_t b, uint8_t c)
{
    uint32_t master = serial;
    const uint32_t first = Bases[a % std::size(Bases)] + 64u * b;
    for (uint32_t link = first; link < first + 1 + c % ChainLinks; ++link) {
        ReportSlave(tree, master, link);
        tree.Feed(EventRecord{link, KeyRecord, 0, 0});
        master = link;
    }
}

// A record that needs a node leaves one in the table, unless the table is full.
void RequireNode(FuzzTree& tree, uint32_t serial)
{
    Require(tree.FindPanel(serial) != nullptr || tree.announced.size() == NodeCount,
            "a record for a panel leaves its node in the table while there is room");
}

// What a panel event (type 0) or a link record (type 7) does to the whole
// panel: its states reset to unknown, or forgotten with all panels below it,
// and its mode.
struct PanelEffect {
    enum Kind { Keep, Reset, Forget };
    uint32_t type;
    uint32_t first;
    uint32_t last;
    Kind kind;
    int32_t mode;  // -1: kept
};

constexpr PanelEffect PanelEffects[] = {
    {0, 0, 0, PanelEffect::Reset, -1},           {0, 1, 1, PanelEffect::Forget, -1},
    {0, 2, 2, PanelEffect::Reset, ModeWorking},  {0, 9, 12, PanelEffect::Forget, ModeConfig},
    {0, 13, 16, PanelEffect::Forget, ModeFailure}, {0, 30, 30, PanelEffect::Forget, ModeConfig},
    {0, 31, 31, PanelEffect::Keep, ModeWorking}, {7, 0, 0, PanelEffect::Forget, ModeNoLink},
    {7, 1, 1, PanelEffect::Keep, ModeLinked},    {7, 2, 2, PanelEffect::Forget, ModeNoLink},
    {7, 3, 3, PanelEffect::Keep, ModeLinked},
};

const PanelEffect* EffectOf(const EventRecord& r)
{
    for (const PanelEffect& e : PanelEffects)
        if (r.type == e.type && r.value >= e.first && r.value <= e.last)
            return &e;
    return nullptr;
}

// The panel and every panel below it by the slave lists, each once.
std::vector<uint32_t> Below(const FuzzTree& tree, uint32_t serial)
{
    std::vector<uint32_t> found;
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> next{serial};
    while (!next.empty()) {
        const uint32_t s = next.back();
        next.pop_back();
        const PanelNode* node = tree.Announced(s);
        if (node == nullptr || !seen.insert(s).second)
            continue;
        found.push_back(s);
        for (uint32_t slave : node->slaves)
            if (slave != 0)
                next.push_back(slave);
    }
    return found;
}

// Every device of the panel's range and every zone hold these words.
void CheckMarked(const PanelNode& node, int32_t type, int32_t status, int32_t zone, const char* property)
{
    Require(node.lines == LinesUnknown, property);
    const uint32_t first = FirstDevice(node.serial);
    for (uint32_t index = first; index < first + DeviceCount(node.serial); ++index)
        Require(node.deviceType[index] == type && node.deviceStatus[index] == status, property);
    for (int32_t state : node.zoneState)
        Require(state == zone, property);
}

bool NothingUnknown(const PanelNode& node)
{
    const uint32_t first = FirstDevice(node.serial);
    for (uint32_t index = first; index < first + DeviceCount(node.serial); ++index)
        if (node.deviceType[index] == DeviceTypeUnknown || node.deviceStatus[index] == DeviceStatusUnknown)
            return false;
    return std::none_of(std::begin(node.zoneState), std::end(node.zoneState),
                        [](int32_t state) { return (state & ZoneUnknown) != 0; });
}

// One record into the tree, and what it must have done to the panel's node.
void FeedAndCheck(FuzzTree& tree, const EventRecord& r)
{
    const PanelNode* before = tree.Announced(r.serial);
    const int32_t modeBefore = before != nullptr ? before->mode : ModeLinked;  // a new node's mode
    const int32_t typeBefore =
        before != nullptr && r.index < DeviceSlots ? before->deviceType[r.index] : DeviceTypeUnknown;
    const PanelEffect* effect = EffectOf(r);
    const std::vector<uint32_t> below =
        effect != nullptr && effect->kind != PanelEffect::Keep ? Below(tree, r.serial) : std::vector<uint32_t>{};
    tree.Feed(r);
    const PanelNode* node = tree.Announced(r.serial);
    if (node == nullptr)
        return;  // the table was full
    const auto value = static_cast<int32_t>(r.value);
    const bool inRange = r.index >= FirstDevice(r.serial) && r.index < FirstDevice(r.serial) + DeviceCount(r.serial);
    const bool readingIndex = r.index >= 1 && r.index <= 255;
    switch (r.type) {
    case 0:
    case 7:
        if (r.type == 0 && r.value >= 32 && r.value <= 47)
            Require(node->lines == value - 32, "a line report sets the lines word");
        if (effect == nullptr)
            break;
        Require(node->mode == (effect->mode >= 0 ? effect->mode : modeBefore), "a panel event sets its mode");
        if (effect->kind == PanelEffect::Reset) {
            for (uint32_t s : below)
                if (const PanelNode* n = tree.Announced(s))
                    CheckMarked(*n, DeviceTypeUnknown, DeviceStatusUnknown, ZoneUnknown,
                                "a reset leaves the panel and all below it unknown");
        }
        if (effect->kind == PanelEffect::Forget) {
            CheckMarked(*node, DeviceTypePlain, DeviceStatusAbsent, ZoneAbsent, "forgetting leaves the panel absent");
            Require(std::all_of(std::begin(node->slaves), std::end(node->slaves), [](uint32_t s) { return s == 0; }),
                    "forgetting empties the slave list");
            for (uint32_t s : below)
                Require(s == r.serial || tree.Announced(s) == nullptr, "forgetting removes every panel below");
        }
        break;
    case 1:
        if (r.index < ZoneCount)
            Require(node->zoneState[r.index] == value, "a zone record sets its zone's state");
        break;
    case 2:
        if (inRange)
            Require(node->deviceStatus[r.index] == value &&
                        node->deviceType[r.index] == (typeBefore == DeviceTypeUnknown ? DeviceTypePlain : typeBefore),
                    "a status record sets the status, and a known type");
        break;
    case 4:
    case 5:
        if (readingIndex)
            Require(node->deviceType[r.index] == DeviceTypeSmoke &&
                        (r.type == 4 ? node->readings[r.index].reading : node->readings[r.index].dust) == value,
                    "a smoke or dust reading makes a smoke detector with that reading");
        break;
    case 6:
        if (readingIndex)
            Require(node->deviceType[r.index] == DeviceTypeHeat && node->readings[r.index].reading == value,
                    "a temperature reading makes a heat detector with that code");
        break;
    case 9:
        if (r.index < ZoneCount)
            Require(node->zoneState[r.index] == (value == 0 ? ZoneBlocked : ZoneInUseNormal),
                    "a block report blocks or unblocks its zone");
        break;
    default: break;
    }
}

uint32_t StepPanel(const FuzzTree& tree, uint8_t panel)
{
    if (panel < PoolSize)
        return Pool[panel];
    if (tree.order.empty())
        return Pool[panel % PoolSize];
    return tree.order[tree.order.size() - 1 - (panel - PoolSize) % tree.order.size()];
}

void Step(FuzzTree& tree, const uint8_t* step)
{
    const uint32_t serial = StepPanel(tree, step[0]);
    const uint32_t kind = step[1] % 16;
    const uint8_t a = step[2], b = step[3], c = step[4];
    const uint32_t index = a | (b << 8);
    switch (kind) {
    case 8:
        if ((b & 1) == 0)
            ReportSlave(tree, serial, Pool[a % PoolSize]);
        else
            tree.Feed(EventRecord{serial, kind, index, c});
        break;
    case 10: tree.Feed(EventRecord{serial, 10u + c, index, c}); break;
    case 11:
        tree.OnSettled(serial);
        if (const PanelNode* node = tree.Announced(serial))
            Require(NothingUnknown(*node), "a settled panel holds nothing unknown");
        break;
    case 12: {
        const std::vector<uint32_t> below = Below(tree, serial);
        tree.RemovePanel(serial);
        for (uint32_t s : below)
            Require(tree.Announced(s) == nullptr, "removing a panel removes every panel below it");
        break;
    }
    case 13: CheckRouting(tree, serial, c); break;
    case 14:
        tree.RemoveAllPanels();
        Require(tree.announced.empty(), "no panel is left after RemoveAllPanels");
        break;
    case 15: GrowChain(tree, serial, a, b, c); break;
    default: FeedAndCheck(tree, EventRecord{serial, kind, index, c}); break;
    }
    if (serial != 0 && (kind <= 10 || kind == 15))
        RequireNode(tree, serial);
    tree.CheckReads(serial, index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto tree = std::make_unique<FuzzTree>();
    tree->SetPanel(1, Carrier);
    for (size_t at = 0; at + StepSize <= size; at += StepSize) {
        Step(*tree, data + at);
        ListCheck(*tree).Run();
    }
    // Every panel left: its reads at the ends of its ranges.
    for (uint32_t serial : tree->order) {
        const uint32_t first = FirstDevice(serial), last = first + DeviceCount(serial);
        for (uint32_t index : {first - 1, first, last - 1, last, DeviceSlots, ZoneCount - 1, ZoneCount})
            tree->CheckReads(serial, index);
    }
    for (uint32_t serial : Pool)
        CheckRoute(*tree, serial);
    if (!tree->order.empty())
        CheckRoute(*tree, tree->order.back());
    tree->RemoveAllPanels();
    Require(tree->announced.empty(), "every added panel is removed in the end");
    return 0;
}
