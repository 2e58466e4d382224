#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "StationFixture.h"

namespace {

// Acts once on the first widget that find gives, checking from the event
// loop, which the menu's and the message box's own loops keep running.
class UiDriver {
public:
    UiDriver(std::function<QWidget*()> find, std::function<void(QWidget*)> act)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, find, act] {
            if (QWidget* widget = find()) {
                timer.stop();
                acted = true;
                act(widget);
            }
        });
        timer.start(5);
    }

    bool acted = false;

private:
    QTimer timer;
};

constexpr int Escape = -1;

QWidget* ActiveMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QWidget* ActiveMessageBox()
{
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Item 0 "Блокировать", 1 "Разблокировать", or Escape.
std::function<void(QWidget*)> Choose(int item, QStringList& shown)
{
    return [item, &shown](QWidget* widget) {
        auto* menu = static_cast<QMenu*>(widget);
        for (const QAction* action : menu->actions())
            shown << action->text();
        if (item != Escape)
            menu->setActiveAction(menu->actions().at(item));
        QTest::keyClick(menu, item == Escape ? Qt::Key_Escape : Qt::Key_Return);
    };
}

struct Warning {
    QString title;
    QString text;
};

std::function<void(QWidget*)> CloseWarning(Warning& seen)
{
    return [&seen](QWidget* widget) {
        auto* box = static_cast<QMessageBox*>(widget);
        seen = {box->windowTitle(), box->text()};
        box->button(QMessageBox::Ok)->click();
    };
}

class CellMenuTest : public StationFixture {
protected:
    // The window's road to a panel: the root alone in slot 1.
    void Show(uint32_t serial, int viewMode)
    {
        tree.ClearPanels();
        tree.SetPanel(1, serial);
        view.RebuildGrid(serial, viewMode);
        QApplication::processEvents();
    }

    // The right button released over a data cell, as the grid gets it.
    void RightClick(int row)
    {
        const QModelIndex index = grid->IndexOf(row, grid->GetColumnCount() - 1);
        ASSERT_TRUE(index.isValid());
        grid->scrollTo(index);
        const QPoint point = grid->visualRect(index).center();
        QMouseEvent release(QEvent::MouseButtonRelease, point, grid->viewport()->mapToGlobal(point),
                            Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &release);
    }
};

struct MenuCase {
    const char* what;
    uint32_t serial;
    int viewMode;
    int row;
    int item;
    uint32_t writeType;  // 0: nothing queued
    uint32_t writeNumber;
};

const MenuCase MenuCases[] = {
    {"zone 5, block", Kind1Panel, ViewZones, 6, 0, WriteBlockZone, 5},
    {"zone 5, unblock", Kind1Panel, ViewZones, 6, 1, WriteUnblockZone, 5},
    {"kind-1 device 3, block", Kind1Panel, ViewDevices, 3, 0, WriteBlockDevice, 3},
    {"kind-2 device index 5, unblock", Kind2Panel, ViewDevices, 6, 1, WriteUnblockDevice, 5},
    {"zone 5, escape", Kind1Panel, ViewZones, 6, Escape, 0, 0},
};

TEST_F(CellMenuTest, MenuQueuesTheWriteOfItsRow)
{
    for (const MenuCase& row : MenuCases) {
        Show(row.serial, row.viewMode);
        QStringList items;
        Warning warning;
        UiDriver menu(ActiveMenu, Choose(row.item, items));
        UiDriver box(ActiveMessageBox, CloseWarning(warning));
        RightClick(row.row);

        ASSERT_TRUE(menu.acted) << row.what;
        EXPECT_EQ(items, QStringList({QString::fromUtf8("Блокировать"), QString::fromUtf8("Разблокировать")}))
            << row.what;
        EXPECT_FALSE(box.acted) << row.what << ": " << warning.text.toStdString();
        const PanelSlot slot = tree.SlotAt(1);
        EXPECT_EQ(slot.writeType, row.writeType) << row.what;
        if (row.writeType != 0) {
            EXPECT_EQ(slot.writeNumber, row.writeNumber) << row.what;
            EXPECT_EQ(slot.writeTarget, row.serial) << row.what;
        }
    }
}

TEST_F(CellMenuTest, RefusedWriteIsWarnedAbout)
{
    struct Case {
        const char* what;
        uint32_t serial;
        int viewMode;
        int row;
        bool queueFirst;  // a keypad write already waits in the slot
    };
    const Case cases[] = {
        {"kind-2 device index 300, beyond one number byte", Kind2Panel, ViewDevices, 301, false},
        {"zone 5 while a write waits", Kind1Panel, ViewZones, 6, true},
    };
    for (const Case& row : cases) {
        Show(row.serial, row.viewMode);
        if (row.queueFirst) {
            ASSERT_TRUE(tree.SendWrite(row.serial, 9, WriteKeyClick)) << row.what;
        }
        QStringList items;
        Warning warning;
        UiDriver menu(ActiveMenu, Choose(0, items));
        UiDriver box(ActiveMessageBox, CloseWarning(warning));
        RightClick(row.row);

        ASSERT_TRUE(box.acted) << row.what;
        EXPECT_EQ(warning.title, QString::fromUtf8("Предупреждение")) << row.what;
        EXPECT_EQ(warning.text, QString::fromUtf8("Состояние не установилось")) << row.what;
        const PanelSlot slot = tree.SlotAt(1);
        EXPECT_EQ(slot.writeType, row.queueFirst ? WriteKeyClick : 0u) << row.what;
    }
}

// The menu's own event loop lets the window go on: the grid may be rebuilt
// and the very cell whose menu is open deleted before the choice is made.
// The write then goes only to a panel still known and a row still shown.
TEST_F(CellMenuTest, GridRebuiltWhileTheMenuIsOpen)
{
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool written;  // zone 5 of the first panel blocked
    };
    const Case cases[] = {
        {"another panel's tab took its place",
         [this] { view.RebuildGrid(OtherKind1Panel, ViewZones); }, false},
        {"the panel is gone",
         [this] {
             tree.RemovePanel(Kind1Panel);
             view.RebuildGrid(0, ViewZones);
         },
         false},
        {"the same panel's grid built anew",
         [this] { view.RebuildGrid(Kind1Panel, ViewZones); }, true},
    };
    for (const Case& row : cases) {
        tree.Feed(Kind1Panel, 3, 0, 0);
        Show(Kind1Panel, ViewZones);
        tree.SetPanel(2, OtherKind1Panel);  // a write to the other panel would be queued too
        QStringList items;
        Warning warning;
        const auto choose = Choose(0, items);
        UiDriver menu(ActiveMenu, [&](QWidget* widget) {
            row.meanwhile();
            choose(widget);
        });
        UiDriver box(ActiveMessageBox, CloseWarning(warning));
        RightClick(6);  // zone 5

        ASSERT_TRUE(menu.acted) << row.what;
        EXPECT_EQ(box.acted, !row.written) << row.what;
        if (!row.written) {
            EXPECT_EQ(warning.text, QString::fromUtf8("Состояние не установилось")) << row.what;
        }
        EXPECT_EQ(tree.SlotAt(1).writeType, row.written ? WriteBlockZone : 0u) << row.what;
        EXPECT_EQ(tree.SlotAt(1).writeNumber, row.written ? 5u : 0u) << row.what;
        EXPECT_EQ(tree.SlotAt(2).writeType, 0u) << row.what;
    }
}

}  // namespace
