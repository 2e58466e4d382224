#pragma once
#include <QTabBar>
#include <cstdint>
#include <map>
#include <set>

#include "alarm/AlarmLevel.h"

// The window's tab control (1001): one fixed-width tab per panel, labelled and
// keyed by its serial. currentChanged is emitted only for the operator's
// changes; the program's own additions and removals stay silent. A panel gone
// silent whose calls stand keeps its tab, marked "нет связи".
class CPanelTabs : public QTabBar {
    Q_OBJECT
public:
    explicit CPanelTabs(QWidget* parent);

    // Adds a tab after all others, or takes back the panel's kept tab as it
    // stands; true when the tab is the selected one (a first tab is selected).
    bool AddPanel(uint32_t serial);
    // The panel's tab stays with its level, marked as not answering.
    void KeepLost(uint32_t serial);
    bool IsLost(uint32_t serial) const { return lost.count(serial) != 0; }
    // Removes the first tab of that serial. A removed selected tab hands the
    // selection to the tab now at its place, or the one before when it was last.
    void RemovePanel(uint32_t serial);
    void RemoveAll();
    // The selected tab's serial, 0 when none is selected.
    uint32_t CurrentPanel() const;
    // The panel's alarm level as its tab's icon; true when the tab changed.
    bool SetLevel(uint32_t serial, AlarmLevel level);
    // Normal for a panel without a tab.
    AlarmLevel Level(uint32_t serial) const;

protected:
    QSize tabSizeHint(int index) const override;

private:
    int TabOf(uint32_t serial) const;
    void ShowMark(int index, uint32_t serial);
    std::map<uint32_t, AlarmLevel> levels;  // the level each tab shows; none: Normal
    std::set<uint32_t> lost;                // kept tabs of panels that do not answer
};
