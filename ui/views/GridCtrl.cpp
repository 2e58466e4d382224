#include "ui/views/GridCtrl.h"

#include <algorithm>

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include "ui/views/GridModel.h"

namespace {

// Centred cells show their whole text, as the header does; the others are cut
// with an ellipsis.
class CGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->displayAlignment & Qt::AlignHCenter)
            option->textElideMode = Qt::ElideNone;
    }
};

}  // namespace

CGridCtrl::CGridCtrl(QWidget* parent) : QTableView(parent), gridModel(new CGridModel(this))
{
    setModel(gridModel);
    setItemDelegate(new CGridDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // one stop for Tab; the arrows move inside
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2 * TextMargin(1));
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    header->setTextElideMode(Qt::ElideNone);
    header->hide();
}

CGridCtrl::~CGridCtrl() = default;

void CGridCtrl::SetTree(CP2bTree* value)
{
    tree = value;
}

CP2bTree* CGridCtrl::Tree() const
{
    return tree;
}

void CGridCtrl::SetFixedRowCount(int count)
{
    gridModel->SetFixedRows(count);
    horizontalHeader()->setVisible(gridModel->FixedRows() > 0);
}

void CGridCtrl::SetRowCount(int count)
{
    gridModel->SetGridRows(count);
}

void CGridCtrl::SetColumnCount(int count)
{
    gridModel->SetGridColumns(count);
}

int CGridCtrl::GetRowCount() const
{
    return gridModel->GridRows();
}

int CGridCtrl::GetColumnCount() const
{
    return gridModel->GridColumns();
}

CGridCell* CGridCtrl::GetCell(int row, int column) const
{
    return gridModel->Cell(row, column);
}

void CGridCtrl::SetItemText(int row, int column, const QString& text)
{
    if (CGridCell* cell = gridModel->Cell(row, column))
        cell->SetText(text);
}

QString CGridCtrl::GetItemText(int row, int column) const
{
    const CGridCell* cell = gridModel->Cell(row, column);
    return cell ? cell->GetText() : QString();
}

bool CGridCtrl::PutCell(int row, int column, std::unique_ptr<CGridCell> cell)
{
    return gridModel->PutCell(row, column, std::move(cell));
}

int CGridCtrl::TextMargin(int row) const
{
    if (row < gridModel->FixedRows())
        return style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    // The item delegate keeps this much room left and right of the text.
    return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
}

QSize CGridCtrl::GetTextExtent(int row, int column, const QString& text) const
{
    if (gridModel->Cell(row, column) == nullptr)
        return {};
    const bool header = row < gridModel->FixedRows();
    const QFontMetrics metrics = header ? horizontalHeader()->fontMetrics() : fontMetrics();
    const int margin = TextMargin(row);
    return QSize(metrics.horizontalAdvance(text) + 2 * margin, metrics.height() + 2 * margin);
}

// The viewport's width once the vertical scroll bar has settled; the view
// places its scroll bars only later, so this works out whether one is due.
int CGridCtrl::ClientWidth() const
{
    const QRect area = contentsRect();
    const int headerHeight = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
    const int rowsHeight = verticalHeader()->length();
    int width = area.width();
    if (rowsHeight > area.height() - headerHeight)
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return width;
}

void CGridCtrl::ExpandLastColumn()
{
    int last = -1;
    int total = 0;
    for (int c = 0; c < gridModel->GridColumns(); ++c) {
        total += columnWidth(c);
        if (columnWidth(c) > 0)
            last = c;
    }
    const int room = ClientWidth() - total;
    if (last >= 0 && room > 0)
        setColumnWidth(last, columnWidth(last) + room);
}

void CGridCtrl::RedrawCell(int row, int column)
{
    if (gridModel->InBatch())
        return;
    gridModel->CellChanged(row, column);
    const QModelIndex index = gridModel->IndexOf(row, column);
    if (!index.isValid() || !isVisible())
        return;
    const QRect area = visualRect(index) & viewport()->rect();
    if (!area.isEmpty())
        viewport()->repaint(area);
}

void CGridCtrl::RedrawRow(int row)
{
    if (gridModel->InBatch())
        return;
    QRect area;
    for (int column = 0; column < gridModel->GridColumns(); ++column) {
        gridModel->CellChanged(row, column);
        const QModelIndex index = gridModel->IndexOf(row, column);
        if (index.isValid())
            area |= visualRect(index);
    }
    area &= viewport()->rect();
    if (isVisible() && !area.isEmpty())
        viewport()->repaint(area);
}

void CGridCtrl::BeginUpdate()
{
    savedWidths.clear();
    for (int c = 0; c < gridModel->GridColumns(); ++c)
        savedWidths.push_back(columnWidth(c));
    setUpdatesEnabled(false);
    gridModel->BeginBatch();
}

void CGridCtrl::EndUpdate()
{
    gridModel->EndBatch();
    horizontalHeader()->setVisible(gridModel->FixedRows() > 0);
    // A reset gives every column the default width; the surviving ones get
    // theirs back.
    const int kept = std::min<int>(savedWidths.size(), gridModel->GridColumns());
    for (int c = 0; c < kept; ++c)
        setColumnWidth(c, savedWidths[c]);
    setUpdatesEnabled(true);
}

QModelIndex CGridCtrl::IndexOf(int row, int column) const
{
    return gridModel->IndexOf(row, column);
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    if (CGridCell* cell = gridModel->Cell(index.row() + gridModel->FixedRows(), index.column()))
        cell->OnRClick(*this, point);
}
