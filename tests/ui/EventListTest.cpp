// Event rows and the notification bridge, from records the virtual panel
// reports to the window's poll thread.
#include <QElapsedTimer>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <malloc.h>

#include "PaintCounter.h"
#include "WindowFixture.h"
#include "ui/EventList.h"
#include "ui/WindowEvents.h"

namespace {

class EventRows : public WindowTest {
protected:
    void SetUp() override
    {
        OpenWindow();
        ASSERT_TRUE(WaitForTabs({RootSerial}));
        ASSERT_TRUE(WaitForPolls(root));
    }
    // Waits for count rows more than there were at `before`.
    bool WaitForRows(int before, int count)
    {
        return WaitFor([&] { return Rows()->rowCount() == before + count; });
    }
};

TEST_F(EventRows, TheSecondRecordStandsAboveTheFirst)
{
    const int before = Rows()->rowCount();
    root.QueueEvent(RootSerial, 3, 5, 1);
    root.QueueEvent(RootSerial, 3, 6, 1);
    ASSERT_TRUE(WaitForRows(before, 2));
    EXPECT_EQ(RowText(0, 2), QStringLiteral("Прибору предъявлен ключ 6"));
    EXPECT_EQ(RowText(1, 2), QStringLiteral("Прибору предъявлен ключ 5"));
    EXPECT_EQ(RowText(0, 1), QStringLiteral("10300000"));
    const QRegularExpression time(QStringLiteral("^\\d\\d\\.\\d\\d  \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(time.match(RowText(0, 0)).hasMatch()) << RowText(0, 0).toStdString();
}

TEST_F(EventRows, AFloodArrivesWholeAndNewestFirst)
{
    constexpr int Count = 200;
    const int before = Rows()->rowCount();
    for (int key = 1; key <= Count; ++key)
        root.QueueEvent(RootSerial, 3, static_cast<uint16_t>(key), 1);
    ASSERT_TRUE(WaitForRows(before, Count));
    for (int row = 0; row < Count; ++row)
        ASSERT_EQ(RowText(row, 2), QStringLiteral("Прибору предъявлен ключ %1").arg(Count - row)) << row;
}

TEST_F(EventRows, RecordWithoutTextGetsAnEmptyMessage)
{
    const int before = Rows()->rowCount();
    root.QueueEvent(RootSerial, 12, 0, 0);  // no record type 12 has a text
    ASSERT_TRUE(WaitForRows(before, 1));
    EXPECT_EQ(RowText(0, 1), QStringLiteral("10300000"));
    EXPECT_EQ(RowText(0, 2), QString());
}

// Notes every command as the window receives it, with the newest row then.
class CommandSpy : public QObject {
public:
    struct Seen {
        uint32_t first;
        uint32_t second;
        QString newestRow;
        int rows;                           // the list's rows then
        std::optional<ElementState> state;  // as the change left it
    };
    CommandSpy(QObject* window, QAbstractItemModel* rows) : rows(rows) { window->installEventFilter(this); }
    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == ChangesEventType) {
            const auto* c = static_cast<CChangesEvent*>(e);
            c->changes.ForEach([this, c](const PanelChange& change) {
                seen.push_back({change.command, c->serial, rows->index(0, 2).data().toString(), rows->rowCount(),
                                change.state});
            });
        }
        return false;
    }

private:
    QAbstractItemModel* rows;
};

TEST_F(EventRows, ZoneChangeReachesTheWindowAfterItsRow)
{
    CommandSpy spy(window.get(), Rows());
    root.QueueEvent(RootSerial, 1, 200, 0x81);
    ASSERT_TRUE(WaitFor([&] { return !spy.seen.empty(); }));
    ASSERT_EQ(spy.seen.size(), 1u);
    EXPECT_EQ(spy.seen[0].first, 104u + 200u * 65536u);
    EXPECT_EQ(spy.seen[0].second, RootSerial);
    EXPECT_TRUE(spy.seen[0].newestRow.startsWith(QStringLiteral("Луч(200) стал"))) << spy.seen[0].newestRow.toStdString();
}

// Records that change two zones back and forth in one burst: the window gets
// every state each record left, in order, each after its own row and before
// the next record's.
TEST_F(EventRows, EveryStateOfABurstReachesTheWindowInOrderBetweenTheRows)
{
    constexpr int Count = 40;
    const int32_t values[] = {0x81, 0x82, 0x83, 0x01};
    CommandSpy spy(window.get(), Rows());
    const int before = Rows()->rowCount();
    for (int i = 0; i < Count; ++i)
        root.QueueEvent(RootSerial, 1, static_cast<uint16_t>(3 + i % 2), static_cast<uint32_t>(values[i / 2 % 4]));
    ASSERT_TRUE(WaitForRows(before, Count));
    ASSERT_TRUE(WaitFor([&] { return spy.seen.size() >= static_cast<size_t>(Count); }));
    ASSERT_EQ(spy.seen.size(), static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        const CommandSpy::Seen& s = spy.seen[static_cast<size_t>(i)];
        const uint32_t zone = 3 + static_cast<uint32_t>(i % 2);
        EXPECT_EQ(s.first, 104u + zone * 65536u) << i;
        EXPECT_EQ(s.second, RootSerial) << i;
        EXPECT_EQ(s.rows, before + i + 1) << "record " << i << "'s change, handled with the list at other rows";
        ASSERT_TRUE(s.state.has_value()) << i;
        EXPECT_EQ(s.state->element, AlarmElement::Zone) << i;
        EXPECT_EQ(s.state->number, zone) << i;
        EXPECT_EQ(s.state->value, values[i / 2 % 4]) << i;
    }
    // Power on: one record marks the two zones unknown (the panel never reported the others), each
    // change with its own state, in order.
    spy.seen.clear();
    root.QueueEvent(RootSerial, 0, 0, 0);
    std::vector<uint32_t> unknownZones;
    ASSERT_TRUE(WaitFor([&] {
        unknownZones.clear();
        for (const CommandSpy::Seen& s : spy.seen)
            if (s.state && s.state->element == AlarmElement::Zone && s.state->value == ZoneUnknown)
                unknownZones.push_back(s.state->number);
        return unknownZones.size() >= 2;
    }));
    EXPECT_EQ(unknownZones, (std::vector<uint32_t>{3, 4}));
}

// The event list alone in a window, shown, fed the rows the window would hand it.
class EventListAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(600, 300);
        list.setGeometry(0, 0, 600, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }
    // A row that names k in its serial column.
    static EventRow Row(int k)
    {
        std::tm local{};
        local.tm_mday = 5;
        local.tm_mon = 2;
        return MakeEventRow(EventRecord{RootSerial + static_cast<uint32_t>(k), 3, 1, 1}, local);
    }
    QString Text(int row, int column) const { return list.model()->index(row, column).data().toString(); }

    QWidget window;
    CEventList list{&window};
};

// Rows at the line's pace, one each 10 ms: drawn one by one, that would be a
// drawing per row; the hidden row header takes them at the drawings, not a timer per row.
TEST_F(EventListAlone, AFloodIsDrawnAtMostOncePerPeriodAndItsLastRowsToo)
{
    constexpr int Count = 100;
    PaintCounter paints(list.viewport());
    EventCounter headerTimers(list.verticalHeader(), QEvent::Timer);
    int added = 0;
    int beforeLast = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (added == Count)
            return;
        beforeLast = paints.count;
        list.AddRow(Row(added++));
    });
    QElapsedTimer clock;
    clock.start();
    feed.start(10);
    ASSERT_TRUE(WaitFor([&] { return added == Count; }));
    const qint64 elapsed = clock.elapsed();
    EXPECT_LE(paints.count, elapsed / (CEventList::PaintPeriodMs - 5) + 2) << "in " << elapsed << " ms";
    EXPECT_TRUE(WaitFor([&] { return paints.count > beforeLast; }));
    EXPECT_EQ(list.model()->rowCount(), Count);
    EXPECT_EQ(Text(0, 1), QString::number(RootSerial + Count - 1));
    EXPECT_LE(headerTimers.count, paints.count + 1);
}

// What the list last put on the screen: its part of its window's backing store, as painted.
QImage Shown(CEventList& list)
{
    QWidget* window = list.window();
    const QRect area(list.mapTo(window, QPoint(0, 0)), list.size());
    return window->screen()->grabWindow(window->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
}

// After a burst at the line's pace, from the top, the middle or the bottom of
// the list, the screen holds what a list given the same rows, drawn once, at
// the same place shows: no row of the pause is left undrawn, none drawn in
// another's place.
TEST_F(EventListAlone, AfterABurstTheScreenShowsTheModelsRowsWhereverItIsScrolled)
{
    struct Case {
        int burst;
        int scrollPercent;  // of the scroll bar's range, before the burst
    };
    const Case cases[] = {{1, 0}, {7, 0}, {250, 0}, {60, 50}, {7, 100}, {250, 100}};
    int added = 0;
    for (int k = 0; k < 200; ++k)
        list.AddRow(Row(added++));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.burst << " rows, scrolled to " << c.scrollPercent << " %");
        ASSERT_TRUE(WaitFor([&] { return !list.Paused(); }));
        QScrollBar* bar = list.verticalScrollBar();
        bar->setValue(bar->maximum() * c.scrollPercent / 100);
        const int until = added + c.burst;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            if (added < until)
                list.AddRow(Row(added++));
        });
        feed.start(2);
        ASSERT_TRUE(WaitFor([&] { return added == until && !list.Paused(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(list.model()->rowCount(), added);

        QWidget otherWindow;
        otherWindow.resize(window.size());
        CEventList other{&otherWindow};
        other.setGeometry(list.geometry());
        for (int k = 0; k < added; ++k)
            other.AddRow(Row(k));
        otherWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&otherWindow));
        other.verticalScrollBar()->setValue(bar->value());
        const QModelIndex current = list.currentIndex();  // drawn with a focus frame
        other.selectionModel()->setCurrentIndex(other.model()->index(current.row(), current.column()),
                                                QItemSelectionModel::NoUpdate);
        ASSERT_TRUE(WaitFor([&] { return !other.Paused(); }));
        EXPECT_EQ(other.rowAt(0), list.rowAt(0));
        EXPECT_EQ(bar->maximum(), other.verticalScrollBar()->maximum()) << "a row the list cannot be scrolled to";
        EXPECT_TRUE(Shown(list) == other.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// The operator's click on a row's place and the way to the oldest row, taken
// while rows wait to be drawn, reach the rows the list holds.
TEST_F(EventListAlone, TheOperatorReachesEveryRowDuringAPause)
{
    for (int k = 0; k < 3; ++k)
        list.AddRow(Row(k));
    ASSERT_TRUE(WaitFor([&] { return !list.Paused(); }));
    list.AddRow(Row(3));
    list.AddRow(Row(4));
    ASSERT_TRUE(list.Paused());
    const int rowHeight = list.verticalHeader()->defaultSectionSize();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, 4 * rowHeight + rowHeight / 2));
    EXPECT_EQ(list.currentIndex().row(), 4) << "the oldest row's place, below those drawn";

    for (int k = 5; k < 200; ++k)
        list.AddRow(Row(k));
    ASSERT_TRUE(WaitFor([&] { return !list.Paused(); }));
    list.setCurrentIndex(list.model()->index(0, 0));
    list.AddRow(Row(200));
    list.AddRow(Row(201));
    ASSERT_TRUE(list.Paused());
    QTest::keyClick(&list, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return !list.Paused(); }));
    QCoreApplication::processEvents();
    const int last = list.model()->rowCount() - 1;
    EXPECT_EQ(list.currentIndex().row(), last);
    EXPECT_EQ(list.rowAt(list.viewport()->height() - 1), last);
}

// The cells, drawn from texts laid out once, look as the style's own item
// delegate draws them: alignment, texts cut to their column with an
// ellipsis, the chosen rows and the focus frame, wherever the list is
// scrolled and after its columns are narrowed or widened.
TEST_F(EventListAlone, CellsLookAsTheStylesOwnDrawingOfThem)
{
    struct Case {
        int messageWidth;
        int timeWidth;
        int scrolledTo;
    };
    const Case cases[] = {{440, 100, 0}, {130, 100, 0}, {130, 60, 20}, {440, 140, 35}};
    for (int k = 0; k < 60; ++k) {
        std::tm local{};
        local.tm_mday = 5;
        local.tm_mon = 2;
        local.tm_hour = k % 24;
        const auto n = static_cast<uint32_t>(k);
        list.AddRow(MakeEventRow(EventRecord{RootSerial + n, n % 4, n, n * 7 % 256}, local));
    }
    ASSERT_TRUE(WaitFor([&] { return !list.Paused(); }));
    list.setFocus();
    list.selectionModel()->setCurrentIndex(list.model()->index(23, 2),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list.selectionModel()->select(list.model()->index(25, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QAbstractItemDelegate* ours = list.itemDelegate();
    QStyledItemDelegate plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.messageWidth << " px, time " << c.timeWidth
                                        << " px, scrolled to " << c.scrolledTo);
        list.setColumnWidth(0, c.timeWidth);
        list.setColumnWidth(2, c.messageWidth);
        list.verticalScrollBar()->setValue(c.scrolledTo);
        QCoreApplication::processEvents();
        const QImage drawn = list.grab().toImage();
        list.setItemDelegate(&plain);
        const QImage styles = list.grab().toImage();
        list.setItemDelegate(ours);
        EXPECT_TRUE(drawn == styles);
    }
}

// Heap in use, small blocks and mapped ones alike.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST_F(EventListAlone, KeepsTheNewestRowsInFewBytesEach)
{
    constexpr int Max = CEventListModel::MaxRows;
    const size_t before = HeapInUse();
    for (int k = 0; k < Max; ++k)
        list.AddRow(Row(k));
    QCoreApplication::processEvents();
    const size_t grown = HeapInUse() - before;

    for (int k = Max; k < Max + 5; ++k)
        list.AddRow(Row(k));
    ASSERT_EQ(list.model()->rowCount(), Max);
    ASSERT_TRUE(WaitFor([&] { return !list.Paused(); }));
    EXPECT_EQ(list.verticalHeader()->count(), Max);
    EXPECT_EQ(Text(0, 1), QString::number(RootSerial + Max + 4));
    EXPECT_EQ(Text(Max - 1, 1), QString::number(RootSerial + 5));
    EXPECT_EQ(Text(Max - 1, 0), QStringLiteral("05.03  00:00:00"));
    EXPECT_EQ(Text(Max - 1, 2), QStringLiteral("Прибору предъявлен ключ 1"));

    if (grown == 0)
        GTEST_SKIP() << "the rows came from another allocator than glibc's (a sanitizer's): their size is not seen";
    EXPECT_LE(static_cast<double>(grown) / Max, 64.0);
}

}  // namespace
