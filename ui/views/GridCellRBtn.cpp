#include "ui/views/GridCellRBtn.h"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>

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

void CGridCellRBtn::OnRClick(CGridCtrl& grid, QPoint)
{
    QWidget* owner = grid.window();
    QMenu menu(owner);
    for (const MenuItem& item : MenuItems)
        menu.addAction(QString::fromUtf8(item.text));
    const QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == nullptr)
        return;
    const MenuItem& item = MenuItems[menu.actions().indexOf(chosen)];
    const uint32_t type = rowKind == RowKindZone ? item.zoneWrite : item.deviceWrite;
    const uint32_t target = static_cast<uint32_t>(number);
    CP2bTree* tree = grid.Tree();
    if (target > LargestWriteNumber || tree == nullptr || !tree->SendWrite(serial, target, type))
        QMessageBox::warning(owner, QString::fromUtf8("Предупреждение"),
                             QString::fromUtf8("Состояние не установилось"));
}
