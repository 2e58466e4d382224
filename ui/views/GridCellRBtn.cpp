#include "ui/views/GridCellRBtn.h"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include "tree/P2bTree.h"
#include "ui/views/GridCtrl.h"

namespace {

struct MenuItem {
    const char* text;
    uint32_t zoneWrite;
    uint32_t deviceWrite;
};

constexpr MenuItem MenuItems[] = {
    {"Блокировать", WriteBlockZone, WriteBlockDevice},
    {"Разблокировать", WriteUnblockZone, WriteUnblockDevice},
};

// The write frame has one number byte: larger numbers would reach the panel
// as some other zone or device.
constexpr uint32_t LargestWriteNumber = 255;

bool KnowsPanel(CP2bTree& tree, uint32_t serial)
{
    uint32_t slaves[SlaveCount];
    return tree.GetSlaves(serial, slaves);
}

// Whether a data cell of the grid still acts on that row.
bool ShowsRow(const CGridCtrl& grid, uint32_t serial, int32_t kind, int32_t number)
{
    if (grid.isHidden())
        return false;
    for (int row = 0; row < grid.GetRowCount(); ++row) {
        const auto* cell = dynamic_cast<const CGridCellRBtn*>(grid.GetCell(row, 0));
        if (cell != nullptr && cell->serial == serial && cell->rowKind == kind && cell->number == number)
            return true;
    }
    return false;
}

}  // namespace

CGridCellRBtn::CGridCellRBtn()
{
    SetState(GridCellReadOnly);
}

void CGridCellRBtn::SetTarget(uint32_t serialNumber, int32_t kind, int32_t targetNumber)
{
    serial = serialNumber;
    rowKind = kind;
    number = targetNumber;
}

// The menu runs an event loop of its own, in which the grid may be rebuilt
// (the panel's tab removed, say) and this very cell deleted: what the menu
// acts on is taken before it opens, and after it closes the write goes only
// to a panel that is still known and a row that is still shown.
void CGridCellRBtn::OnRClick(CGridCtrl& grid, QPoint)
{
    const uint32_t targetSerial = serial;
    const int32_t targetKind = rowKind;
    const int32_t targetNumber = number;
    QPointer<CGridCtrl> shown(&grid);
    QPointer<QWidget> owner(grid.window());
    QMenu menu(owner);
    for (const MenuItem& item : MenuItems)
        menu.addAction(QString::fromUtf8(item.text));
    const QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == nullptr || shown.isNull())
        return;
    const MenuItem& item = MenuItems[menu.actions().indexOf(chosen)];
    const uint32_t type = targetKind == RowKindZone ? item.zoneWrite : item.deviceWrite;
    const uint32_t target = static_cast<uint32_t>(targetNumber);
    CP2bTree* tree = shown->Tree();
    const bool stillThere = tree != nullptr && KnowsPanel(*tree, targetSerial) &&
                            ShowsRow(*shown, targetSerial, targetKind, targetNumber);
    if (target > LargestWriteNumber || !stillThere || !tree->SendWrite(targetSerial, target, type))
        QMessageBox::warning(owner, QString::fromUtf8("Предупреждение"),
                             QString::fromUtf8("Состояние не установилось"));
}
