/*
 * Keeps the last known state of each panel in a fixed table of nodes: lines, mode, zones, devices
 * and slave list. Records enter through OnEvent, which picks an Apply method or a setter; the
 * setters store a value and call a change hook only when it differs. Resetting, forgetting and
 * removing a panel also go down to its slaves, with walk marks to stop repeated visits. Commands
 * and writes go the other way, up to the nearest polled master. Methods call each other with
 * treeLock already held, so it must be a lock that one thread can take again.
 */
#include "tree/P2bTree.h"

#include <algorithm>
#include <new>

namespace {

// Must differ from every mode that a StateChange row is meant to set.
constexpr int32_t ModeKept = -1;
// Temperatures are stored as raw codes and shifted only when read: code 65 is returned as -5.
constexpr int32_t TemperatureOffset = 70;
constexpr uint32_t FirstReadingIndex = 1;
constexpr uint32_t LastReadingIndex = 255;
// These panel event codes carry the line state in their distance from the first one: 32 gives 0,
// 37 gives 5 and 47 gives 15.
constexpr uint32_t LineReportFirst = 32;
constexpr uint32_t LineReportLast = 47;

bool InDeviceRange(uint32_t serial, uint32_t index)
{
    // The upper end is exclusive: a first device of 1 with a count of 255 allows 1 to 255.
    return index >= FirstDevice(serial) && index < FirstDevice(serial) + DeviceCount(serial);
}

// An unused entry holds 0, so asking for serial 0 is true for any list with room left. Callers
// rule out 0 first.
bool Lists(const PanelNode* node, uint32_t slave)
{
    return std::find(std::begin(node->slaves), std::end(node->slaves), slave) !=
           std::end(node->slaves);
}

}  // namespace

// What a panel event code or a link value does to the whole panel.
struct CP2bTree::StateChange {
    // Keep touches only the mode. Reset marks state as unknown and keeps the slaves listed. Forget
    // marks it as absent and removes the slaves.
    enum Step { Keep, Reset, Forget };
    // The range is inclusive at both ends, so a single code has first equal to last.
    uint32_t first;
    uint32_t last;
    Step step;
    int32_t mode;  // ModeKept leaves the mode as it is
};

// Walks nest (a removal forgets, forgetting removes the slaves); the outermost
// one takes a fresh mark, so each node is entered once per operation.
class CP2bTree::WalkScope {
public:
    // Depth and stamp are shared by the whole tree, so treeLock must be held for as long as the
    // scope lives.
    explicit WalkScope(CP2bTree& tree) : tree(tree)
    {
        // Inner scopes keep the stamp of the outermost one; a fresh stamp here would let a cycle
        // be entered again.
        if (tree.walkDepth++ == 0)
            ++tree.walkStamp;
    }
    ~WalkScope() { --tree.walkDepth; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    CP2bTree& tree;
};

// A null entry is a free place in the table. The stamp is raised before its first use, so the
// first walk runs with 1.
CP2bTree::CP2bTree() : nodes{}, walkStamp(0), walkDepth(0) {}

CP2bTree::~CP2bTree()
{
    // No hook may run on the poll thread while the nodes are freed.
    WaitForThreadEnd();
    // Hooks reached from here are this class's own empty ones, as any derived part is already
    // destroyed.
    RemoveAllPanels();
}

// The node can be deleted by a later removal, so a caller that uses the pointer while other
// threads run must hold treeLock across both the search and the use.
PanelNode* CP2bTree::FindPanel(uint32_t serial)
{
    if (serial == 0)
        return nullptr;
    std::lock_guard guard(treeLock);
    for (PanelNode* node : nodes) {
        if (node != nullptr && node->serial == serial)
            return node;
    }
    return nullptr;
}

// Does not look for an existing node with this serial; FindOrAddPanel does that. Null means serial
// 0, a full table or no memory.
PanelNode* CP2bTree::AddPanel(uint32_t serial)
{
    if (serial == 0)
        return nullptr;
    std::lock_guard guard(treeLock);
    PanelNode** entry = std::find(std::begin(nodes), std::end(nodes), nullptr);
    if (entry == std::end(nodes))
        return nullptr;
    // Without nothrow, lack of memory would throw out of the event handling instead of giving null
    // like a full table.
    PanelNode* node = new (std::nothrow) PanelNode{};
    if (node == nullptr)
        return nullptr;
    *entry = node;
    // Must be set before the reset, which takes the device range from the serial and passes the
    // serial to the hooks.
    node->serial = serial;
    // Change hooks for this panel can therefore run before OnPanelAdded does.
    ResetPanelState(node);
    OnPanelAdded(serial);
    return node;
}

PanelNode* CP2bTree::FindOrAddPanel(uint32_t serial)
{
    // Held over both steps, so two threads cannot each miss the serial and add it twice.
    std::lock_guard guard(treeLock);
    PanelNode* node = FindPanel(serial);
    return node != nullptr ? node : AddPanel(serial);
}

// Slaves go before their master: if A lists B, removing A first forgets A, which removes and frees
// B, and only then is A freed.
void CP2bTree::RemovePanel(uint32_t serial)
{
    if (serial == 0)
        return;
    std::lock_guard guard(treeLock);
    WalkScope walk(*this);
    for (PanelNode*& entry : nodes) {
        if (entry == nullptr || entry->serial != serial)
            continue;
        // Entered by this walk: it is being forgotten further up, and freed there.
        if (entry->walkMark == walkStamp)
            continue;
        // The node is still in the table during this call and the next hook, so hooks can look the
        // panel up. It must not be deleted any earlier.
        ForgetPanelState(entry);
        OnPanelRemoved(serial);
        delete entry;
        entry = nullptr;
    }
}

void CP2bTree::RemoveAllPanels()
{
    std::lock_guard guard(treeLock);
    for (PanelNode* node : nodes) {
        // Removing one panel can also free slaves further on in the table. Each entry is read only
        // when the loop reaches it, so those show up as null.
        if (node != nullptr)
            RemovePanel(node->serial);
    }
}

void CP2bTree::ResetPanelState(PanelNode* node)
{
    std::lock_guard guard(treeLock);
    WalkScope walk(*this);
    if (!EnterWalk(node))
        return;
    MarkPanel(node, DeviceTypeUnknown, DeviceStatusUnknown, ZoneUnknown);
    // Free entries need no test here, since FindPanel gives null for 0.
    for (uint32_t slave : node->slaves) {
        PanelNode* slaveNode = FindPanel(slave);
        if (slaveNode != nullptr)
            ResetPanelState(slaveNode);
    }
}

// The node itself stays in the table with its state marked absent; only its slaves are removed.
void CP2bTree::ForgetPanelState(PanelNode* node)
{
    std::lock_guard guard(treeLock);
    WalkScope walk(*this);
    if (!EnterWalk(node))
        return;
    MarkPanel(node, DeviceTypePlain, DeviceStatusAbsent, ZoneAbsent);
    // Taken by reference so that the entry can be cleared. It is cleared even when RemovePanel
    // skips a slave that this walk has already entered.
    for (uint32_t& slave : node->slaves) {
        if (slave == 0)
            continue;
        RemovePanel(slave);
        slave = 0;
    }
}

// Climbs from the serial to the first polled panel. If polled A lists B and B lists C, C gives A
// after two steps. The result is 0 when no master is polled.
uint32_t CP2bTree::RoutePanel(uint32_t serial)
{
    std::lock_guard guard(treeLock);
    // A chain without a cycle has at most NodeCount masters.
    for (uint32_t climbs = 0; climbs <= NodeCount; ++climbs) {
        // Tested before any search for a master, so a polled panel is its own route even without a
        // node.
        if (IsPolled(serial))
            return serial;
        serial = MasterOf(serial);
        if (serial == 0)
            return 0;
    }
    return 0;
}

void CP2bTree::PostCommand(uint32_t serial, uint32_t bits)
{
    CP2bPoller::PostCommand(RoutePanel(serial), bits);
}

// False when the panel is unknown, no polled panel leads to it or the carrier cannot take a write
// now; otherwise the result of QueueWrite.
bool CP2bTree::SendWrite(uint32_t serial, uint32_t number, uint32_t type)
{
    uint32_t carrier = 0;
    {
        // The lock covers the tree lookups only and is released before the poller is asked.
        std::lock_guard guard(treeLock);
        if (FindPanel(serial) == nullptr)
            return false;
        carrier = RoutePanel(serial);
    }
    if (carrier == 0 || !IsWriteFree(carrier))
        return false;
    return QueueWrite(carrier, serial, number, type);
}

int32_t CP2bTree::GetZoneState(uint32_t serial, uint32_t zone)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = FindPanel(serial);
    // An unknown panel and a zone out of range both read as unknown, the same as a zone not yet
    // reported.
    return node != nullptr && zone < ZoneCount ? node->zoneState[zone] : ZoneUnknown;
}

int32_t CP2bTree::GetLines(uint32_t serial)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = FindPanel(serial);
    return node != nullptr ? node->lines : LinesUnknown;
}

int32_t CP2bTree::GetMode(uint32_t serial)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = FindPanel(serial);
    return node != nullptr ? node->mode : ModeNoLink;
}

int32_t CP2bTree::GetDeviceType(uint32_t serial, uint32_t index)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = DeviceNode(serial, index);
    return node != nullptr ? node->deviceType[index] : DeviceTypeUnknown;
}

int32_t CP2bTree::GetDeviceStatus(uint32_t serial, uint32_t index)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = DeviceNode(serial, index);
    // As long as the type is unknown, a stored status is not given out.
    if (node == nullptr || node->deviceType[index] == DeviceTypeUnknown)
        return DeviceStatusUnknown;
    return node->deviceStatus[index];
}

int32_t CP2bTree::GetSmokeLevel(uint32_t serial, uint32_t index)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = DeviceNode(serial, index);
    // Smoke and temperature share one field, so without the type test a heat code would be
    // returned as a smoke level.
    if (node == nullptr || node->deviceType[index] != DeviceTypeSmoke)
        return 0;
    return node->readings[index].reading;
}

int32_t CP2bTree::GetDustLevel(uint32_t serial, uint32_t index)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = DeviceNode(serial, index);
    if (node == nullptr || node->deviceType[index] != DeviceTypeSmoke)
        return 0;
    return node->readings[index].dust;
}

int32_t CP2bTree::GetTemperature(uint32_t serial, uint32_t index)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = DeviceNode(serial, index);
    // This 0 is returned without the offset, so it looks the same as a true reading of 0 degrees
    // (code 70).
    if (node == nullptr || node->deviceType[index] != DeviceTypeHeat)
        return 0;
    return node->readings[index].reading - TemperatureOffset;
}

// Copies the entries as they are, free ones as 0. When the panel is unknown, out is left
// untouched.
bool CP2bTree::GetSlaves(uint32_t serial, uint32_t out[SlaveCount])
{
    std::lock_guard guard(treeLock);
    PanelNode* node = FindPanel(serial);
    if (node == nullptr)
        return false;
    std::copy(std::begin(node->slaves), std::end(node->slaves), out);
    return true;
}

void CP2bTree::OnEvent(const EventRecord& record)
{
    if (record.serial == 0)
        return;
    std::lock_guard guard(treeLock);
    // A record from a serial not seen before creates its panel. With a full table the record is
    // dropped.
    PanelNode* node = FindOrAddPanel(record.serial);
    if (node == nullptr)
        return;
    const uint32_t index = record.index;
    const auto value = static_cast<int32_t>(record.value);
    switch (record.type) {
    case 0: ApplyPanelEvent(node, record.value); break;
    case 1:
        if (index < ZoneCount)
            SetZoneState(node, index, value);
        break;
    case 2: ApplyDeviceStatus(node, index, value); break;
    case 4: ApplyReading(node, index, DeviceTypeSmoke, &CP2bTree::SetSmokeLevel, value); break;
    case 5: ApplyReading(node, index, DeviceTypeSmoke, &CP2bTree::SetDustLevel, value); break;
    case 6: ApplyReading(node, index, DeviceTypeHeat, &CP2bTree::SetTemperature, value); break;
    case 7: ApplyLink(node, record.value); break;
    // The slave's serial is split over two fields: value 2 and index 5 give 2 * 65536 + 5 =
    // 131077.
    case 8: AddSlave(node, record.value * 65536 + index); break;  // high byte in value
    case 9:
        // The whole state is replaced, so a nonzero value also clears any flags the zone had
        // before.
        if (index < ZoneCount)
            SetZoneState(node, index, record.value == 0 ? ZoneBlocked : ZoneInUseNormal);
        break;
    default: break;  // a key presented, or a type not in use
    }
}

void CP2bTree::OnSettled(uint32_t serial)
{
    std::lock_guard guard(treeLock);
    PanelNode* node = FindPanel(serial);
    // A call that changes something leaves the panel with nothing unknown, so
    // a cycle in the slave lists stops at its second visit.
    if (node == nullptr || !SettlePanel(node))
        return;
    for (uint32_t slave : node->slaves) {
        if (slave != 0)
            OnSettled(slave);
    }
}

// The setters take no lock themselves. The hook runs after the value is stored, so reading the
// tree from it gives the new value.
void CP2bTree::SetDeviceType(PanelNode* node, uint32_t index, int32_t value)
{
    if (index >= DeviceSlots || node->deviceType[index] == value)
        return;
    node->deviceType[index] = value;
    OnDeviceChanged(node->serial, index);
}

void CP2bTree::SetDeviceStatus(PanelNode* node, uint32_t index, int32_t value)
{
    if (index >= DeviceSlots || node->deviceStatus[index] == value)
        return;
    node->deviceStatus[index] = value;
    OnDeviceChanged(node->serial, index);
}

void CP2bTree::SetSmokeLevel(PanelNode* node, uint32_t index, int32_t value)
{
    StoreReading(node, index, &DeviceReadings::reading, value);
}

void CP2bTree::SetDustLevel(PanelNode* node, uint32_t index, int32_t value)
{
    StoreReading(node, index, &DeviceReadings::dust, value);
}

void CP2bTree::SetTemperature(PanelNode* node, uint32_t index, int32_t value)
{
    StoreReading(node, index, &DeviceReadings::reading, value);
}

void CP2bTree::SetZoneState(PanelNode* node, uint32_t zone, int32_t value)
{
    // The comparison is of the whole value, so a change of any single flag calls the hook.
    if (zone >= ZoneCount || node->zoneState[zone] == value)
        return;
    node->zoneState[zone] = value;
    OnZoneChanged(node->serial, zone);
}

void CP2bTree::SetLines(PanelNode* node, int32_t value)
{
    if (node->lines == value)
        return;
    node->lines = value;
    OnLinesChanged(node->serial);
}

void CP2bTree::SetMode(PanelNode* node, int32_t value)
{
    if (node->mode == value)
        return;
    node->mode = value;
    OnModeChanged(node->serial);
}

// Empty by default. The methods of this class call the hooks with treeLock held, so a slow hook
// holds up every other user of the tree.
void CP2bTree::OnPanelAdded(uint32_t) {}
void CP2bTree::OnPanelRemoved(uint32_t) {}
void CP2bTree::OnDeviceChanged(uint32_t, uint32_t) {}
void CP2bTree::OnZoneChanged(uint32_t, uint32_t) {}
void CP2bTree::OnLinesChanged(uint32_t) {}
void CP2bTree::OnModeChanged(uint32_t) {}

bool CP2bTree::EnterWalk(PanelNode* node)
{
    // Has a meaning only inside a WalkScope; outside one it would compare with the mark of a
    // finished walk.
    if (node->walkMark == walkStamp)
        return false;
    node->walkMark = walkStamp;
    return true;
}

// True when target is among the slaves of from, at any depth.
bool CP2bTree::Reaches(uint32_t from, uint32_t target)
{
    // Must start outside any other walk, or nodes marked by that walk would be passed over. A node
    // met twice gives false, as its slaves are already being searched.
    WalkScope walk(*this);
    PanelNode* node = FindPanel(from);
    if (node == nullptr || !EnterWalk(node))
        return false;
    for (uint32_t slave : node->slaves) {
        // The target is recognised from the list entry, so it needs no node of its own.
        if (slave != 0 && (slave == target || Reaches(slave, target)))
            return true;
    }
    return false;
}

// The first node, in table order, that lists the serial as a slave.
uint32_t CP2bTree::MasterOf(uint32_t serial)
{
    // A search for 0 would match the first node with a free slave entry.
    if (serial == 0)
        return 0;
    for (PanelNode* node : nodes) {
        if (node != nullptr && Lists(node, serial))
            return node->serial;
    }
    return 0;
}

PanelNode* CP2bTree::DeviceNode(uint32_t serial, uint32_t index)
{
    // The range depends on the panel's kind. A result that is not null means the index was checked
    // too, so callers can use it at once.
    return InDeviceRange(serial, index) ? FindPanel(serial) : nullptr;
}

// Mode and readings are left alone. The old readings stay stored, but the getters return 0 for
// them once the type is no longer smoke or heat.
void CP2bTree::MarkPanel(PanelNode* node, int32_t deviceType, int32_t deviceStatus, int32_t zone)
{
    SetLines(node, LinesUnknown);
    const uint32_t first = FirstDevice(node->serial);
    for (uint32_t index = first; index < first + DeviceCount(node->serial); ++index) {
        SetDeviceType(node, index, deviceType);
        SetDeviceStatus(node, index, deviceStatus);
    }
    for (uint32_t zoneNumber = 0; zoneNumber < ZoneCount; ++zoneNumber)
        SetZoneState(node, zoneNumber, zone);
}

// What the panel never reported is taken as absent; true when that changed anything.
bool CP2bTree::SettlePanel(PanelNode* node)
{
    bool changed = false;
    const uint32_t first = FirstDevice(node->serial);
    for (uint32_t index = first; index < first + DeviceCount(node->serial); ++index) {
        // Type and status are settled separately: a device that sent a reading but no status keeps
        // its type and becomes absent.
        if (node->deviceType[index] == DeviceTypeUnknown) {
            SetDeviceType(node, index, DeviceTypePlain);
            changed = true;
        }
        if (node->deviceStatus[index] == DeviceStatusUnknown) {
            SetDeviceStatus(node, index, DeviceStatusAbsent);
            changed = true;
        }
    }
    for (uint32_t zone = 0; zone < ZoneCount; ++zone) {
        // Tested as a flag, so a zone that is unknown and blocked at once also becomes absent.
        if ((node->zoneState[zone] & ZoneUnknown) != 0) {
            SetZoneState(node, zone, ZoneAbsent);
            changed = true;
        }
    }
    return changed;
}

void CP2bTree::StoreReading(PanelNode* node, uint32_t index, int32_t DeviceReadings::*field,
                            int32_t value)
{
    // Index 0 never holds a reading, and storing the same value again calls no hook.
    if (index == 0 || index >= DeviceSlots || node->readings[index].*field == value)
        return;
    node->readings[index].*field = value;
    OnDeviceChanged(node->serial, index);
}

void CP2bTree::ApplyChange(PanelNode* node, std::span<const StateChange> table, uint32_t code)
{
    for (const StateChange& change : table) {
        if (code < change.first || code > change.last)
            continue;
        // The step comes before the mode, so the mode hook already sees the panel's state marked.
        if (change.step == StateChange::Reset)
            ResetPanelState(node);
        if (change.step == StateChange::Forget)
            ForgetPanelState(node);
        if (change.mode != ModeKept)
            SetMode(node, change.mode);
        // Only the first matching row applies. A code that no row covers changes nothing.
        return;
    }
}

void CP2bTree::ApplyPanelEvent(PanelNode* node, uint32_t code)
{
    static constexpr StateChange changes[] = {
        {0, 0, StateChange::Reset, ModeKept},        // power on
        {1, 1, StateChange::Forget, ModeKept},       // power off
        {2, 2, StateChange::Reset, ModeWorking},     // entering working mode
        {9, 12, StateChange::Forget, ModeConfig},    // configuration mode entered or left
        {13, 16, StateChange::Forget, ModeFailure},  // configuration erased or faulty, failures
        {30, 30, StateChange::Forget, ModeConfig},   // not in working mode
        {31, 31, StateChange::Keep, ModeWorking},    // in working mode
    };
    // Handled apart from the table because the code itself carries the value.
    if (code >= LineReportFirst && code <= LineReportLast) {
        SetLines(node, static_cast<int32_t>(code - LineReportFirst));
        return;
    }
    ApplyChange(node, changes, code);
}

// Losing the link forgets the panel and its slaves. Getting it back sets only the mode, so the
// state stays absent until new records arrive.
void CP2bTree::ApplyLink(PanelNode* node, uint32_t value)
{
    static constexpr StateChange changes[] = {
        {LinkLost, LinkLost, StateChange::Forget, ModeNoLink},
        {LinkRestored, LinkRestored, StateChange::Keep, ModeLinked},
        {LinkFirstFailed, LinkFirstFailed, StateChange::Forget, ModeNoLink},
        {LinkFirstMade, LinkFirstMade, StateChange::Keep, ModeLinked},
    };
    ApplyChange(node, changes, value);
}

void CP2bTree::ApplyDeviceStatus(PanelNode* node, uint32_t index, int32_t value)
{
    if (!InDeviceRange(node->serial, index))
        return;
    // Without a known type GetDeviceStatus would go on answering unknown. A type set earlier by a
    // reading is kept.
    if (node->deviceType[index] == DeviceTypeUnknown)
        SetDeviceType(node, index, DeviceTypePlain);
    SetDeviceStatus(node, index, value);
}

// Readings are taken for indexes 1 to 255 whatever the panel's kind.
void CP2bTree::ApplyReading(PanelNode* node, uint32_t index, int32_t deviceType,
                            ReadingSetter setter, int32_t value)
{
    if (index < FirstReadingIndex || index > LastReadingIndex)
        return;
    // Overwrites any earlier type, so the latest kind of reading decides. Type and value can each
    // call the hook, giving up to two calls for one record.
    SetDeviceType(node, index, deviceType);
    (this->*setter)(node, index, value);
}

void CP2bTree::AddSlave(PanelNode* node, uint32_t slave)
{
    if (slave == 0 || Lists(node, slave))
        return;
    // The panel itself or one of its masters as its slave would close a cycle.
    if (slave == node->serial || Reaches(slave, node->serial))
        return;
    uint32_t* entry = std::find(std::begin(node->slaves), std::end(node->slaves), 0u);
    // With no free entry left the slave is dropped, and the list stays as it was.
    if (entry != std::end(node->slaves))
        *entry = slave;
}
