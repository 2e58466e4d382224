#include "ui/EventList.h"

#include <algorithm>

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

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

QVariant CEventListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole) {
        const EventRow& row = rows[rows.size() - 1 - static_cast<size_t>(index.row())];
        switch (index.column()) {
        case 0:
            return QString::fromStdString(TimeText(row));
        case 1:
            return QString::fromStdString(SerialText(row));
        default:
            return QString::fromStdString(MessageText(row));
        }
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Columns[index.column()].alignment);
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

CEventList::CEventList(QWidget* parent) : QTableView(parent)
{
    setModel(&rows);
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
    paintPause.setSingleShot(true);
    paintPause.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the pause early
    connect(&paintPause, &QTimer::timeout, this, &CEventList::EndPaintPause);
}

// The first row after a quiet spell is drawn at once; the rows that follow
// within the pause are drawn together when it ends.
void CEventList::AddRow(const EventRow& row)
{
    if (paintPause.isActive())
        setUpdatesEnabled(false);
    else
        paintPause.start(PaintPeriodMs);
    rows.AddRow(row);
}

void CEventList::EndPaintPause()
{
    if (updatesEnabled())
        return;  // no row came during the pause
    executeDelayedItemsLayout();  // now, while it draws nothing, not just after the drawing
    setUpdatesEnabled(true);  // draws the whole list once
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
