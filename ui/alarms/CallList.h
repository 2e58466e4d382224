#pragma once
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "alarm/AlarmBoard.h"

// The name of a call's element, as the list shows it: "Луч 005", "007", "режим".
using ElementNamer = std::function<QString(const AlarmKey&)>;

// A list of calls, one row each in the order given: the calls that stand, or
// those shelved, whose last columns say until when and why. A row not yet
// acknowledged is bold, and its icon may blink; a call whose panel does not
// answer is grey and italic. Rows are renewed by key: a row that shows the
// same call as before is left alone, a new one is put in its place, so a
// burst that adds calls touches only those; names are made only for them. Columns grow to their
// content, and their texts are laid out once, not at every drawing.
class CCallList : public QTreeWidget {
    Q_OBJECT
public:
    enum class Kind { Standing, Shelved };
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

private:
    void Fill(QTreeWidgetItem& item, const AlarmEntry& e);
    void Widen(const QTreeWidgetItem& item);
    void FitColumns();
    void Blink();

    Kind kind;
    ElementNamer name;
    std::vector<AlarmEntry> shown;  // by row, as the row shows it
    std::vector<QIcon> icons;       // by level, drawn once
    std::vector<int> widths;        // by column: the widest content so far
    QTimer blinkTimer;
    bool blinking = true;
    bool blinkShown = true;
    int unacknowledged = 0;
    bool renewing = false;
};
