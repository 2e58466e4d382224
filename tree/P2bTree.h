#pragma once
#include <cstdint>
#include <mutex>
#include <span>

#include "protocol/P2bPoller.h"
#include "tree/PanelKind.h"

constexpr uint32_t NodeCount = 512;
constexpr uint32_t SlaveCount = 8;
constexpr uint32_t DeviceSlots = 768;
constexpr uint32_t ZoneCount = 256;

// Device type words.
constexpr int32_t DeviceTypePlain = 0;  // no readings; also an absent device
constexpr int32_t DeviceTypeSmoke = 1;
constexpr int32_t DeviceTypeHeat = 2;
constexpr int32_t DeviceTypeUnknown = 128;

// Device status codes of the tree's own; the others are the panel's.
constexpr int32_t DeviceStatusUnknown = 250;
constexpr int32_t DeviceStatusAbsent = 254;

// Zone state words beside the panel's own state byte.
constexpr int32_t ZoneAbsent = 0;
constexpr int32_t ZoneInUseNormal = 128;
constexpr int32_t ZoneUnknown = 256;
constexpr int32_t ZoneBlocked = 512;

constexpr int32_t LinesUnknown = 128;

// Operating modes.
constexpr int32_t ModeLinked = 0;  // link present, mode not yet known
constexpr int32_t ModeWorking = 1;
constexpr int32_t ModeConfig = 2;
constexpr int32_t ModeFailure = 3;
constexpr int32_t ModeNoLink = 4;

struct DeviceReadings {
    int32_t reading;  // smoke level, or the temperature code of a heat detector
    int32_t dust;     // dust level of a smoke detector, percent
};

// Sized for the largest kind whatever the panel's kind.
struct PanelNode {
    uint32_t serial;
    uint32_t slaves[SlaveCount];  // 0 marks a free place
    int32_t deviceType[DeviceSlots];
    int32_t deviceStatus[DeviceSlots];
    DeviceReadings readings[DeviceSlots];
    int32_t zoneState[ZoneCount];
    int32_t lines;
    int32_t mode;
    // The last walk over the slave lists that entered this node; a walk
    // enters a node once, so a cycle in the lists cannot keep it going.
    uint64_t walkMark;
};

// The model of every panel heard of, filled from the records the engine hands
// to OnEvent. Every change of a stored value goes through a virtual setter that
// notifies only real changes.
class CP2bTree : public CP2bPoller {
public:
    CP2bTree();
    ~CP2bTree() override;

    // Node table. A node pointer stays valid only on the poll thread or while
    // nothing else runs (tests); the window uses the Get operations.
    PanelNode* FindPanel(uint32_t serial);
    PanelNode* AddPanel(uint32_t serial);
    PanelNode* FindOrAddPanel(uint32_t serial);
    void RemovePanel(uint32_t serial);
    void RemoveAllPanels();
    void ResetPanelState(PanelNode* node);
    void ForgetPanelState(PanelNode* node);
    // The polled panel that carries the given one; 0 when there is none.
    uint32_t RoutePanel(uint32_t serial);

    void PostCommand(uint32_t serial, uint32_t bits) override;
    bool SendWrite(uint32_t serial, uint32_t number, uint32_t type);

    // Reads for the window's thread; each gives the "not available" value of
    // its kind when there is no node or the index is out of range.
    int32_t GetZoneState(uint32_t serial, uint32_t zone);
    int32_t GetLines(uint32_t serial);
    int32_t GetMode(uint32_t serial);
    int32_t GetDeviceType(uint32_t serial, uint32_t index);
    int32_t GetDeviceStatus(uint32_t serial, uint32_t index);
    int32_t GetSmokeLevel(uint32_t serial, uint32_t index);
    int32_t GetDustLevel(uint32_t serial, uint32_t index);
    // The stored code minus 70; the rate-of-rise bit is left in.
    int32_t GetTemperature(uint32_t serial, uint32_t index);
    // The slave list of a panel, copied; false when there is no node.
    bool GetSlaves(uint32_t serial, uint32_t out[SlaveCount]);

protected:
    void OnEvent(const EventRecord& record) override;
    void OnSettled(uint32_t serial) override;

    // Out-of-range indexes are ignored; equal values notify nothing.
    virtual void SetDeviceType(PanelNode* node, uint32_t index, int32_t value);
    virtual void SetDeviceStatus(PanelNode* node, uint32_t index, int32_t value);
    virtual void SetSmokeLevel(PanelNode* node, uint32_t index, int32_t value);
    virtual void SetDustLevel(PanelNode* node, uint32_t index, int32_t value);
    virtual void SetTemperature(PanelNode* node, uint32_t index, int32_t value);
    virtual void SetZoneState(PanelNode* node, uint32_t zone, int32_t value);
    virtual void SetLines(PanelNode* node, int32_t value);
    virtual void SetMode(PanelNode* node, int32_t value);

    virtual void OnPanelAdded(uint32_t serial);
    virtual void OnPanelRemoved(uint32_t serial);
    virtual void OnDeviceChanged(uint32_t serial, uint32_t index);
    virtual void OnZoneChanged(uint32_t serial, uint32_t zone);
    virtual void OnLinesChanged(uint32_t serial);
    virtual void OnModeChanged(uint32_t serial);

private:
    class WalkScope;
    struct StateChange;
    using ReadingSetter = void (CP2bTree::*)(PanelNode*, uint32_t, int32_t);

    bool EnterWalk(PanelNode* node);
    bool Reaches(uint32_t from, uint32_t target);
    uint32_t MasterOf(uint32_t serial);
    PanelNode* DeviceNode(uint32_t serial, uint32_t index);
    void MarkPanel(PanelNode* node, int32_t deviceType, int32_t deviceStatus, int32_t zone);
    bool SettlePanel(PanelNode* node);
    void StoreReading(PanelNode* node, uint32_t index, int32_t DeviceReadings::*field,
                      int32_t value);
    void ApplyChange(PanelNode* node, std::span<const StateChange> table, uint32_t code);
    void ApplyPanelEvent(PanelNode* node, uint32_t code);
    void ApplyLink(PanelNode* node, uint32_t value);
    void ApplyDeviceStatus(PanelNode* node, uint32_t index, int32_t value);
    void ApplyReading(PanelNode* node, uint32_t index, int32_t deviceType, ReadingSetter setter,
                      int32_t value);
    void AddSlave(PanelNode* node, uint32_t slave);

    PanelNode* nodes[NodeCount];
    uint64_t walkStamp;  // the mark of the walk under way, or of the last one
    uint32_t walkDepth;  // nesting of walks; the outermost one takes a new mark
    // Guards the node table and every node against a reader on the window's
    // thread meeting a node the poll thread frees. Recursive, because whole-panel
    // operations nest. It is held while notifications run: the window's handlers
    // only post and never wait, so no thread can wait on it in a circle.
    std::recursive_mutex treeLock;
};
