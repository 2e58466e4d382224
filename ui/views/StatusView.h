#pragma once
#include <cstdint>

class CGridCtrl;
class CColoredStatic;
class CP2bTree;

// Shows the selected panel in the status grid and its summary in the line
// labels and the mode banner. The window passes the current panel (the serial
// of the selected tab, 0 for none) and its view mode (0 devices, 1 zones).
class CStatusView {
public:
    CStatusView(CGridCtrl& grid, CColoredStatic* const lineLabels[4], CColoredStatic& banner, CP2bTree& tree);

    void RebuildGrid(uint32_t current, int viewMode);
    void UpdateZoneRow(uint32_t current, int viewMode, uint32_t serial, uint32_t zone);
    void UpdateDeviceRow(uint32_t current, int viewMode, uint32_t serial, uint32_t index);
    int FindDeviceRow(uint32_t current, int viewMode, uint32_t serial, uint32_t index);
    void UpdateLineLabels(uint32_t current, uint32_t serial);
    void UpdateModeLabel(uint32_t current, uint32_t serial);
};
