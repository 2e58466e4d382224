#pragma once
#include <QTimer>
#include <QTreeView>
#include <vector>

#include "alarm/AlarmBoard.h"
#include "ui/alarms/CallModel.h"

// A list of calls (CCallModel), one row each in the order given. A row not
// yet acknowledged is bold, and its icon may blink; a call whose panel does
// not answer is grey and italic. Cells are drawn from the texts the model
// laid out once; a renewal repaints only the rows it changed, and columns
// grow to their content as rows come.
class CCallList : public QTreeView {
    Q_OBJECT
public:
    using Kind = CCallModel::Kind;
    static constexpr int BlinkMs = 500;

    CCallList(Kind kind, const ElementNamer& name, QWidget* parent);

    void ShowRows(const std::vector<AlarmEntry>& rows);
    // The calls of the chosen rows, in the list's order; none while the rows are renewed.
    std::vector<AlarmEntry> Chosen() const;
    void SetBlinking(bool on);
    // The width that shows every column whole, with the frame and the scroll bar.
    int WidthWanted() const;
    // Whether the icons of rows not yet acknowledged are drawn now.
    bool BlinkShown() const { return blinkShown; }
    const CCallModel& Calls() const { return calls; }

Q_SIGNALS:
    // The operator's choice of rows changed, or a chosen row went.
    void ChoiceChanged();

protected:
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void Widen(int first, int last);
    void FitColumns();
    void Blink();

    CCallModel calls;
    std::vector<int> widths;  // by column: the widest content so far
    QTimer blinkTimer;
    bool blinking = true;
    bool blinkShown = true;
    bool renewing = false;
    bool choiceMoved = false;  // during a renewal
};
