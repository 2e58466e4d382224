#pragma once
#include <QAbstractTableModel>
#include <vector>

#include "journal/JournalReader.h"

// The kind of a record, as the history names it: "Зона", "Связь", ...; the number for a type without a name.
QString KindName(uint32_t type);
constexpr uint32_t KindCount = 10;  // types 0 to 9 have names

// The journal's entries that a filter gives, newest first, fetched a page at a
// time as the view scrolls down, so that millions of rows cost only what is seen.
class CHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PageRows = 500;
    // What a page may cost the window's thread, in thousands of SQLite's steps:
    // about half a second (journal_bench); the export and the printout have no such limit.
    static constexpr uint64_t PageWork = 6000;
    enum Column { TimeColumn, PanelColumn, KindColumn, IndexColumn, ValueColumn, TextColumn, ColumnCount };

    explicit CHistoryModel(CJournalReader& reader, QObject* parent = nullptr);

    // Starts again from the newest entry that the filter gives.
    void SetFilter(const JournalFilter& filter);
    const JournalEntry& Entry(int row) const { return rows[static_cast<size_t>(row)]; }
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
    JournalFilter filter;
    std::vector<JournalEntry> rows;
    bool more = false;
    bool gaveUp = false;
};

// The text of a cell, as the view, the export and the print show it.
QString CellText(const JournalEntry& entry, int column);
