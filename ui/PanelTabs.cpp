#include "ui/PanelTabs.h"

#include <QColor>
#include <QSignalBlocker>
#include <QStyle>

#include "ui/alarms/AlarmLook.h"
#include "ui/views/Palette.h"

namespace {
constexpr const char* LostMark = " (нет связи)";
}  // namespace

CPanelTabs::CPanelTabs(QWidget* parent) : QTabBar(parent)
{
    setExpanding(false);
    setUsesScrollButtons(true);
    setSelectionBehaviorOnRemove(QTabBar::SelectRightTab);
}

bool CPanelTabs::AddPanel(uint32_t serial)
{
    const QSignalBlocker quiet(this);
    if (const int kept = TabOf(serial); kept >= 0) {
        lost.erase(serial);
        ShowMark(kept, serial);
        return kept == currentIndex();
    }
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
    lost.erase(serial);
}

void CPanelTabs::KeepLost(uint32_t serial)
{
    const int i = TabOf(serial);
    if (i < 0)
        return;
    lost.insert(serial);
    ShowMark(i, serial);
}

// The label and tooltip say whether the panel answers; the icon keeps its level.
void CPanelTabs::ShowMark(int index, uint32_t serial)
{
    const QString mark = IsLost(serial) ? QString::fromUtf8(LostMark) : QString();
    setTabText(index, QString::number(static_cast<int>(serial)) + mark);
    setTabTextColor(index, IsLost(serial) ? QColor(QRgb(PaletteStaleText)) : QColor());
    setTabToolTip(index, LevelWord(Level(serial)) + mark);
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
    ShowMark(i, serial);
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
    lost.clear();
}

uint32_t CPanelTabs::CurrentPanel() const
{
    const int i = currentIndex();
    return i < 0 ? 0 : tabData(i).toUInt();
}

// Every tab as wide as an eight-digit serial and a level's icon need, whatever
// its own label; a kept tab as its mark needs too.
QSize CPanelTabs::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    const bool marked = IsLost(tabData(index).toUInt());
    size.setWidth(fontMetrics().horizontalAdvance(marked ? tabText(index) : QStringLiteral("00000000")) +
                  style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, this) + iconSize().width() +
                  2 * fontMetrics().averageCharWidth());
    return size;
}
