#include "ui/EventList.h"

#include <algorithm>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "ui/SteadyScrollBar.h"

namespace {
struct ColumnTemplate {
    const char* header;
    Qt::Alignment alignment;
    int width;  // pixels; 0: what the other columns and a scroll bar leave
};

// The message header's first letter is a Latin C, as the station has always shown it.
const ColumnTemplate Columns[3] = {
    {"время", Qt::AlignHCenter | Qt::AlignVCenter, 100},
    {"прибор", Qt::AlignHCenter | Qt::AlignVCenter, 80},
    {"          Cообщение", Qt::AlignLeft | Qt::AlignVCenter, 0},
};
}  // namespace

void CEventListModel::AddRow(const EventRow& row)
{
    if (rows.size() >= static_cast<size_t>(MaxRows)) {
        const int bottom = static_cast<int>(rows.size()) - 1;
        beginRemoveRows(QModelIndex(), bottom, bottom);
        rows.pop_front();
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, 0);
    rows.push_back(row);
    ++added;
    endInsertRows();
}

void CEventListModel::Clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}

int CEventListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int CEventListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QString CEventListModel::Text(int row, int column) const
{
    const EventRow& r = rows[rows.size() - 1 - static_cast<size_t>(row)];
    switch (column) {
    case 0:
        return QString::fromStdString(TimeText(r));
    case 1:
        return QString::fromStdString(SerialText(r));
    default:
        return QString::fromStdString(MessageText(r));
    }
}

Qt::Alignment CEventListModel::Alignment(int column)
{
    return Columns[column].alignment;
}

QVariant CEventListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Alignment(index.column()));
    return {};
}

QVariant CEventListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 3)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Columns[section].header);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Columns[section].alignment);
    return {};
}

// The style draws the cell's background, focus and selection; the text, laid
// out once, goes where the style would put it. The style is handed no text:
// measured there, each cell would be laid out again at every drawing.
void CEventListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    cell.index = index;
    cell.features |= QStyleOptionViewItem::HasDisplay;
    cell.displayAlignment = rows.Alignment(index.column());
    cell.backgroundBrush = QBrush();
    cell.styleObject = nullptr;
    QStyle* style = cell.widget != nullptr ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget)
                           .adjusted(TextMargin(cell), 0, -TextMargin(cell), 0);
    const QStaticText& laidOut = TextOf(cell, index, area.width());
    const QSizeF size = laidOut.size();
    const qreal x = cell.displayAlignment & Qt::AlignHCenter ? area.left() + (area.width() - size.width()) / 2
                                                              : area.left();
    painter->save();
    painter->setClipRect(area);
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                       cell.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                           : QPalette::Text));
    painter->drawStaticText(QPointF(x, area.top() + (area.height() - size.height()) / 2), laidOut);
    painter->restore();
}

int CEventListDelegate::TextMargin(const QStyleOptionViewItem& cell)
{
    QStyle* style = cell.widget != nullptr ? cell.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
}

// A cell's text is laid out once, or found laid out for another row.
const QStaticText& CEventListDelegate::TextOf(const QStyleOptionViewItem& cell, const QModelIndex& index,
                                              int width) const
{
    const quint64 key = rows.Sequence(index.row()) * 3 + static_cast<quint64>(index.column());
    Laid* entry = laid.object(key);
    if (entry != nullptr && entry->width == width && entry->font == cell.font)
        return entry->text;
    const QString text = rows.Text(index.row(), index.column());
    Laid* same = shared.object(text);
    if (same == nullptr || same->width != width || same->font != cell.font) {
        same = new Laid{Layout(text, cell, width), width, cell.font};
        shared.insert(text, same);
    }
    entry = new Laid(*same);
    laid.insert(key, entry);
    return entry->text;
}

// A text that fits is laid out once; only one that may not is measured and cut.
QStaticText CEventListDelegate::Layout(const QString& text, const QStyleOptionViewItem& cell, int width)
{
    QStaticText laidOut;
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setText(text);
    laidOut.prepare(QTransform(), cell.font);
    if (laidOut.size().width() > width - 1) {
        const QString elided = cell.fontMetrics.elidedText(text, cell.textElideMode, width);
        if (elided != text) {
            laidOut.setText(elided);
            laidOut.prepare(QTransform(), cell.font);
        }
    }
    return laidOut;
}

void CRowHeader::setModel(QAbstractItemModel* model)
{
    QHeaderView::setModel(model);
    if (model != nullptr)
        disconnect(model, SIGNAL(rowsInserted(QModelIndex, int, int)), this,
                   SLOT(sectionsInserted(QModelIndex, int, int)));
}

// The sections are all alike: those missing go in at the top, where the rows
// came. A row that goes from the bottom meanwhile is one the header never had.
void CRowHeader::CatchUp()
{
    const int missing = model() != nullptr ? model()->rowCount(rootIndex()) - count() : 0;
    if (missing > 0)
        sectionsInserted(rootIndex(), 0, missing - 1);
}

CEventList::CEventList(QWidget* parent) : QTableView(parent), rowHeader(new CRowHeader(this))
{
    setVerticalHeader(rowHeader);
    setVerticalScrollBar(new CSteadyScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new CSteadyScrollBar(Qt::Horizontal, this));
    setModel(&rows);
    setItemDelegate(new CEventListDelegate(rows, this));
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // rows of one height keep many thousands fast
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    // A row that comes during the pause asks for no layout of its own (a timer each): the pause's end lays out.
    disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this, SLOT(rowCountChanged(int, int)));
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, [this](int oldCount, int newCount) {
        if (!Paused() || !paintPause.isActive() || newCount < oldCount)
            rowCountChanged(oldCount, newCount);
    });
    paintPause.setSingleShot(true);
    paintPause.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the pause early
    connect(&paintPause, &QTimer::timeout, this, &CEventList::EndPaintPause);
}

// The first row after a quiet spell is drawn at once; the rows that follow
// within the pause are drawn together when it ends. Only the rows wait: the
// header and the scroll bars are drawn when they change, not anew with the rows.
void CEventList::AddRow(const EventRow& row)
{
    const bool paused = paintPause.isActive();
    if (paused)
        viewport()->setUpdatesEnabled(false);
    else
        paintPause.start(PaintPeriodMs);
    rows.AddRow(row);
    if (!paused)
        rowHeader->CatchUp();
}

bool CEventList::Paused() const
{
    return !viewport()->updatesEnabled();
}

// While the list draws nothing, its rows are laid out when the pause ends,
// not once per row: each layout measures the view's scroll bars and margins anew.
void CEventList::doItemsLayout()
{
    if (Paused() && paintPause.isActive())
        return;
    QTableView::doItemsLayout();
}

// What the operator does with the list, its geometry and where it scrolls to
// count every row, paused or not.
bool CEventList::event(QEvent* e)
{
    if (e->isInputEvent())
        rowHeader->CatchUp();
    return QTableView::event(e);
}

bool CEventList::viewportEvent(QEvent* e)
{
    if (e->isInputEvent())
        rowHeader->CatchUp();
    return QTableView::viewportEvent(e);
}

void CEventList::updateGeometries()
{
    rowHeader->CatchUp();
    QTableView::updateGeometries();
}

// While paused the scroll bars wait for the pause's end: the range a row
// scrolled to needs is set first.
void CEventList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (Paused())
        updateGeometries();
    QTableView::scrollTo(index, hint);
}

void CEventList::EndPaintPause()
{
    if (!Paused())
        return;  // no row came during the pause
    rowHeader->CatchUp();
    QTableView::doItemsLayout();  // now, while it draws nothing, not just after the drawing
    viewport()->setUpdatesEnabled(true);  // draws the rows once
    paintPause.start(std::min(2 * paintPause.interval(), MaxPaintPeriodMs));
}

void CEventList::SetUpColumns()
{
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int client = width() - 2 * frameWidth();
    for (int i = 0; i < 3; ++i)
        setColumnWidth(i, Columns[i].width != 0 ? Columns[i].width : client - scrollBar - 180);
}

void CEventList::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    SetUpColumns();
}
