#pragma once
#include <QAbstractTableModel>
#include <memory>
#include <vector>

#include "journal/JournalReader.h"
#include "ui/history/HistoryPager.h"

// The kind of a record, as the history names it: "Зона", "Связь", ...; the number for a type without a name.
QString KindName(uint32_t type);
constexpr uint32_t KindCount = 10;  // types 0 to 9 have names
// The filter's kind of the operator's acts on the calls, beside the records' types.
constexpr int64_t ActsKind = 1000;
QString ActsKindName();

// The journal's entries that a filter gives, newest first, fetched a page at a
// time as the view scrolls down, so that millions of rows cost only what is seen.
// With every kind, the operator's acknowledgements, silencings and shelvings
// stand among the records, by time.
class CHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PageRows = 500;
    // What a page may cost the window's thread, in thousands of SQLite's steps:
    // about half a second (journal_bench); the export and the printout have no such limit.
    static constexpr uint64_t PageWork = 6000;
    enum Column {
        TimeColumn,
        PanelColumn,
        KindColumn,
        IndexColumn,
        ValueColumn,
        TextColumn,
        UserColumn,
        CommentColumn,
        ColumnCount
    };

    explicit CHistoryModel(CJournalReader& reader, QObject* parent = nullptr);
    ~CHistoryModel() override;

    // Starts again from the newest entry that the filter gives; its type may be ActsKind.
    void SetFilter(const JournalFilter& filter);
    const HistoryRow& Row(int row) const { return rows[static_cast<size_t>(row)]; }
    // The record of a row; an act's row has an empty one.
    const JournalEntry& Entry(int row) const { return Row(row).record; }
    // The reader gave up before the filter's rows were all found: too few of too many match.
    bool GaveUp() const { return gaveUp; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    CJournalReader& reader;
    std::unique_ptr<CHistoryPager> pager;
    std::vector<HistoryRow> rows;
    bool more = false;
    bool gaveUp = false;
};

// Which rows a filter gives, and the filter the reader is given for them.
HistoryRows RowsOf(const JournalFilter& filter);
JournalFilter ReaderFilter(const JournalFilter& filter);
// The text of a cell, as the view, the export and the print show it.
QString CellText(const HistoryRow& row, int column);
