/*
 * Keeps a list of calls on screen by handing each renewal to its CCallModel and following the
 * signals that come back. ShowRows drives the model, whose insertions and changes reach
 * rowsInserted and dataChanged, where Widen lets the columns grow; removals are counted and end in
 * a fresh fit of the columns. Selection changes during a renewal are held back and told once at
 * its end. A delegate paints cells from the model's laid-out texts, and a timer flips a flag it
 * reads, so that icons of unacknowledged rows blink.
 */
#include "ui/alarms/CallList.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "ui/SteadyScrollBar.h"

namespace {
// Painting, sizeHint and Widen all reckon with this margin on either side of the text; a change in
// only one of them would clip texts or leave gaps.
constexpr int Margin = 4;
constexpr int IconSize = 16;

// Room for the level's icon: the first column only.
int IconRoom(int column)
{
    // In the first column the text thus starts 4 + 20 = 24 pixels from the cell's left edge, in
    // the others 4.
    return column == 0 ? IconSize + Margin : 0;
}

// Where a row's icon stands in its first cell.
QRect IconPlace(const QRect& cell)
{
    // Centred in height: in a cell 22 pixels high the icon starts (22 - 16) / 2 = 3 below the top.
    // Blink repaints this same rectangle, so it must be where paint draws.
    return QRect(cell.left() + Margin, cell.top() + (cell.height() - IconSize) / 2, IconSize, IconSize);
}

// Draws a cell from the text its row laid out once: a burst redraws the same
// rows many times, and laying their texts out again each time would cost the most.
class CCallDelegate : public QStyledItemDelegate {
public:
    // The list becomes the delegate's parent and deletes it, so the reference held here stays
    // valid; the cast is there because a parent cannot be const.
    explicit CCallDelegate(const CCallList& list)
        : QStyledItemDelegate(const_cast<CCallList*>(&list)), list(list)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& o, const QModelIndex& index) const override
    {
        const CCallModel::Row& row = list.Calls().At(index.row());
        const int column = index.column();
        const bool selected = o.state & QStyle::State_Selected;
        painter->fillRect(o.rect, selected ? o.palette.highlight() : QBrush(row.back));
        int x = o.rect.left() + Margin;
        if (column == 0) {
            // In the dark half of a blink only the icon is left out; its room is still added, so
            // the text does not jump.
            if (list.BlinkShown() || row.entry.acknowledged)
                list.Calls().Icon(row.entry.peak).paint(painter, IconPlace(o.rect));
            x += IconRoom(column);
        }
        const QStaticText& text = row.laid[static_cast<size_t>(column)];
        painter->save();
        // The text is drawn whole, never shortened, so without the clip it would run into the next
        // cell of a narrowed column.
        painter->setClipRect(o.rect);
        // This must be the font the text was prepared in, or QStaticText lays it out again at
        // drawing.
        painter->setFont(row.font);
        painter->setPen(selected ? o.palette.color(QPalette::HighlightedText) : row.fore);
        painter->drawStaticText(x, o.rect.top() + (o.rect.height() - qRound(text.size().height())) / 2, text);
        painter->restore();
        if (o.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(o);
            focus.backgroundColor = o.palette.color(selected ? QPalette::Highlight : QPalette::Base);
            list.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, &list);
        }
    }

    // Rows of one height: asked of the first row only.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const CCallModel::Row& row = list.Calls().At(index.row());
        const QFontMetrics metrics(row.font);
        return QSize(Margin + IconRoom(index.column()) + metrics.horizontalAdvance(row.texts[static_cast<size_t>(index.column())]) + Margin,
                     std::max(IconSize, metrics.height()) + 4);
    }

private:
    const CCallList& list;
};
}  // namespace

CCallList::CCallList(Kind kind, const ElementNamer& name, QWidget* parent)
    : QTreeView(parent), calls(kind, name, font(), nullptr)
{
    // Both bars are set before WidthWanted can ask the vertical one for its width.
    setVerticalScrollBar(new CSteadyScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new CSteadyScrollBar(Qt::Horizontal, this));
    setModel(&calls);
    setItemDelegate(new CCallDelegate(*this));
    setRootIsDecorated(false);
    setUniformRowHeights(true);  // one line each: no row is measured for its height
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // Connected after setModel, which is what creates the selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (renewing)
            choiceMoved = true;
        else
            Q_EMIT ChoiceChanged();
    });
    // No rows yet: this gives each column its header's width and sizes widths, which Widen
    // indexes.
    FitColumns();
    blinkTimer.setInterval(BlinkMs);
    connect(&blinkTimer, &QTimer::timeout, this, &CCallList::Blink);
}

void CCallList::ShowRows(const std::vector<AlarmEntry>& rows)
{
    renewing = true;  // rows taken out tell of selections that are not the operator's
    choiceMoved = false;
    int removed = 0;
    // The lambda holds a reference to the local count, so it must be disconnected before this
    // method returns. Rows 3 to 5 removed add 3.
    const auto counting = connect(&calls, &QAbstractItemModel::rowsRemoved, this,
                                  [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    calls.ShowRows(rows);
    disconnect(counting);
    if (removed > 0)
        FitColumns();
    // The count of unacknowledged calls may have changed, so the timer is started or stopped anew
    // under the same wish.
    SetBlinking(blinking);
    // Cleared before the signal: a listener that calls Chosen from it would otherwise get an empty
    // list.
    renewing = false;
    if (choiceMoved)
        Q_EMIT ChoiceChanged();
}

std::vector<AlarmEntry> CCallList::Chosen() const
{
    std::vector<AlarmEntry> chosen;
    if (renewing)
        return chosen;
    // Rows are walked from the top because the selection model keeps its ranges in the order of
    // choosing, not of the list.
    for (int r = 0; r < calls.rowCount(); ++r)
        if (selectionModel()->isRowSelected(r))
            chosen.push_back(calls.At(r).entry);
    return chosen;
}

int CCallList::WidthWanted() const
{
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < calls.columnCount(); ++c)
        width += columnWidth(c);
    return width;
}

void CCallList::SetBlinking(bool on)
{
    blinking = on;
    const bool run = on && calls.Unacknowledged() > 0;
    // A running timer is left alone; starting it again with each renewal would put off the next
    // blink each time.
    if (run && !blinkTimer.isActive())
        blinkTimer.start();
    if (!run) {
        blinkTimer.stop();
        // Stopped in the dark half, the icons of unacknowledged rows would stay hidden, so they
        // are shown and the view repainted.
        if (!blinkShown) {
            blinkShown = true;
            viewport()->update();
        }
    }
}

void CCallList::rowsInserted(const QModelIndex& parent, int first, int last)
{
    QTreeView::rowsInserted(parent, first, last);
    Widen(first, last);
}

void CCallList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    Widen(topLeft.row(), bottomRight.row());
}

// Columns only grow while rows come; they are fitted anew when rows go.
void CCallList::Widen(int first, int last)
{
    // The width is rounded up so no part of a pixel is cut: a text 57.3 wide in the first column
    // asks for 4 + 20 + 58 + 4 = 86.
    for (int r = first; r <= last; ++r) {
        const CCallModel::Row& row = calls.At(r);
        for (int c = 0; c < calls.columnCount(); ++c) {
            const auto& text = row.laid[static_cast<size_t>(c)];
            const int width = Margin + IconRoom(c) + static_cast<int>(std::ceil(text.size().width())) + Margin;
            // Compared with the widest content so far, not the column's present width: a column
            // the operator narrowed stays so until wider content comes or the columns are fitted
            // anew.
            if (width > widths[static_cast<size_t>(c)]) {
                widths[static_cast<size_t>(c)] = width;
                setColumnWidth(c, width);
            }
        }
    }
}

void CCallList::FitColumns()
{
    widths.assign(static_cast<size_t>(calls.columnCount()), 0);
    for (int c = 0; c < calls.columnCount(); ++c) {
        widths[static_cast<size_t>(c)] = header()->sectionSizeHint(c);
        setColumnWidth(c, widths[static_cast<size_t>(c)]);
    }
    if (calls.rowCount() > 0)
        Widen(0, calls.rowCount() - 1);
}

// Only the icons that blink are drawn again: those of the rows in sight not yet acknowledged.
void CCallList::Blink()
{
    blinkShown = !blinkShown;
    QRegion icons;
    const int height = viewport()->height();
    // Starts at the row on the viewport's top edge, whichever column is there, and takes its first
    // cell. With no rows indexAt gives row -1, whose index is invalid, and the loop does not run.
    for (QModelIndex row = calls.index(indexAt(QPoint(0, 0)).row(), 0); row.isValid(); row = indexBelow(row)) {
        const QRect cell = visualRect(row);
        if (cell.top() >= height)
            break;
        if (!calls.At(row.row()).entry.acknowledged)
            icons += IconPlace(cell);
    }
    viewport()->update(icons);
}
