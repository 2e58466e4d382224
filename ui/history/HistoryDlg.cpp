/*
 * Ties filter widgets, a journal reader and a table model into one window. Refresh is the hub:
 * with the reader closed it starts an opening, whose Ended signal leads to OnOpened, which takes
 * the opened reader over and calls Refresh again; with the reader open it hands CurrentFilter to
 * the model. Export and print go through the same reader by way of EachRow, with its work limit
 * lifted for that time. ShowNotice joins the reason for a closed reader with the station's own
 * notice.
 */
#include "ui/history/HistoryDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

#include "journal/JournalFormat.h"
#include "station/StationJournal.h"

namespace {
constexpr const char* Caption = "Журнал событий";
constexpr const char* AllPanels = "Все приборы";
constexpr const char* AllKinds = "Все виды";
constexpr const char* TextHint = "Текст сообщения";
constexpr const char* NoJournal = "Журнал событий не открыт";
constexpr const char* JournalOpening = "Журнал событий открывается…";
constexpr const char* NoJournalFile = "Журнал событий не открыт: файла %1 нет";
constexpr const char* JournalNotPlain = "Журнал событий не открыт: %1 не обычный файл";
constexpr const char* JournalUnreadable = "Журнал событий не открыт: файл %1 не читается";
constexpr const char* NotAJournal = "Журнал событий не открыт: %1 не журнал событий станции";
constexpr const char* TriedAgain = "Окно попробует снова при каждом показе и по кнопке «Обновить».";
constexpr const char* PrintCut = "Напечатаны первые %1 строк; сузьте отбор, чтобы напечатать остальные.";
constexpr int ExportRows = 5000;
constexpr int DefaultDays = 7;
constexpr const char* SearchStopped =
    "Поиск остановлен: подходящих строк мало среди многих. Сузьте промежуток времени или выберите прибор.";  // read a page at a time, however many the filter gives

// Every row the filter gives, newest first, a page at a time; false when the reader failed.
template <class Take>
bool EachRow(CJournalReader& reader, const JournalFilter& filter, int limit, Take take)
{
    // A pager of its own, so export and print start from the newest row and leave the paging
    // position of the model's pager alone.
    CHistoryPager pager(reader, ReaderFilter(filter), RowsOf(filter), ExportRows);
    std::vector<HistoryRow> page;
    int taken = 0;
    do {
        page.clear();
        // The last request is cut to what the limit still allows: a limit of 10001 is read as
        // 5000, 5000 and 1. Without the cut, take would get more rows than the caller asked for.
        if (!pager.Next(std::min(ExportRows, limit - taken), page))
            return false;
        for (const HistoryRow& r : page)
            take(r);
        taken += static_cast<int>(page.size());
    } while (!page.empty() && taken < limit);
    return true;
}

// Journal texts go into HTML for printing. Unescaped, a text such as "T<5" could be read as the
// start of a tag; here it becomes "T&lt;5".
QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Why the journal at path could not be opened, from what lay there.
QString ClosedText(PlainFile found, const std::string& path)
{
    const QString shown = QFile::decodeName(path.c_str());
    switch (found) {
    case PlainFile::Missing:
        return QString::fromUtf8(NoJournalFile).arg(shown);
    case PlainFile::NotRegular:
        return QString::fromUtf8(JournalNotPlain).arg(shown);
    case PlainFile::Unreadable:
        return QString::fromUtf8(JournalUnreadable).arg(shown);
    // Nothing was wrong with the file as a file, yet it did not open as a journal, so the text
    // after the switch blames its contents.
    case PlainFile::Regular:
        break;
    }
    return QString::fromUtf8(NotAJournal).arg(shown);
}
}  // namespace

CHistoryDlg::CHistoryDlg(CStationJournal& journal, QWidget* parent) : QDialog(parent), journal(journal)
{
    setWindowTitle(QString::fromUtf8(Caption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // The model reads on the window's thread, so the limit is set before the first query. Export
    // and print lift it and must put it back.
    reader.LimitWork(CHistoryModel::PageWork);
    opening = new CJournalOpening(this);
    connect(opening, &CJournalOpening::Ended, this, &CHistoryDlg::OnOpened);
    model = new CHistoryModel(reader, this);
    auto* layout = new QVBoxLayout(this);
    notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setWordWrap(true);
    layout->addWidget(notice);
    BuildFilters();
    searchNote = new QLabel(QString::fromUtf8(SearchStopped), this);
    searchNote->setObjectName(QStringLiteral("searchNote"));
    searchNote->hide();
    layout->addWidget(searchNote);
    table = new QTableView(this);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    auto* refresh = new QPushButton(QStringLiteral("Обновить"), this);
    auto* exportButton = new QPushButton(QStringLiteral("Экспорт в CSV..."), this);
    // The byte-order mark lets spreadsheet programs read the Cyrillic right.
    bomBox = new QCheckBox(QStringLiteral("С меткой порядка байтов"), this);
    bomBox->setObjectName(QStringLiteral("bomBox"));
    bomBox->setChecked(true);
    auto* print = new QPushButton(QStringLiteral("Печать..."), this);
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    buttons->addWidget(bomBox);
    buttons->addWidget(exportButton);
    buttons->addWidget(print);
    layout->addLayout(buttons);
    connect(refresh, &QPushButton::clicked, this, &CHistoryDlg::Refresh);
    connect(exportButton, &QPushButton::clicked, this, &CHistoryDlg::OnExport);
    connect(print, &QPushButton::clicked, this, &CHistoryDlg::OnPrint);
    connect(&journal, &CStationJournal::NoticeChanged, this, &CHistoryDlg::ShowNotice);
    // The station's journal may still be opening when the history first shows.
    connect(&journal, &CStationJournal::Opened, this, [this] { if (!reader.IsOpen()) Refresh(); });
    // The model sets its give-up flag before it sends either of these signals, so ShowSearchNote
    // reads the state of the page just read.
    connect(model, &QAbstractItemModel::rowsInserted, this, &CHistoryDlg::ShowSearchNote);
    connect(model, &QAbstractItemModel::modelReset, this, &CHistoryDlg::ShowSearchNote);
    ShowNotice(journal.Notice());
    resize(900, 600);
    // Comes last because it leads to ShowNotice and, with an open reader, to the filters, the
    // model and the table, which must all exist by then.
    Refresh();
}

void CHistoryDlg::BuildFilters()
{
    auto* row = new QHBoxLayout;
    const QDateTime now = QDateTime::currentDateTime();
    // The last week at first: a text few rows hold is then looked for in a week's rows, not in years'.
    sinceBox = new QCheckBox(QStringLiteral("с"), this);
    sinceBox->setChecked(true);
    since = new QDateTimeEdit(now.addDays(-DefaultDays), this);
    untilBox = new QCheckBox(QStringLiteral("по"), this);
    until = new QDateTimeEdit(now, this);
    for (QDateTimeEdit* edit : {since, until}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));  // the form of the time column
    }
    panel = new QComboBox(this);
    kind = new QComboBox(this);
    // The item data, not the position, is what CurrentFilter reads: -1 for every kind, 0 to 9 for
    // the named record types, ActsKind for the operator's acts.
    kind->addItem(QString::fromUtf8(AllKinds), -1);
    for (uint32_t t = 0; t < KindCount; ++t)
        kind->addItem(KindName(t), static_cast<int>(t));
    kind->addItem(ActsKindName(), static_cast<int>(ActsKind));
    text = new QLineEdit(this);
    text->setPlaceholderText(QString::fromUtf8(TextHint));
    text->setClearButtonEnabled(true);
    sinceBox->setObjectName(QStringLiteral("sinceBox"));
    untilBox->setObjectName(QStringLiteral("untilBox"));
    since->setObjectName(QStringLiteral("since"));
    until->setObjectName(QStringLiteral("until"));
    panel->setObjectName(QStringLiteral("panel"));
    kind->setObjectName(QStringLiteral("kind"));
    text->setObjectName(QStringLiteral("text"));
    for (QWidget* w : std::initializer_list<QWidget*>{sinceBox, since, untilBox, until, panel, kind})
        row->addWidget(w);
    row->addWidget(text, 1);
    // Relies on the constructor having already given the dialog a QVBoxLayout. The moment of the
    // call also sets the place of the row: below the notice, above the search note.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    FillPanels();
    // Connected only after the fields hold their first values. Earlier, the first addItem on a
    // combo box would move its index from -1 to 0 and start a refresh in the middle of the
    // building.
    connect(sinceBox, &QCheckBox::toggled, this, &CHistoryDlg::Refresh);
    connect(untilBox, &QCheckBox::toggled, this, &CHistoryDlg::Refresh);
    // While its box is not ticked, the date does not enter the filter, so changing it need not
    // read the journal again.
    connect(since, &QDateTimeEdit::dateTimeChanged, this, [this] { if (sinceBox->isChecked()) Refresh(); });
    connect(until, &QDateTimeEdit::dateTimeChanged, this, [this] { if (untilBox->isChecked()) Refresh(); });
    connect(panel, &QComboBox::currentIndexChanged, this, &CHistoryDlg::Refresh);
    connect(kind, &QComboBox::currentIndexChanged, this, &CHistoryDlg::Refresh);
    // A text that few rows hold is looked for through the whole journal: on
    // Enter, not at every key. Clearing the field shows everything again at once.
    connect(text, &QLineEdit::returnPressed, this, &CHistoryDlg::Refresh);
    connect(text, &QLineEdit::textChanged, this, [this](const QString& now) { if (now.isEmpty()) Refresh(); });
}

// The panels of the station's runs: every serial the journal holds, the one chosen kept.
void CHistoryDlg::FillPanels()
{
    // Clearing, adding and selecting each move the current index, and each move would call
    // Refresh. The caller refreshes once itself when the list is ready.
    const QSignalBlocker quiet(panel);
    const QVariant chosen = panel->currentData();
    panel->clear();
    panel->addItem(QString::fromUtf8(AllPanels), -1);
    std::vector<uint32_t> serials;
    reader.Serials(serials);
    // Serials are unsigned 32-bit numbers, so they are kept as 64-bit data: 3000000000 would turn
    // negative in an int and could no longer be told apart from special values such as -1.
    for (uint32_t s : serials)
        panel->addItem(QString::number(s), static_cast<qlonglong>(s));
    // findData gives -1 when the chosen serial is no longer in the list; max turns that into row
    // 0, all panels.
    panel->setCurrentIndex(std::max(0, panel->findData(chosen)));
}

JournalFilter CHistoryDlg::CurrentFilter() const
{
    JournalFilter f;
    // A bound whose box is not ticked keeps the value that JournalFilter starts with.
    if (sinceBox->isChecked())
        f.sinceMs = since->dateTime().toMSecsSinceEpoch();
    if (untilBox->isChecked())
        f.untilMs = until->dateTime().toMSecsSinceEpoch() + 1000;  // the whole second shown
    f.serial = panel->currentData().toLongLong();
    f.type = kind->currentData().toInt();
    f.text = text->text().toStdString();
    return f;
}

void CHistoryDlg::Refresh()
{
    if (!reader.IsOpen()) {
        // Nothing is read yet: OnOpened calls Refresh again once the reader is open, and the
        // filters are taken as they stand at that moment.
        OpenJournal();
        return;
    }
    model->SetFilter(CurrentFilter());
    table->resizeColumnsToContents();  // the first page's; the text column takes the rest
}

bool CHistoryDlg::Opening() const
{
    return opening->Busy();
}

// A station without a journal says why in its own notice.
void CHistoryDlg::OpenJournal()
{
    const std::string path = journal.Path();
    if (path.empty()) {
        closedWhy = QString::fromUtf8(NoJournal);
    } else {
        opening->Start(path);
        closedWhy = QString::fromUtf8(JournalOpening);
    }
    ShowNotice(journal.Notice());
}

// Ends what OpenJournal began. On failure the reader stays closed, so the next Refresh goes to
// OpenJournal again; on success the panels are listed before the rows are read.
void CHistoryDlg::OnOpened(bool opened, PlainFile found)
{
    if (!opened) {
        closedWhy = ClosedText(found, journal.Path()) + QStringLiteral("\n") + QString::fromUtf8(TriedAgain);
        ShowNotice(journal.Notice());
        return;
    }
    // The opened journal moves into the existing member instead of replacing it, because the model
    // holds a reference to this very object.
    reader.TakeOver(std::move(opening->Opened()));
    closedWhy.clear();
    // Only now can the serials be read. The list must be settled before Refresh, which takes the
    // serial to filter by from it.
    FillPanels();
    ShowNotice(journal.Notice());
    Refresh();
}

void CHistoryDlg::ShowSearchNote()
{
    searchNote->setVisible(model->GaveUp());
}

bool CHistoryDlg::ExportCsv(const QString& path)
{
    reader.LimitWork(0);
    // Restores the limit on every way out, the failed file opening included. The model shares this
    // reader, and without the limit a later scroll could hold up the window for as long as a query
    // takes.
    const auto limitAgain = qScopeGuard([this] { reader.LimitWork(CHistoryModel::PageWork); });
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The operator's acts have fields of their own: they are exported when their kind is chosen.
    const JournalFilter filter = CurrentFilter();
    // One file has one header and so one sort of row. With every kind chosen RowsOf gives Both,
    // acts is false, and the acts that the pager merges in are skipped below.
    const bool acts = RowsOf(filter) == HistoryRows::Acts;
    std::string bytes = (bomBox->isChecked() ? std::string("\xEF\xBB\xBF") : std::string()) +
                        (acts ? AckCsvHeader() : CsvHeader());
    const bool read = EachRow(reader, filter, std::numeric_limits<int>::max(), [&](const HistoryRow& r) {
        if (r.act != acts)
            return;
        bytes += r.act ? CsvLine(r.acted) : CsvLine(r.record);
        // Lines are gathered and written in pieces of a little over 1 MiB, so memory stays bounded
        // however many rows there are. The write after the loop takes the remainder, or the header
        // alone when no row matched.
        if (bytes.size() > (1 << 20)) {
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
            bytes.clear();
        }
    });
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Written data may still sit in Qt's buffer; flushing here lets a failure to write it show in
    // the result instead of at closing, when nobody asks.
    return read && file.flush() && file.error() == QFileDevice::NoError;
}

std::unique_ptr<QTextDocument> CHistoryDlg::PrintDocument()
{
    reader.LimitWork(0);
    const auto limitAgain = qScopeGuard([this] { reader.LimitWork(CHistoryModel::PageWork); });
    QString html = QStringLiteral("<h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\"><tr>")
                       .arg(QString::fromUtf8(Caption));
    for (int c = 0; c < CHistoryModel::ColumnCount; ++c)
        html += QStringLiteral("<th>%1</th>").arg(Escaped(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()));
    html += QStringLiteral("</tr>");
    int rows = 0;
    // One row beyond the maximum is asked for to learn whether anything was left out. With 10001
    // rows or more, rows ends at 10001, the last one is counted but not printed, and the closing
    // note appears; with exactly 10000 it does not.
    EachRow(reader, CurrentFilter(), PrintRows + 1, [&](const HistoryRow& e) {
        if (++rows > PrintRows)
            return;
        html += QStringLiteral("<tr>");
        for (int c = 0; c < CHistoryModel::ColumnCount; ++c)
            html += QStringLiteral("<td>%1</td>").arg(Escaped(CellText(e, c)));
        html += QStringLiteral("</tr>");
    });
    html += QStringLiteral("</table>");
    if (rows > PrintRows)
        html += QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(PrintCut).arg(PrintRows));
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(html);
    return document;
}

void CHistoryDlg::OnExport()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в CSV"), QStringLiteral("journal.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    // An empty path means the operator cancelled, which is no failure. The failure text stays in
    // the notice until the next ShowNotice call replaces it.
    if (!path.isEmpty() && !ExportCsv(path))
        ShowNotice(QStringLiteral("Файл %1 записать не удалось").arg(path));
}

void CHistoryDlg::OnPrint()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // Printing ends before the statement does, so the temporary document lives long enough.
    if (dialog.exec() == QDialog::Accepted)
        PrintDocument()->print(&printer);
}

// The parameter text hides the filter field of the same name. With the reader closed, closedWhy
// comes first and the given text goes on a line below it; with the reader open only the given text
// is shown, and an empty one hides the label.
void CHistoryDlg::ShowNotice(const QString& text)
{
    QString shown = reader.IsOpen() ? text : closedWhy + (text.isEmpty() ? QString() : QStringLiteral("\n") + text);
    notice->setText(shown);
    notice->setVisible(!shown.isEmpty());
}
