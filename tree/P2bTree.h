#pragma once
#include <cstdint>
#include <mutex>

#include "protocol/P2bPoller.h"

constexpr uint32_t NodeCount = 512;
constexpr uint32_t SlaveCount = 8;
constexpr uint32_t DeviceSlots = 768;
constexpr uint32_t ZoneCount = 256;

// Values of the model that stand for "not yet known" and "absent".
constexpr int32_t DeviceTypeUnknown = 128;
constexpr int32_t DeviceStatusUnknown = 250;
constexpr int32_t DeviceStatusAbsent = 254;
constexpr int32_t ZoneUnknown = 256;
constexpr int32_t ZoneBlocked = 512;
constexpr int32_t ZoneInUseNormal = 128;
constexpr int32_t LinesUnknown = 128;
constexpr int32_t ModeNoLink = 4;

struct DeviceReadings {
    int32_t reading;  // smoke level, or the temperature code of a heat detector
    int32_t dust;     // dust level of a smoke detector, percent
};

struct PanelNode {
    uint32_t serial;
    uint32_t slaves[SlaveCount];  // 0 marks a free place
    int32_t deviceType[DeviceSlots];
    int32_t deviceStatus[DeviceSlots];
    DeviceReadings readings[DeviceSlots];
    int32_t zoneState[ZoneCount];
    int32_t lines;
    int32_t mode;
    uint8_t removing;
};

// The model of every panel heard of, filled from the records the engine hands
// to OnEvent. Every change of a stored value goes through a virtual setter that
// notifies only real changes.
class CP2bTree : public CP2bPoller {
public:
    CP2bTree();
    ~CP2bTree() override;

    PanelNode* FindPanel(uint32_t serial);
    PanelNode* AddPanel(uint32_t serial);
    PanelNode* FindOrAddPanel(uint32_t serial);
    void RemovePanel(uint32_t serial);
    void RemoveAllPanels();
    void ResetPanelState(PanelNode* node);
    void ForgetPanelState(PanelNode* node);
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
    int32_t GetTemperature(uint32_t serial, uint32_t index);
    // The slave list of a panel, copied; false when there is no node.
    bool GetSlaves(uint32_t serial, uint32_t out[SlaveCount]);

protected:
    void OnEvent(const EventRecord& record) override;
    void OnSettled(uint32_t serial) override;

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
    PanelNode* nodes[NodeCount];
    // Guards the node table and every node against a reader on the window's
    // thread meeting a node the poll thread frees. Recursive, because whole-panel
    // operations nest. It is held while notifications run: the window's handlers
    // only post and never wait, so no thread can wait on it in a circle.
    std::recursive_mutex treeLock;
};
