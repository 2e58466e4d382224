#pragma once
#include <QDialog>
#include <memory>

#include "journal/JournalReader.h"
#include "ui/history/JournalOpening.h"
#include "ui/history/HistoryModel.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPrinter;
class QTableView;
class QTextDocument;
class CStationJournal;

// The journal's history: filters by time range, panel, kind and text, the
// entries newest first, their export to CSV and their printing. Its header
// shows what the journal has to tell the operator.
class CHistoryDlg : public QDialog {
    Q_OBJECT
public:
    // Rows printed at most: a printout of a million rows helps nobody.
    static constexpr int PrintRows = 10000;

    CHistoryDlg(CStationJournal& journal, QWidget* parent);

    // Reads the journal again with the filters as they stand; while it is not
    // open, tries to open it (off the window's thread) and reads it once open.
    void Refresh();
    // An opening of the journal is under way.
    bool Opening() const;
    JournalFilter CurrentFilter() const;
    // Every entry the filters give, newest first, UTF-8 with a header (after a byte-order mark while its box
    // is ticked); false when the file could not be written.
    bool ExportCsv(const QString& path);
    // The entries the filters give, newest first, as a table to print.
    std::unique_ptr<QTextDocument> PrintDocument();
    CHistoryModel& Model() { return *model; }

private:
    void BuildFilters();
    void FillPanels();
    void OnExport();
    void OnPrint();
    void ShowNotice(const QString& notice);
    void OpenJournal();
    void OnOpened(bool opened, PlainFile found);
    void ShowSearchNote();

    CStationJournal& journal;
    CJournalReader reader;
    CJournalOpening* opening = nullptr;
    QString closedWhy;  // why the reader is not open; empty while it is
    CHistoryModel* model = nullptr;
    QLabel* notice = nullptr;
    QLabel* searchNote = nullptr;
    QCheckBox* sinceBox = nullptr;
    QCheckBox* untilBox = nullptr;
    QCheckBox* bomBox = nullptr;  // the export begins with a byte-order mark
    QDateTimeEdit* since = nullptr;
    QDateTimeEdit* until = nullptr;
    QComboBox* panel = nullptr;
    QComboBox* kind = nullptr;
    QLineEdit* text = nullptr;
    QTableView* table = nullptr;
};
