// The station's journal in the window: every row reaches it, and the history
// window filters, exports and prints it; what the operator is told of it.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <functional>
#include <fstream>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <pwd.h>
#include <unistd.h>
#include <QPushButton>

#include "WindowFixture.h"
#include "journal/JournalFormat.h"
#include "journal/JournalPlace.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"
#include "ui/history/HistoryDlg.h"
#include "ui/StatusStrip.h"

namespace {

namespace fs = std::filesystem;

// The tests put records into the journal file at DefaultJournalPath, either beforehand through a
// CJournal or through a running station, and compare them with what the history dialog, its pager
// or a reader gives back. Whatever has to be in the file or the settings is written before
// OpenWindow, since the station opens its journal from the window's start. Both that opening and
// the dialog's own run on other threads, so a test waits on HasOpened and Opening, mostly by way
// of OpenHistory, before it trusts an empty or a full table.
constexpr int64_t Hour = 3600000;
constexpr int64_t T0 = 1772668800000;  // 2026-03-05 00:00 UTC

class JournalWindow : public WindowTest {
protected:
    JournalWindow()
    {
        // With an error_code a folder that can't be removed does not throw; one that isn't there
        // counts as removed.
        std::error_code error;
        fs::remove_all(fs::path(DefaultJournalPath()).parent_path(), error);  // an earlier test's journal
    }

    // The journal as an earlier run left it: four panels' records an hour apart.
    void Prefill(int count)
    {
        // Local, so that the file is closed again on return, before a station or a dialog opens
        // it.
        CJournal journal;
        ASSERT_EQ(journal.Open(DefaultJournalPath(), T0).opening, CJournal::Opening::Created);
        // The panel and the text both go by i % 4, the type by i % 3, which gives 1, 4 or 7.
        // Record 6, for example, is panel 10300002, type 1, "связь потеряна", six hours after T0.
        // The combinations repeat after 12 records. The expected lists of the tests below are
        // worked out from these same remainders, so a change here changes them too.
        const char* texts[] = {"Пожар в зоне 3", "Неисправность, датчик", "связь потеряна", "ПОЖАР снят"};
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(journal.Write({T0 + i * Hour, 0, 10300000u + i % 4, static_cast<uint32_t>(i % 3 * 3 + 1),
                                       static_cast<uint32_t>(i), 1, texts[i % 4]}));
    }

    // The history once the station's journal has opened (on a thread of its
    // own, from the window's start) and the history's reader has opened it
    // (on a thread of its own too): what it shows is then the journal's.
    CHistoryDlg* OpenHistory()
    {
        EXPECT_TRUE(WaitFor([&] { return station->Journal().HasOpened(); }));
        CHistoryDlg* history = window->OpenHistory();
        EXPECT_TRUE(WaitFor([&] { return !history->Opening(); }));
        return history;
    }

    // The indexes (each entry's index is its place in Prefill) the history shows, top to bottom.
    std::vector<int> Shown(CHistoryDlg& history)
    {
        std::vector<int> shown;
        // rowCount covers the pages fetched so far, not the whole journal; a test that needs all
        // the rows fetches them first.
        for (int r = 0; r < history.Model().rowCount(); ++r)
            shown.push_back(static_cast<int>(history.Model().Entry(r).record.index));
        return shown;
    }

    template <class T>
    T* Filter(CHistoryDlg& history, const char* name)
    {
        // Found by object name and widget type. A renamed or replaced widget gives null, and the
        // callers use the result without a check.
        return history.findChild<T*>(QString::fromUtf8(name));
    }

    // The text typed into the text filter, and Enter.
    void Type(CHistoryDlg& history, const QString& text)
    {
        QLineEdit* edit = Filter<QLineEdit>(history, "text");
        edit->setText(text);
        // setText alone does not count as finished editing in Qt, so the key press is what applies
        // the filter.
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

TEST_F(JournalWindow, EveryRowOfTheListReachesTheJournalAsShown)
{
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    ASSERT_TRUE(WaitForPolls(root));
    root.QueueEvent(RootSerial, 3, 5, 1);
    root.QueueEvent(RootSerial, 1, 7, 0x81);
    // Counted after the events are queued but before the event loop turns again. Rows are posted
    // to this thread, so none of the two can be in the count yet, and before + 2 means both have
    // come.
    const int before = Rows()->rowCount();
    ASSERT_TRUE(WaitFor([&] { return Rows()->rowCount() >= before + 2 && RowText(0, 2).contains(QStringLiteral("7")); }));
    CHistoryDlg* history = OpenHistory();
    ASSERT_TRUE(history->isVisible());
    // The journal is written before the row is posted: it may hold a newer record than the list.
    const int rows = Rows()->rowCount();
    // At most one record can be ahead of the list. With 12 rows in the list and 13 in the journal,
    // newer is 1, and list row 0 is compared with journal row 1.
    const int newer = history->Model().rowCount() - rows;
    ASSERT_GE(newer, 0);
    ASSERT_LE(newer, 1);
    for (int r = 0; r < rows; ++r) {
        const JournalEntry& e = history->Model().Entry(r + newer);
        EXPECT_EQ(QString::number(e.record.serial), RowText(r, 1)) << r;
        EXPECT_EQ(QString::fromStdString(e.record.text), RowText(r, 2)) << r;
        // The list shows "DD.MM  HH:MM:SS", the journal "YYYY-MM-DD HH:MM:SS +HHMM" of the same moment.
        const std::string local = LocalTimeText(e.record.utcMs, e.record.offsetS);
        EXPECT_EQ(QString::fromStdString(local.substr(8, 2) + "." + local.substr(5, 2) + "  " + local.substr(11, 8)),
                  RowText(r, 0))
            << r;
    }
    const JournalRecord& zone = history->Model().Entry(newer).record;
    EXPECT_EQ(zone.type, 1u);
    EXPECT_EQ(zone.index, 7u);
    EXPECT_EQ(zone.value, 0x81u);
    // Its value in the words of the event list's message, the code in the tooltip.
    const QModelIndex value = history->Model().index(newer, CHistoryModel::ValueColumn);
    // 0x81 is 129: the cell must not show the bare number, and must show words that also occur in
    // the record's text.
    const QString shown = value.data().toString();
    EXPECT_NE(shown, QStringLiteral("129"));
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(QString::fromStdString(zone.text).contains(shown)) << shown.toStdString() << " / " << zone.text;
    EXPECT_EQ(value.data(Qt::ToolTipRole).toString(), QStringLiteral("код 129"));
}

// The operator's acts on the calls stand among the records by time, with who
// acted and the comment, and are a kind of their own in the filter.
TEST_F(JournalWindow, HistoryShowsTheOperatorsActsWithWhoActed)
{
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    ASSERT_TRUE(WaitForPolls(root));
    root.QueueEvent(RootSerial, 1, 5, 0x81);
    CAlarmWindow& calls = window->Annunciator().ListWindow();
    ASSERT_TRUE(WaitFor([&] { return calls.List()->model()->rowCount() == 1; }));
    auto* comment = calls.findChild<QLineEdit*>(QStringLiteral("comment"));
    // The comment is taken at the click, so it is set anew before each button; the checks below
    // tell by it which act got which text.
    comment->setText(QStringLiteral("звук снят, иду проверять"));
    calls.findChild<QPushButton*>(QStringLiteral("silence"))->click();
    comment->setText(QStringLiteral("ложная, датчик протёрт"));
    calls.findChild<QPushButton*>(QStringLiteral("acknowledgeAll"))->click();
    CHistoryDlg* history = OpenHistory();
    auto kinds = [&] {
        QStringList shown;
        for (int r = 0; r < history->Model().rowCount(); ++r)
            shown << CellText(history->Model().Row(r), CHistoryModel::KindColumn);
        return shown;
    };
    const QString ack = QStringLiteral("Квитирование"), silence = QStringLiteral("Отключение звука");
    // The table shows what the last Refresh read, so each turn reads again until the
    // acknowledgement has reached the journal. It was the later of the two clicks, hence the one
    // to wait for. One call was listed, so one row of this kind is expected.
    ASSERT_TRUE(WaitFor([&] {
        history->Refresh();
        return kinds().count(ack) == 1;
    })) << kinds().join(QLatin1Char(',')).toStdString();
    const QStringList all = kinds();
    // indexOf gives -1 for a kind that isn't shown. The acknowledgement is known to be there, so a
    // missing silencing act fails acked < silenced instead of passing unnoticed.
    const int acked = static_cast<int>(all.indexOf(ack)), silenced = static_cast<int>(all.indexOf(silence));
    const int zone = static_cast<int>(all.indexOf(QStringLiteral("Зона")));
    ASSERT_GE(zone, 0);
    EXPECT_LT(acked, silenced) << "newest first";
    EXPECT_LT(silenced, zone) << "the acts after the record, above it";
    // A reference into the model's rows: it is read to the end before a filter changes and the
    // rows are loaded again.
    const HistoryRow& row = history->Model().Row(acked);
    auto cell = [&](int column) { return CellText(row, column); };
    // The user is the account of the process's effective uid, not something typed into the window.
    EXPECT_EQ(cell(CHistoryModel::UserColumn), QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
    EXPECT_EQ(cell(CHistoryModel::CommentColumn), QStringLiteral("ложная, датчик протёрт"));
    EXPECT_EQ(cell(CHistoryModel::PanelColumn), QString::number(RootSerial));
    EXPECT_EQ(cell(CHistoryModel::IndexColumn), QStringLiteral("5"));
    EXPECT_EQ(cell(CHistoryModel::ValueColumn), QStringLiteral("ПОЖАР"));
    EXPECT_EQ(cell(CHistoryModel::TextColumn), QStringLiteral("ТРЕВОГА"));
    EXPECT_EQ(CellText(history->Model().Row(silenced), CHistoryModel::CommentColumn),
              QStringLiteral("звук снят, иду проверять"));

    QComboBox* kind = Filter<QComboBox>(*history, "kind");
    kind->setCurrentIndex(kind->findText(QStringLiteral("Действия оператора")));
    EXPECT_EQ(kinds(), (QStringList{ack, silence}));
    kind->setCurrentIndex(kind->findText(QStringLiteral("Зона")));
    EXPECT_FALSE(kinds().contains(ack));
    EXPECT_TRUE(kinds().contains(QStringLiteral("Зона")));
}

// Pages of two rows from each side still give one order, newest first, and every row once.
TEST_F(JournalWindow, RecordsAndActsMergeNewestFirstAcrossPages)
{
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(DefaultJournalPath(), T0).opening, CJournal::Opening::Created);
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(journal.Write({T0 + i * Hour, 0, 10300000, 1, static_cast<uint32_t>(i), 0x81, "ТРЕВОГА"}));
            // Odd records get an act, five in all: 1, 3, 7 and 9 half an hour after the record, 5
            // at its very moment, which tests how equal times are ordered.
            if (i % 2 == 1) {
                JournalAcknowledgement ack;
                ack.utcMs = T0 + i * Hour + (i == 5 ? 0 : Hour / 2);  // one at the very moment of its record
                ack.serial = 10300000;
                ack.element = "zone";
                ack.number = static_cast<uint32_t>(i);
                ack.level = 3;
                ack.user = "оператор";
                ASSERT_TRUE(journal.Acknowledge(ack));
            }
        }
    }
    CJournalReader reader;
    ASSERT_TRUE(reader.Open(DefaultJournalPath()));
    struct Case {
        HistoryRows which;
        int records, acts;
    };
    for (const Case c : {Case{HistoryRows::Both, 10, 5}, Case{HistoryRows::Acts, 0, 5}, Case{HistoryRows::Records, 10, 0}}) {
        CHistoryPager pager(reader, {}, c.which, 2);
        std::vector<HistoryRow> rows;
        // Three rows are asked for at a time while a page holds two, so requests end in the middle
        // of pages. Next adds to `rows` and leaves the earlier ones in place.
        while (pager.More())
            ASSERT_TRUE(pager.Next(3, rows));
        std::vector<std::pair<int64_t, bool>> seen;
        for (const HistoryRow& r : rows)
            seen.push_back({r.UtcMs(), r.act});
        // Read backwards, the pairs must rise. At equal times false sorts before true, so for
        // record 5 the record comes first backwards, which puts its act above it in the table.
        // is_sorted would accept a repeated row; the two counts below catch that, and a lost row
        // as well.
        EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "newest first, an act above its record";
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const HistoryRow& r) { return !r.act; }), c.records);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const HistoryRow& r) { return r.act; }), c.acts);
    }
}

TEST_F(JournalWindow, HistoryFiltersByTimePanelKindAndText)
{
    Prefill(48);
    OpenWindow();
    CHistoryDlg* history = OpenHistory();
    // Builds the expected indexes from 47 down to 0, the order in which the table shows them.
    auto all = [](auto keep) {
        std::vector<int> v;
        for (int i = 47; i >= 0; --i)
            if (keep(i)) v.push_back(i);
        return v;
    };
    struct Case {
        const char* name;
        std::function<void()> set;
        std::vector<int> shown;
    };
    // All cases run on one dialog, so a filter left over from one would narrow the next. Index 0
    // of both boxes stands for no restriction.
    auto reset = [&] {
        Filter<QCheckBox>(*history, "sinceBox")->setChecked(false);
        Filter<QCheckBox>(*history, "untilBox")->setChecked(false);
        Filter<QComboBox>(*history, "panel")->setCurrentIndex(0);
        Filter<QComboBox>(*history, "kind")->setCurrentIndex(0);
        Filter<QLineEdit>(*history, "text")->clear();
    };
    auto at = [](int i) { return QDateTime::fromMSecsSinceEpoch(T0 + i * Hour); };
    auto panel = [&](const char* serial) {
        QComboBox* box = Filter<QComboBox>(*history, "panel");
        box->setCurrentIndex(box->findText(QString::fromUtf8(serial)));
    };
    // In the kind box entry 0 is "all", so type n stands at 1 + n: 1 + 7 picks type 7, which
    // Prefill gave to the records with i % 3 == 2.
    const Case cases[] = {
        {"nothing", [] {}, all([](int) { return true; })},
        {"since",
         [&] {
             Filter<QDateTimeEdit>(*history, "since")->setDateTime(at(40));
             Filter<QCheckBox>(*history, "sinceBox")->setChecked(true);
         },
         all([](int i) { return i >= 40; })},
        {"since and until",
         [&] {
             // Both ends belong to the range: from 10 to 12 shows three rows, not two.
             Filter<QDateTimeEdit>(*history, "since")->setDateTime(at(10));
             Filter<QDateTimeEdit>(*history, "until")->setDateTime(at(12));
             Filter<QCheckBox>(*history, "sinceBox")->setChecked(true);
             Filter<QCheckBox>(*history, "untilBox")->setChecked(true);
         },
         {12, 11, 10}},
        {"panel", [&] { panel("10300002"); }, all([](int i) { return i % 4 == 2; })},
        {"kind", [&] { Filter<QComboBox>(*history, "kind")->setCurrentIndex(1 + 7); }, all([](int i) { return i % 3 == 2; })},
        {"text in either case", [&] { Type(*history, QStringLiteral("пожар")); },
         all([](int i) { return i % 4 == 0 || i % 4 == 3; })},
        {"all at once",
         [&] {
             // Panel 10300003 keeps i % 4 == 3, whose text "ПОЖАР снят" matches "СНЯТ" in the
             // other case; type 1 keeps i % 3 == 0; the end time keeps i up to 30. What is left is
             // 27, 15 and 3; record 39 meets all but the time.
             panel("10300003");
             Type(*history, QStringLiteral("СНЯТ"));
             Filter<QComboBox>(*history, "kind")->setCurrentIndex(1 + 1);
             Filter<QDateTimeEdit>(*history, "until")->setDateTime(at(30));
             Filter<QCheckBox>(*history, "untilBox")->setChecked(true);
         },
         all([](int i) { return i % 4 == 3 && i % 3 == 0 && i <= 30; })},
    };
    EXPECT_TRUE(Shown(*history).empty()) << "at first the last week only, and the rows are older";
    EXPECT_EQ(Filter<QComboBox>(*history, "panel")->count(), 5) << "all, and the four panels";
    for (const Case& c : cases) {
        reset();
        c.set();
        EXPECT_EQ(Shown(*history), c.shown) << c.name;
        // Guards the test itself: an expected list that came out empty would match a filter that
        // shows nothing.
        EXPECT_FALSE(c.shown.empty()) << c.name;
    }
}

TEST_F(JournalWindow, HistoryFetchesPageByPageNewestFirst)
{
    Prefill(CHistoryModel::PageRows * 2 + 10);
    OpenWindow();
    CHistoryDlg* history = OpenHistory();
    Filter<QCheckBox>(*history, "sinceBox")->setChecked(false);  // the prefilled rows are older than a week
    CHistoryModel& model = history->Model();
    EXPECT_EQ(model.rowCount(), CHistoryModel::PageRows) << "one page at first";
    while (model.canFetchMore({})) model.fetchMore({});
    const std::vector<int> shown = Shown(*history);
    ASSERT_EQ(shown.size(), static_cast<size_t>(CHistoryModel::PageRows * 2 + 10));
    // With every index expected in falling order down to 0, a row skipped or repeated where two
    // pages meet fails at its place.
    for (size_t r = 0; r < shown.size(); ++r) ASSERT_EQ(shown[r], static_cast<int>(shown.size() - 1 - r)) << r;
}

// The filters' times in the form of the time column, and no column clipped.
TEST_F(JournalWindow, OneDateFormAndColumnsSizedToTheirContent)
{
    Prefill(20);
    OpenWindow();
    CHistoryDlg* history = OpenHistory();
    Filter<QCheckBox>(*history, "sinceBox")->setChecked(false);
    history->Refresh();
    ASSERT_GT(history->Model().rowCount(), 0);
    auto* table = history->findChild<QTableView*>();
    const QString time = history->Model().index(0, CHistoryModel::TimeColumn).data().toString();
    ASSERT_TRUE(time.startsWith(QStringLiteral("2026-03-0"))) << time.toStdString();
    for (const char* name : {"since", "until"})
        EXPECT_EQ(Filter<QDateTimeEdit>(*history, name)->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The last column is left out of the check; the others are measured by the text of the newest
    // row.
    for (int c = 0; c + 1 < CHistoryModel::ColumnCount; ++c) {
        const QString text = history->Model().index(0, c).data().toString();
        EXPECT_GE(table->columnWidth(c), table->fontMetrics().horizontalAdvance(text)) << c;
    }
}

TEST_F(JournalWindow, ExportWritesWhatTheFiltersShowAsUtf8CsvAndPrintingTheSame)
{
    Prefill(CHistoryModel::PageRows + 300);  // more than the view has fetched
    OpenWindow();
    CHistoryDlg* history = OpenHistory();
    Filter<QCheckBox>(*history, "sinceBox")->setChecked(false);  // the prefilled rows are older than a week
    // The " в" matters: "пожар" alone would also match "ПОЖАР снят". As typed it matches the first
    // of the four texts, so every fourth record is exported.
    Type(*history, QStringLiteral("пожар в"));
    const std::string path = fs::path(DefaultJournalPath()).parent_path() / "export.csv";
    ASSERT_TRUE(history->ExportCsv(QString::fromStdString(path)));
    std::ifstream in(path, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), {});
    std::string expected = "\xEF\xBB\xBF" + CsvHeader();  // the byte-order mark by default
    int rows = 0;
    for (int i = CHistoryModel::PageRows + 299; i >= 0; --i) {
        if (i % 4 != 0) continue;
        ++rows;
        // Rebuilt by Prefill's formula. The panel is 10300000 throughout, since the rows kept have
        // i % 4 == 0.
        const JournalRecord r{T0 + i * Hour, 0, 10300000, static_cast<uint32_t>(i % 3 * 3 + 1), static_cast<uint32_t>(i),
                              1, "Пожар в зоне 3"};
        expected += CsvLine(JournalEntry{0, 0, r});
    }
    ASSERT_EQ(rows, 200);
    ASSERT_EQ(csv.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure prints the first 300 bytes and not two whole
    // files.
    EXPECT_TRUE(csv == expected) << csv.substr(0, 300);
    Filter<QCheckBox>(*history, "bomBox")->setChecked(false);
    ASSERT_TRUE(history->ExportCsv(QString::fromStdString(path)));
    std::ifstream again(path, std::ios::binary);
    // The byte-order mark takes three bytes, so without it the file must equal the expected text
    // from byte 3 on.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), expected.substr(3));

    std::unique_ptr<QTextDocument> print = history->PrintDocument();
    const QString printed = print->toPlainText();
    EXPECT_EQ(printed.count(QStringLiteral("Пожар в зоне 3")), rows);
    EXPECT_LT(printed.indexOf(QStringLiteral("2026-04-07 20:00:00")), printed.indexOf(QStringLiteral("2026-03-05 00:00:00")))
        << "newest first";
    EXPECT_FALSE(printed.contains(QStringLiteral("Неисправность")));
}

TEST_F(JournalWindow, AFileThatIsNoJournalIsSetAsideAndTheOperatorIsToldWhere)
{
    fs::create_directories(fs::path(DefaultJournalPath()).parent_path());
    // Plain text under the journal's name, put there before the window starts the station that
    // tries to open it.
    std::ofstream(DefaultJournalPath()) << "someone's notes\n";
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return station->Journal().HasOpened(); }));
    const QString notice = station->Journal().Notice();
    EXPECT_TRUE(notice.contains(QStringLiteral("повреждён"))) << notice.toStdString();
    // Searched for by the start of the name, as the rest of it is not fixed. Exactly one such file
    // must exist, and the notice must give its full path.
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(fs::path(DefaultJournalPath()).parent_path()))
        if (entry.path().filename().string().rfind("journal.sqlite.damaged-", 0) == 0) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(notice.contains(QString::fromStdString(aside[0].string()))) << notice.toStdString();
    EXPECT_EQ(window->findChild<CStatusStrip*>()->Message(QStringLiteral("journal")), notice) << "the strip says it";
    CHistoryDlg* history = OpenHistory();
    EXPECT_EQ(Filter<QLabel>(*history, "notice")->text(), notice) << "the history's header says it too";
}

TEST_F(JournalWindow, APlaceThatTakesNoJournalIsToldAtOnce)
{
    const std::string file = fs::path(DefaultJournalPath()).parent_path().string();
    fs::create_directories(fs::path(file).parent_path());
    // The journal's folder can't be made while a plain file has its name. CStationJournal is used
    // here without a window, so the notice is checked at its source.
    std::ofstream(file) << "a file where the folder should be\n";
    CStationJournal journal;
    journal.Open();
    ASSERT_TRUE(WaitFor([&] { return journal.HasOpened(); }));
    EXPECT_TRUE(journal.Notice().startsWith(QStringLiteral("Журнал событий не ведётся: файл "))) << journal.Notice().toStdString();
    fs::remove(file);
}

// Records written from a thread of their own, as the poll thread writes them,
// while a file size limit leaves the journal no room for most of them.
void WriteBeyondASizeLimit(CStationJournal& journal)
{
    // By default this signal ends the process at the first write past the limit. Ignored, it lets
    // the write fail with an error, which the journal then has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    // The journal must already be open, as file_size throws for a missing file. A hundred texts of
    // 4000 bytes make 400000 bytes, against 65536 of room past the file's present size. Only the
    // soft limit is lowered, so the process may raise it again without special rights.
    tight.rlim_cur = fs::file_size(DefaultJournalPath()) + 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::thread poll([&] {
        const std::string big(4000, 'z');
        for (int i = 0; i < 100; ++i) journal.Write({10300000, 1, 1, 1}, big, StationClock::Now());
    });
    // Joined before the old limit returns, so that all hundred Write calls are made while room is
    // short.
    poll.join();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
}

// The history opens the journal whenever it can, off the window's thread:
// shown before the station's journal has opened, it reads it once open; shown
// while the journal cannot be opened, it says why, and reads it once it can,
// at "Обновить" (as at the next showing).
TEST_F(JournalWindow, TheHistoryOpensTheJournalOnceItCanBeRead)
{
    Prefill(3);
    CStationJournal journal;
    // Made while the journal is still closed. The three rows must then appear after Open without a
    // Refresh, so the dialog has to follow the journal by itself.
    CHistoryDlg early(journal, nullptr);
    Filter<QCheckBox>(early, "sinceBox")->setChecked(false);  // the prefilled rows are older than a week
    EXPECT_EQ(Filter<QLabel>(early, "notice")->text(), QStringLiteral("Журнал событий не открыт"));
    journal.Open();
    ASSERT_TRUE(WaitFor([&] { return early.Model().rowCount() == 3; }));
    EXPECT_TRUE(Filter<QLabel>(early, "notice")->isHidden());
    EXPECT_EQ(Filter<QComboBox>(early, "panel")->count(), 4) << "every panel, and all of them";

    const std::string path = DefaultJournalPath(), away = path + ".away";
    // put and take must undo each other, or the next obstacle would start from a file that isn't
    // at its path.
    struct Obstacle {
        const char* says;
        std::function<void()> put, take;
    };
    const Obstacle obstacles[] = {
        {"Журнал событий не открыт: файла %1 нет", [&] { fs::rename(path, away); }, [&] { fs::rename(away, path); }},
        {"Журнал событий не открыт: %1 не обычный файл",
         [&] {
             fs::rename(path, away);
             fs::create_directory(path);
         },
         [&] {
             fs::remove(path);
             fs::rename(away, path);
         }},
    };
    for (const Obstacle& o : obstacles) {
        o.put();
        CHistoryDlg history(journal, nullptr);
        Filter<QCheckBox>(history, "sinceBox")->setChecked(false);
        // Opening also turns false when the attempt has failed, and by then the notice says why.
        ASSERT_TRUE(WaitFor([&] { return !history.Opening(); }));
        const QString notice = Filter<QLabel>(history, "notice")->text();
        EXPECT_EQ(notice, QString::fromUtf8(o.says).arg(QString::fromStdString(path)) +
                              QStringLiteral("\nОкно попробует снова при каждом показе и по кнопке «Обновить»."));
        EXPECT_EQ(history.Model().rowCount(), 0);
        // The way is cleared before the click: the button makes one new attempt, and that one has
        // to find the file.
        o.take();
        for (QPushButton* b : history.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Обновить"))
                b->click();
        EXPECT_TRUE(WaitFor([&] { return history.Model().rowCount() == 3; })) << notice.toStdString();
        EXPECT_TRUE(Filter<QLabel>(history, "notice")->isHidden());
    }
}

// Records the poll thread could not write are counted and told to the
// window's thread without the poll thread waiting for it.
TEST_F(JournalWindow, LostRecordsAreToldAsTheyHappen)
{
    CStationJournal journal;
    journal.Open();
    ASSERT_TRUE(WaitFor([&] { return journal.HasOpened(); }));
    ASSERT_TRUE(journal.Notice().isEmpty());
    QStringList told;
    // Without a context object the lambda runs in the thread that emits. `told` has no lock, so
    // this relies on NoticeChanged being emitted in the test's own thread.
    QObject::connect(&journal, &CStationJournal::NoticeChanged, [&](const QString& n) { told << n; });
    WriteBeyondASizeLimit(journal);
    ASSERT_TRUE(WaitFor([&] { return !told.isEmpty(); }));
    const QString notice = journal.Notice();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Ждут записи в журнал событий: "))) << notice.toStdString();
    EXPECT_EQ(told.back(), notice);
    // A hundred writes go in while this thread waits in join, yet two notices at most may come of
    // them.
    EXPECT_LE(told.size(), 2) << "told once per burst of losses, not once per record";
}

// The window's strip tells the losses too, while the station runs.
TEST_F(JournalWindow, LostRecordsReachTheStrip)
{
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return station->Journal().HasOpened(); }));
    const CStatusStrip* strip = window->findChild<CStatusStrip*>();
    ASSERT_TRUE(strip->Message(QStringLiteral("journal")).isEmpty());
    WriteBeyondASizeLimit(station->Journal());
    EXPECT_TRUE(WaitFor([&] {
        return strip->Message(QStringLiteral("journal")).startsWith(QStringLiteral("Ждут записи в журнал событий: "));
    })) << strip->Message(QStringLiteral("journal")).toStdString();
    // A fault call of the station's own while any wait.
    const AlarmEntry* call = window->Annunciator().Board().Find({0, AlarmElement::Station, 1});
    // The call belongs to no panel: its serial is 0 and its element is the station itself, number
    // 1.
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->level, AlarmLevel::Fault);
    EXPECT_EQ(call->text, "журнал не записывается");
}

TEST_F(JournalWindow, TheContextMenuAndCtrlJOpenTheHistory)
{
    OpenWindow();
    // Qt offers a window's shortcut when that window is active, so Ctrl+J is sent after the
    // activation has taken effect.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_J, Qt::ControlModifier);
    auto* history = window->findChild<CHistoryDlg*>();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    // Closing has to hide the dialog and not delete it, as the same pointer is checked again after
    // the menu has opened it.
    history->close();
    bool found = false;
    // The menu runs an event loop of its own while it is open, so sendEvent below doesn't return
    // until the menu closes. The timer is therefore set beforehand and fires inside that loop,
    // where it picks the entry and closes the menu. If no menu came up, `found` stays false.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Журнал событий...")) {
                found = true;
                a->trigger();
            }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), window->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(window.get(), &event);
    EXPECT_TRUE(found);
    EXPECT_TRUE(history->isVisible());
}

// The rows older than KeepDays go while the station runs, a step at a time.
TEST_F(JournalWindow, TheStationRemovesRowsOlderThanItKeeps)
{
    Prefill(700);  // from March: all of them older than the day kept
    {
        // The inner block closes this second writer before the station starts. Opened, in place of
        // Created, shows that the prefilled file was taken up and not made anew.
        CJournal journal;
        ASSERT_EQ(journal.Open(DefaultJournalPath(), T0).opening, CJournal::Opening::Opened);
        ASSERT_TRUE(journal.Write({StationClock::Now().utcMs, 0, 10300000, 1, 1, 1, "сегодня"}));
    }
    // The temporary QSettings writes its value out when it is destroyed, at the end of this
    // statement, so the file is ready when the window starts.
    QSettings(QString::fromStdString(SettingsPath()), QSettings::IniFormat).setValue(QStringLiteral("Journal/KeepDays"), 1);
    OpenWindow();
    CJournalReader reader;
    ASSERT_TRUE(reader.Open(DefaultJournalPath()));
    std::vector<JournalEntry> left;
    const int64_t dayAgo = StationClock::Now().utcMs - 86400000;
    // A read that fails shows nothing, not that the old rows went.
    auto oldOnes = [&]() -> std::ptrdiff_t {
        // -1 can't equal the 0 that the wait looks for, so a read that meets the station at work
        // is simply tried again. `left` belongs to the test, so after the wait it holds the rows
        // of the last read for the checks below.
        if (!reader.Since({}, 0, 1000, left))
            return -1;
        return std::count_if(left.begin(), left.end(), [&](const JournalEntry& e) { return e.record.utcMs < dayAgo; });
    };
    EXPECT_TRUE(WaitFor([&] { return oldOnes() == 0; }))
        << oldOnes() << " rows older than a day; " << station->Journal().Notice().toStdString();
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().record.text, "сегодня") << "the newer rows stay";
}

TEST_F(JournalWindow, RetentionAndDurabilityComeFromTheirOwnGroup)
{
    struct Case {
        const char* days;
        const char* megabytes;
        const char* durable;
        int64_t keepMs, maxBytes;
        bool isDurable;
    };
    constexpr int64_t Day = 86400000;
    // A null leaves the key out. Absent, unreadable and negative days all give 1826 days, while
    // "0" is kept as 0. "100" megabytes become 100 << 20, or 104857600 bytes; "-3" and "x" become
    // 0. For durability "1" and "2" switch it on, and "0", "yes" and an absent key leave it off.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 1826 * Day, 0, false},
        {"30", nullptr, "1", 30 * Day, 0, true},
        {"0", "100", "0", 0, 100 << 20, false},
        {"abc", "-3", "yes", 1826 * Day, 0, false},
        {"-1", "x", "2", 1826 * Day, 0, true},
    };
    for (const Case& c : cases) {
        QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
        // Clears the whole group first, or a key that this case leaves out would still have the
        // value of the case before.
        file.remove(QStringLiteral("Journal"));
        if (c.days) file.setValue(QStringLiteral("Journal/KeepDays"), QString::fromUtf8(c.days));
        if (c.megabytes) file.setValue(QStringLiteral("Journal/MaxMegabytes"), QString::fromUtf8(c.megabytes));
        if (c.durable) file.setValue(QStringLiteral("Journal/Durable"), QString::fromUtf8(c.durable));
        // Brings the values to the file before ReadJournalSettings looks for them, since this
        // object lives on until the end of the turn.
        file.sync();
        const JournalSettings s = ReadJournalSettings();
        EXPECT_EQ(s.retention.keepMs, c.keepMs) << (c.days ? c.days : "absent");
        EXPECT_EQ(s.retention.maxBytes, c.maxBytes) << (c.megabytes ? c.megabytes : "absent");
        EXPECT_EQ(s.durable, c.isDurable) << (c.durable ? c.durable : "absent");
    }
}

}  // namespace
