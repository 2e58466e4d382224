// The list of calls alone in a window, renewed from a board as the calls
// change: after bursts renewed now and then, wherever the list is scrolled,
// it holds the board's calls in the board's order and the screen shows what
// a list made afresh from the same calls shows.
#include <QDateTime>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "WindowFixture.h"
#include "alarm/AlarmBoard.h"
#include "ui/alarms/CallList.h"

namespace {

constexpr uint32_t Panel = 10300000;
constexpr int64_t Start = 1'700'000'000'000;

QString Name(const AlarmKey& key)
{
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(ElementWord(key.element))).arg(key.number);
}

// What the list last put on the screen: its part of its window's backing store.
QImage Shown(QWidget& widget)
{
    QWidget* window = widget.window();
    const QRect area(widget.mapTo(window, QPoint(0, 0)), widget.size());
    return window->screen()->grabWindow(window->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
}

// Every role a cell is drawn from, as one text.
QString Look(const QAbstractItemModel& rows, int r, int c)
{
    const QModelIndex cell = rows.index(r, c);
    const QFont font = cell.data(Qt::FontRole).value<QFont>();
    return QStringLiteral("%1|%2%3|%4|%5")
        .arg(cell.data().toString())
        .arg(font.bold() ? 'b' : '-')
        .arg(font.italic() ? 'i' : '-')
        .arg(cell.data(Qt::BackgroundRole).value<QBrush>().color().name(),
             cell.data(Qt::ForegroundRole).value<QBrush>().color().name());
}

class CallListAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(760, 300);
        list.setGeometry(0, 0, 760, 300);
        list.SetBlinking(false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }
    // Change k of a burst: new calls of each level, acknowledgements, returns
    // to normal (a call over once acknowledged), panels that stop answering.
    void Change(int k)
    {
        static const AlarmLevel Levels[] = {AlarmLevel::Fault, AlarmLevel::FireAlarm, AlarmLevel::Disabled,
                                            AlarmLevel::Attention, AlarmLevel::Test};
        const AlarmKey key{Panel + static_cast<uint32_t>(k % 3), k % 2 ? AlarmElement::Device : AlarmElement::Zone,
                           static_cast<uint32_t>(k)};
        const AlarmKey earlier{Panel + static_cast<uint32_t>(k / 2 % 3),
                               k / 2 % 2 ? AlarmElement::Device : AlarmElement::Zone, static_cast<uint32_t>(k / 2)};
        now += 370;
        board.Update(key, Levels[k % 5], "состояние " + std::to_string(k % 9), now);
        if (k % 5 == 4)
            board.Acknowledge(earlier);
        if (k % 7 == 6)
            board.Update(earlier, AlarmLevel::Normal, "норма", now);
        if (k % 11 == 10)
            board.Lose(earlier);
    }

    CAlarmBoard board;
    int64_t now = Start;
    QWidget window;
    CCallList list{CCallList::Kind::Standing, Name, &window};
};

TEST_F(CallListAlone, AfterABurstTheListHoldsTheBoardsCallsAndTheScreenShowsThemWhereverItIsScrolled)
{
    struct Case {
        int burst;
        int renewEvery;     // changes between two renewals of the list
        int scrollPercent;  // of the scroll bar's range, before the burst
        int lost;           // then a panel stops answering, its rows drawn anew in place (0: none)
    };
    const Case cases[] = {{1, 1, 0, 0},      {40, 7, 0, 1},    {300, 50, 0, 0}, {120, 13, 50, 0},
                          {40, 3, 100, 0}, {300, 1000, 100, 0}, {60, 1, 30, 0},  {0, 1, 0, 2}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.burst << " changes, renewed every " << c.renewEvery << ", scrolled to "
                                        << c.scrollPercent << " %");
        QScrollBar* bar = list.verticalScrollBar();
        bar->setValue(bar->maximum() * c.scrollPercent / 100);
        for (int i = 1; i <= c.burst; ++i) {
            Change(k++);
            if (i % c.renewEvery == 0) {
                list.ShowRows(board.Entries());
                QCoreApplication::processEvents();
            }
        }
        if (c.lost != 0) {
            list.ShowRows(board.Entries());
            QCoreApplication::processEvents();
            board.LosePanel(Panel + static_cast<uint32_t>(c.lost));
        }
        const std::vector<AlarmEntry> calls = board.Entries();
        list.ShowRows(calls);
        QCoreApplication::processEvents();

        ASSERT_EQ(list.model()->rowCount(), static_cast<int>(calls.size()));
        for (size_t r = 0; r < calls.size(); ++r) {
            ASSERT_TRUE(list.Calls().At(static_cast<int>(r)).entry.key == calls[r].key) << "row " << r;
            ASSERT_EQ(list.model()->index(static_cast<int>(r), 4).data().toString(),
                      QDateTime::fromMSecsSinceEpoch(calls[r].firstMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                << "row " << r;
        }
        QWidget otherWindow;
        otherWindow.resize(window.size());
        CCallList other(CCallList::Kind::Standing, Name, &otherWindow);
        other.setGeometry(list.geometry());
        other.SetBlinking(false);
        other.ShowRows(calls);
        for (int col = 0; col < other.model()->columnCount(); ++col)
            other.setColumnWidth(col, list.columnWidth(col));  // columns that grew stay so
        otherWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&otherWindow));
        other.verticalScrollBar()->setValue(bar->value());
        QCoreApplication::processEvents();
        for (int r = 0; r < other.model()->rowCount(); ++r)
            for (int col = 0; col < other.model()->columnCount(); ++col)
                ASSERT_EQ(Look(*list.model(), r, col), Look(*other.model(), r, col)) << "row " << r << ", column " << col;
        EXPECT_EQ(other.indexAt(QPoint(1, 1)).row(), list.indexAt(QPoint(1, 1)).row());
        EXPECT_TRUE(Shown(list) == other.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// Notes the places a widget draws anew.
class DrawnPlaces : public QObject {
public:
    explicit DrawnPlaces(QWidget* widget) { widget->installEventFilter(this); }
    QRegion drawn;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            drawn += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// The icons of the rows not yet acknowledged blink, those acknowledged stand,
// wherever the list is scrolled; a blink draws nothing but icons, and leaves
// on the screen what the whole list drawn then shows.
TEST_F(CallListAlone, TheIconsNotYetAcknowledgedBlinkAndNothingElseIsDrawnAgain)
{
    struct Case {
        int scrollPercent;  // down
        int scrolledRight;  // pixels
    };
    const Case cases[] = {{0, 0}, {50, 0}, {100, 9}};
    for (int k = 0; k < 60; ++k)
        Change(k);
    const std::vector<AlarmEntry> calls = board.Entries();
    list.ShowRows(calls);
    ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), [](const AlarmEntry& e) { return e.acknowledged; }));
    window.resize(500, 300);
    list.setGeometry(0, 0, 500, 300);
    list.SetBlinking(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scrolled to " << c.scrollPercent << " %, " << c.scrolledRight << " px right");
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() * c.scrollPercent / 100);
        list.horizontalScrollBar()->setValue(c.scrolledRight);
        QCoreApplication::processEvents();
        QImage phases[2];
        for (int blink = 0; blink < 2; ++blink) {
            const bool was = list.BlinkShown();
            DrawnPlaces places(list.viewport());
            ASSERT_TRUE(WaitFor([&] { return list.BlinkShown() != was && !places.drawn.isEmpty(); },
                                4 * CCallList::BlinkMs));
            for (const QRect& place : places.drawn)
                ASSERT_LE(place.width(), 16) << "more than the icons drawn";
            phases[list.BlinkShown()] = Shown(list);
            EXPECT_TRUE(phases[list.BlinkShown()] == list.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        EXPECT_FALSE(phases[0] == phases[1]);
    }
}

}  // namespace
