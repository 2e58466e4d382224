#include "ui/views/GridModel.h"

#include <algorithm>

#include <QBrush>

#include "ui/views/Colour.h"

CGridModel::CGridModel(QObject* parent) : QAbstractTableModel(parent) {}

CGridModel::~CGridModel() = default;

int CGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(GridRows() - fixedRows, 0);
}

int CGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant CGridModel::CellData(const CGridCell& cell, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return cell.GetText();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(cell.GetFormat() == GridFormatCentre
                                       ? Qt::Alignment(Qt::AlignCenter)
                                       : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::BackgroundRole:
        if (cell.GetBackClr() != GridColourDefault)
            return QBrush(ToQColor(cell.GetBackClr()));
        return {};
    case Qt::ForegroundRole:
        if (cell.GetTextClr() != GridColourDefault)
            return QBrush(ToQColor(cell.GetTextClr()));
        return {};
    default:
        return {};
    }
}

QVariant CGridModel::data(const QModelIndex& index, int role) const
{
    const CGridCell* cell = index.isValid() ? Cell(index.row() + fixedRows, index.column()) : nullptr;
    return cell ? CellData(*cell, role) : QVariant();
}

QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || fixedRows == 0)
        return {};
    // The header keeps its own look: only text and layout come from the cell.
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole)
        return {};
    const CGridCell* cell = Cell(0, section);
    return cell ? CellData(*cell, role) : QVariant();
}

Qt::ItemFlags CGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CGridModel::SetFixedRows(int count)
{
    count = std::clamp(count, 0, 1);
    if (count == fixedRows)
        return;
    // The grid's first row moves between the header and the data rows.
    const bool moves = !batching && GridRows() > 0;
    const bool toHeader = count > fixedRows;
    if (moves && toHeader)
        beginRemoveRows(QModelIndex(), 0, 0);
    else if (moves)
        beginInsertRows(QModelIndex(), 0, 0);
    fixedRows = count;
    if (moves && toHeader)
        endRemoveRows();
    else if (moves)
        endInsertRows();
    if (!batching && columns > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columns - 1);
}

void CGridModel::SetGridRows(int count)
{
    count = std::max(count, 0);
    const int before = rowCount();
    const int after = std::max(count - fixedRows, 0);
    if (batching || before == after) {
        ResizeRows(count);
    } else if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        ResizeRows(count);
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), after, before - 1);
        ResizeRows(count);
        endRemoveRows();
    }
    if (!batching && fixedRows > 0 && columns > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columns - 1);
}

void CGridModel::SetGridColumns(int count)
{
    count = std::max(count, 0);
    if (batching || count == columns) {
        ResizeColumns(count);
    } else if (count > columns) {
        beginInsertColumns(QModelIndex(), columns, count - 1);
        ResizeColumns(count);
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), count, columns - 1);
        ResizeColumns(count);
        endRemoveColumns();
    }
}

void CGridModel::ResizeRows(int count)
{
    const size_t before = cells.size();
    cells.resize(count);
    for (size_t r = before; r < cells.size(); ++r) {
        cells[r].resize(columns);
        for (auto& cell : cells[r])
            cell = std::make_unique<CGridCell>();
    }
}

void CGridModel::ResizeColumns(int count)
{
    for (Row& row : cells) {
        row.resize(count);
        for (int c = columns; c < count; ++c)
            row[c] = std::make_unique<CGridCell>();
    }
    columns = count;
}

CGridCell* CGridModel::Cell(int row, int column) const
{
    if (row < 0 || row >= GridRows() || column < 0 || column >= columns)
        return nullptr;
    return cells[row][column].get();
}

bool CGridModel::PutCell(int row, int column, std::unique_ptr<CGridCell> cell)
{
    const CGridCell* old = Cell(row, column);
    if (old == nullptr)
        return false;
    cell->CopyFrom(*old);
    cells[row][column] = std::move(cell);
    return true;
}

QModelIndex CGridModel::IndexOf(int row, int column) const
{
    if (row < fixedRows || Cell(row, column) == nullptr)
        return {};
    return index(row - fixedRows, column);
}

void CGridModel::CellChanged(int row, int column)
{
    if (batching || Cell(row, column) == nullptr)
        return;
    if (row < fixedRows) {
        Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
        return;
    }
    const QModelIndex changed = index(row - fixedRows, column);
    Q_EMIT dataChanged(changed, changed);
}

void CGridModel::BeginBatch()
{
    if (batching)
        return;
    beginResetModel();
    batching = true;
}

void CGridModel::EndBatch()
{
    if (!batching)
        return;
    batching = false;
    endResetModel();
}
