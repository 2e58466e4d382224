#pragma once
#include <QAbstractTableModel>
#include <QCache>
#include <QHeaderView>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <deque>

#include "station/EventRow.h"

// The rows of the event list, newest first, at most MaxRows of them: the
// oldest goes when one more comes. Rows are kept in the order they came and
// shown back to front, so adding one at the top costs no copying; their texts
// are made only when the view asks for them.
class CEventListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int MaxRows = 100000;

    using QAbstractTableModel::QAbstractTableModel;

    void AddRow(const EventRow& row);
    void Clear();
    // The number of the row's record among all the model was given, which
    // stays with it while newer rows push it down.
    quint64 Sequence(int row) const { return added - 1 - static_cast<quint64>(row); }
    // A cell's text, made anew at each call, and a column's alignment.
    QString Text(int row, int column) const;
    static Qt::Alignment Alignment(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::deque<EventRow> rows;  // oldest first
    quint64 added = 0;
};

// Draws a cell's text as laid out the first time it was drawn at that width,
// so that a flood, which moves every row down, does not lay out every visible
// text again with each drawing; rows that show the same text (the second they
// came in, the panel) share its layout.
class CEventListDelegate : public QStyledItemDelegate {
public:
    CEventListDelegate(const CEventListModel& rows, QObject* parent) : QStyledItemDelegate(parent), rows(rows) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Laid {
        QStaticText text;
        int width;
        QFont font;
    };
    // Room the style keeps left and right of a cell's text.
    static int TextMargin(const QStyleOptionViewItem& cell);
    const QStaticText& TextOf(const QStyleOptionViewItem& cell, const QModelIndex& index, int width) const;
    static QStaticText Layout(const QString& text, const QStyleOptionViewItem& cell, int width);

    const CEventListModel& rows;
    mutable QCache<quint64, Laid> laid{512};  // a few screens of cells, by row and column
    mutable QCache<QString, Laid> shared{256};  // by text
};

// The event list's hidden row header. Rows come at the top, all of one
// height, and a header that takes each as it comes starts a timer each: this
// one takes the rows its model gained when told to catch up.
class CRowHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
    void setModel(QAbstractItemModel* model) override;
    void CatchUp();
};

// The window's event list (control 1000): time, panel and message columns.
// A flat table rather than a tree, whose layout would cost every row per insertion.
// A row stands in the list as soon as it is added; under a flood the list is
// drawn at most once per PaintPeriodMs, not once per row, and while the flood
// lasts the pause doubles up to MaxPaintPeriodMs. The first row after a quiet
// spell is drawn at once.
class CEventList : public QTableView {
    Q_OBJECT
public:
    static constexpr int PaintPeriodMs = 50;
    static constexpr int MaxPaintPeriodMs = 800;

    explicit CEventList(QWidget* parent);

    // Column widths as the window's geometry gives them; call once it is placed.
    void SetUpColumns();
    void AddRow(const EventRow& row);
    void Clear() { rows.Clear(); }
    // Rows wait to be drawn: the pause after a drawing, with rows come since.
    bool Paused() const;
    void doItemsLayout() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    // The message column follows the list's width as the window grows.
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void updateGeometries() override;

private:
    void EndPaintPause();

    CEventListModel rows;
    CRowHeader* rowHeader;
    QTimer paintPause;  // runs for a period after each drawing that rows caused
};
