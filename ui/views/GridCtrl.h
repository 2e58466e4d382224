#pragma once
#include <memory>
#include <vector>

#include <QSize>
#include <QString>
#include <QTableView>

#include "ui/views/GridCell.h"

class CGridModel;
class CP2bTree;

// The status grid: a table of cells addressed by (row, column), with row 0 as
// the header row once the fixed row count is 1. The user selects single cells
// or ranges, never whole rows; nothing is edited and no column is resized by
// hand. Operations outside the grid are ignored and give an empty result.
class CGridCtrl : public QTableView {
    Q_OBJECT

public:
    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // The poller the cells' commands go to.
    void SetTree(CP2bTree* tree);
    CP2bTree* Tree() const;

    // 0 or 1: the header shows one row.
    void SetFixedRowCount(int count);
    // Rows and columns come and go at the bottom and at the right; the
    // others keep their cells and the columns their widths.
    void SetRowCount(int count);
    void SetColumnCount(int count);
    int GetRowCount() const;
    int GetColumnCount() const;

    CGridCell* GetCell(int row, int column) const;
    void SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;

    // A new cell of class T takes the place of the old one with its text,
    // colours, layout and state; none outside the grid.
    template <class T>
    T* ReplaceCell(int row, int column)
    {
        auto cell = std::make_unique<T>();
        T* placed = cell.get();
        return PutCell(row, column, std::move(cell)) ? placed : nullptr;
    }

    // The room the text needs in that cell, its margins on both sides included.
    QSize GetTextExtent(int row, int column, const QString& text) const;
    // Widens the last column of non-zero width until the columns fill the
    // client width; never narrows it.
    void ExpandLastColumn();
    // Paints the cell now rather than at the next paint.
    void RedrawCell(int row, int column);
    // Paints every cell of the row now, in one paint of the row alone.
    void RedrawRow(int row);

    // Suspends signals and painting for a rebuild; EndUpdate paints once.
    // Column widths survive the pair as they would single changes.
    void BeginUpdate();
    void EndUpdate();

    // The view's index of a data cell; invalid for header cells.
    QModelIndex IndexOf(int row, int column) const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool PutCell(int row, int column, std::unique_ptr<CGridCell> cell);
    int ClientWidth() const;
    int TextMargin(int row) const;

    CGridModel* gridModel;
    CP2bTree* tree = nullptr;
    std::vector<int> savedWidths;
};
