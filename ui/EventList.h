#pragma once
#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

#include "ui/EventRow.h"

// The rows of the event list, newest first. Rows are kept in the order they
// came and shown back to front, so adding one at the top costs no copying.
class CEventListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void AddRow(const EventRow& row);
    void Clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        QString columns[3];
    };
    std::vector<Row> rows;  // oldest first
};

// The window's event list (control 1000): time, panel and message columns.
// A flat table rather than a tree, whose layout would cost every row per insertion.
class CEventList : public QTableView {
    Q_OBJECT
public:
    explicit CEventList(QWidget* parent);

    // Column widths as the window's geometry gives them; call once it is placed.
    void SetUpColumns();
    void AddRow(const EventRow& row) { model.AddRow(row); }
    void Clear() { model.Clear(); }

private:
    CEventListModel model;
};
