#pragma once
#include <cstdint>

#include "ui/views/GridCell.h"

constexpr int32_t RowKindDevice = 0;
constexpr int32_t RowKindZone = 1;

// A data cell of the status grid: it knows the zone or device of its row and
// offers to block or unblock it from the right-button menu.
class CGridCellRBtn : public CGridCell {
public:
    CGridCellRBtn();

    void SetTarget(uint32_t serialNumber, int32_t kind, int32_t targetNumber);
    void OnRClick(CGridCtrl& grid, QPoint point) override;

    uint32_t serial = 0;
    int32_t rowKind = RowKindDevice;
    int32_t number = 0;
};
