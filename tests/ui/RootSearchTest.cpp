// The root is sought on the poll thread: the window answers while the line is
// asked, tells the operator only of a search of his own that found none, takes
// no stale search's end for the latest, and closes at once during a search.
#include <QTest>
#include <chrono>

#include "WindowFixture.h"
#include "ui/StatusStrip.h"
#include "ui/views/GridCellRBtn.h"
#include "ui/views/GridCtrl.h"

namespace {

using Clock = std::chrono::steady_clock;

const QString UnderWay = QString::fromUtf8("идёт поиск корневого прибора");

class RootSearch : public WindowTest {
protected:
    QPushButton* SearchButton() const { return Control<QPushButton>(1024); }
    QString PortText() const { return window->findChild<CStatusStrip*>()->PortText(); }
    // The panel whose cells the grid shows, 0 when it shows none.
    uint32_t GridSerial() const
    {
        auto* grid = Control<CGridCtrl>(1004);
        auto* cell = dynamic_cast<CGridCellRBtn*>(grid->GetCell(1, 0));
        return grid->isHidden() || cell == nullptr ? 0 : cell->serial;
    }
    static size_t RootQueries(const VirtualPanel& panel) { return RequestsNamed(panel, "QueryRootSerial").size(); }
};

// What the window showed when a timer came due on its thread.
struct Moment {
    bool due = false;
    size_t rootQueries = 0;  // the panel had received by then
    QString search;
    bool buttonEnabled = true;
};

// While the line is asked the window's loop turns: a timer comes due between
// the search's root queries, with the search shown under way; afterwards the
// window shows what the search found, on a line later than the whole search
// after the search its late answer starts.
TEST_F(RootSearch, WindowAnswersWhileTheLineIsAsked)
{
    struct Row {
        const char* line;
        bool silent;
        unsigned lateMs;
        bool found;
    };
    const Row rows[] = {{"silent", true, 0, false}, {"answers 900 ms late", false, 900, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        FreshConfig fresh;
        VirtualPanel panel(PortFolder(), 1);
        panel.SetSilent(row.silent);
        if (row.lateMs != 0) {
            panel.SetDelayMs(row.lateMs);
            panel.FaultEvery(VirtualPanel::Fault::Late, 1);
        }
        MessageBoxWatch watch;
        OpenWindow();
        ASSERT_TRUE(WaitFor([&] { return !panel.Requests().empty(); }));
        Moment moment;
        QTimer::singleShot(0, window.get(), [&] {
            moment = {true, RootQueries(panel), SearchText(), SearchButton()->isEnabled()};
        });
        ASSERT_TRUE(WaitFor([&] { return moment.due; }));
        ASSERT_TRUE(WaitForSearchEnd());
        EXPECT_LT(moment.rootQueries, RootQueries(panel)) << "the timer waited for the search's end";
        EXPECT_EQ(moment.search.toStdString(), UnderWay.toStdString());
        EXPECT_FALSE(moment.buttonEnabled);
        const QString on = QStringLiteral("COM1 (%1): ").arg(QString::fromStdString(panel.SlavePath()));
        if (row.found) {
            // The search gives up at the line's pace; the answer that comes
            // after it starts another, which waits long enough.
            const QString found = on + QString::fromUtf8("связь с корневым прибором 10300000");
            EXPECT_TRUE(WaitFor([&] { return PortText() == found; })) << PortText().toStdString();
            EXPECT_FALSE(SearchButton()->isEnabled());
            EXPECT_TRUE(WaitForTabs({RootSerial}));
            EXPECT_TRUE(WaitFor([&] { return GridSerial() == RootSerial; }));
        } else {
            EXPECT_EQ(PortText().toStdString(), (on + QString::fromUtf8("корневой прибор не отвечает")).toStdString());
            EXPECT_TRUE(SearchButton()->isEnabled());
            EXPECT_EQ(Tabs()->count(), 0);
            EXPECT_EQ(GridSerial(), 0u);
        }
        EXPECT_TRUE(watch.seen.empty());  // the start-up's search tells nothing
        window.reset();
    }
}

// The operator's search that finds none is told once, after the whole search;
// the searches the window makes again by itself tell nothing.
TEST_F(RootSearch, OnlyTheOperatorsSearchTellsThatNoneAnswered)
{
    root.SetSilent(true);
    MessageBoxWatch watch;
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    ASSERT_TRUE(SearchButton()->isEnabled());
    root.ClearRequests();
    SearchButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !root.Requests().empty(); }));
    EXPECT_FALSE(SearchButton()->isEnabled());
    EXPECT_EQ(SearchText().toStdString(), UnderWay.toStdString());
    ASSERT_TRUE(WaitFor([&] { return !watch.seen.empty(); }));
    EXPECT_EQ(watch.seen[0].text, QStringLiteral("Корневой прибор не обнаружен"));
    EXPECT_GE(RootQueries(root), 3u) << "told before the search had ended";
    EXPECT_TRUE(SearchButton()->isEnabled());
    EXPECT_TRUE(SearchText().isEmpty());

    window->SetRootSearchInterval(100);
    // One whole search again, and the next begun: the first one's end is posted by then.
    ASSERT_TRUE(WaitFor([&] { return RootQueries(root) >= 3 + 3 + 1; }));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(SearchButton()->isEnabled());
}

// The end of a search the operator's press cut short is not the end of the
// search the press began: the root that answers that one is shown, no box.
TEST_F(RootSearch, SearchCutShortTellsNothing)
{
    root.SetSilent(true);
    MessageBoxWatch watch;
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    window->SetRootSearchInterval(100);
    root.ClearRequests();
    ASSERT_TRUE(WaitFor([&] { return !root.Requests().empty(); }));  // a search of the window's own
    SearchButton()->click();
    ASSERT_LT(RootQueries(root), 3u) << "the window's own search had ended before the press";
    root.SetSilent(false);
    EXPECT_TRUE(WaitForTabs({RootSerial}));
    EXPECT_TRUE(WaitForSearchEnd());
    EXPECT_FALSE(SearchButton()->isEnabled());
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_TRUE(watch.seen.empty());
}

// Another port picked during the operator's search: the search cut short
// tells nothing, and the new port's root is shown.
TEST_F(RootSearch, PickingAPortDuringASearch)
{
    root.SetSilent(true);
    VirtualPanel second(PortFolder(), 2);
    second.SetSerial(10300002);
    MessageBoxWatch watch;
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    root.ClearRequests();
    SearchButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !root.Requests().empty(); }));
    auto* ports = Control<QComboBox>(1016);
    const int com2 = ports->findText(QStringLiteral("COM2"));
    ASSERT_GE(com2, 0);
    ports->setCurrentIndex(com2);
    Q_EMIT ports->activated(com2);
    ASSERT_LT(RootQueries(root), 3u) << "the search had ended before the pick";
    EXPECT_TRUE(WaitForTabs({10300002}));
    EXPECT_TRUE(WaitForSearchEnd());
    EXPECT_FALSE(SearchButton()->isEnabled());
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_TRUE(watch.seen.empty());
}

// Closing ends a search at once: the line hears nothing after the close
// began but the request under way, and the search never reaches its end.
TEST_F(RootSearch, ClosingDuringASearch)
{
    root.SetSilent(true);
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    root.ClearRequests();
    SearchButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !root.Requests().empty(); }));
    ASSERT_FALSE(SearchText().isEmpty());
    const Clock::time_point start = Clock::now();
    window->reject();
    EXPECT_LE(RequestsSince(root, start), 1u) << "the search went on after the close began";
    EXPECT_LT(RootQueries(root), 3u) << "the search went on to its end";
    window.reset();
}

}  // namespace
