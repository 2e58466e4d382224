#pragma once
#include <QTabBar>
#include <cstdint>

// The window's tab control (1001): one fixed-width tab per panel, labelled and
// keyed by its serial. currentChanged is emitted only for the operator's
// changes; the program's own additions and removals stay silent.
class CPanelTabs : public QTabBar {
    Q_OBJECT
public:
    explicit CPanelTabs(QWidget* parent);

    // Adds a tab after all others; true when it is the first and so selected.
    bool AddPanel(uint32_t serial);
    // Removes the first tab of that serial. A removed selected tab hands the
    // selection to the tab now at its place, or the one before when it was last.
    void RemovePanel(uint32_t serial);
    void RemoveAll();
    // The selected tab's serial, 0 when none is selected.
    uint32_t CurrentPanel() const;

protected:
    QSize tabSizeHint(int index) const override;
};
