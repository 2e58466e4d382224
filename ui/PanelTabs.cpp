#include "ui/PanelTabs.h"

#include <QSignalBlocker>
#include <QStyle>

#include "ui/alarms/AlarmLook.h"

CPanelTabs::CPanelTabs(QWidget* parent) : QTabBar(parent)
{
    setExpanding(false);
    setUsesScrollButtons(true);
    setSelectionBehaviorOnRemove(QTabBar::SelectRightTab);
}

bool CPanelTabs::AddPanel(uint32_t serial)
{
    const QSignalBlocker quiet(this);
    const int n = count();
    insertTab(n, QString::number(static_cast<int>(serial)));
    setTabData(n, serial);
    if (n == 0)
        setCurrentIndex(0);
    return n == 0;
}

void CPanelTabs::RemovePanel(uint32_t serial)
{
    const QSignalBlocker quiet(this);
    const int i = TabOf(serial);
    if (i >= 0)
        removeTab(i);
    levels.erase(serial);
}

int CPanelTabs::TabOf(uint32_t serial) const
{
    for (int i = 0; i < count(); ++i)
        if (tabData(i).toUInt() == serial)
            return i;
    return -1;
}

// The level first: the window asks at every change of a panel, and the tab is found by a walk.
bool CPanelTabs::SetLevel(uint32_t serial, AlarmLevel level)
{
    if (Level(serial) == level)
        return false;
    const int i = TabOf(serial);
    if (i < 0)
        return false;
    levels[serial] = level;
    setTabIcon(i, LevelIcon(level));
    setTabToolTip(i, LevelWord(level));
    return true;
}

AlarmLevel CPanelTabs::Level(uint32_t serial) const
{
    const auto found = levels.find(serial);
    return found != levels.end() ? found->second : AlarmLevel::Normal;
}

void CPanelTabs::RemoveAll()
{
    const QSignalBlocker quiet(this);
    while (count() > 0)
        removeTab(count() - 1);
    levels.clear();
}

uint32_t CPanelTabs::CurrentPanel() const
{
    const int i = currentIndex();
    return i < 0 ? 0 : tabData(i).toUInt();
}

// Every tab as wide as an eight-digit serial and a level's icon need, whatever its own label.
QSize CPanelTabs::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    size.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000000")) +
                  style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, this) + iconSize().width() +
                  2 * fontMetrics().averageCharWidth());
    return size;
}
