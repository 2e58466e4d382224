#include "ui/PanelTabs.h"

#include <QSignalBlocker>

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
    for (int i = 0; i < count(); ++i)
        if (tabData(i).toUInt() == serial) {
            removeTab(i);
            return;
        }
}

void CPanelTabs::RemoveAll()
{
    const QSignalBlocker quiet(this);
    while (count() > 0)
        removeTab(count() - 1);
}

uint32_t CPanelTabs::CurrentPanel() const
{
    const int i = currentIndex();
    return i < 0 ? 0 : tabData(i).toUInt();
}

// Every tab as wide as an eight-digit serial needs, whatever its own label.
QSize CPanelTabs::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    size.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 4 * fontMetrics().averageCharWidth());
    return size;
}
