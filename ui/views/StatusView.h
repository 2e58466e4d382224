#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <QString>

class CGridCtrl;
class CColoredStatic;
class CP2bTree;

constexpr int ViewDevices = 0;
constexpr int ViewZones = 1;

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

    struct GridColumn {
        const char* header;
        const char* sizing;   // none for the last column, which fills the grid
        const char* reading;  // a widest data text the column must also fit, or none
    };

private:
    void BuildLayout(uint32_t serial, int viewMode);
    void BuildRow(uint32_t serial, int viewMode, int row);
    void SetColumnWidths(std::span<const GridColumn> columns);
    void PaintRow(int row, uint32_t back, uint32_t fore);
    // The grid shows the given view of the current panel, built for it.
    bool HoldsLayout(uint32_t current, int viewMode, uint32_t serial, int view) const;
    QString DeviceReading(uint32_t serial, uint32_t index, int32_t type) const;
    QString DeviceDust(uint32_t serial, uint32_t index, int32_t type) const;

    CGridCtrl& grid;
    std::array<CColoredStatic*, 4> lineLabels;
    CColoredStatic& banner;
    CP2bTree& tree;
    // The panel and view of the last layout built; the grid keeps it while
    // hidden and while a tab is selected without a rebuild.
    uint32_t layoutSerial = 0;
    int layoutView = -1;
    // Row of each device index in the devices layout, 0 for none; each row's
    // column 0 holds the index's element name.
    std::vector<int> deviceRows;
};
