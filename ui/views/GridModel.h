#pragma once
#include <memory>
#include <vector>

#include <QAbstractTableModel>

#include "ui/views/GridCell.h"

// The cells of the grid, row by row. Grid rows below the fixed row count are
// shown by the view's header; the model's rows are the grid's data rows.
class CGridModel : public QAbstractTableModel {
public:
    explicit CGridModel(QObject* parent);
    ~CGridModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int FixedRows() const { return fixedRows; }
    int GridRows() const { return static_cast<int>(cells.size()); }
    int GridColumns() const { return columns; }
    void SetFixedRows(int count);
    void SetGridRows(int count);
    void SetGridColumns(int count);

    CGridCell* Cell(int row, int column) const;
    bool PutCell(int row, int column, std::unique_ptr<CGridCell> cell);
    QModelIndex IndexOf(int row, int column) const;
    // Tells the view that one cell changed.
    void CellChanged(int row, int column);

    // While a batch runs, changes send no signals; its end resets the view.
    void BeginBatch();
    void EndBatch();
    bool InBatch() const { return batching; }

private:
    using Row = std::vector<std::unique_ptr<CGridCell>>;
    void ResizeRows(int count);
    void ResizeColumns(int count);
    QVariant CellData(const CGridCell& cell, int role) const;

    std::vector<Row> cells;
    int columns = 0;
    int fixedRows = 0;
    bool batching = false;
};
