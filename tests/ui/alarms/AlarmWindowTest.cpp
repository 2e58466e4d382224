// The list of calls as the operator works from it, in the real window against
// a virtual panel: its order and counts, what it shows of each call, its
// shortcuts and place, shelving, and the main window's way to it.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <cstdio>

#include "WindowFixture.h"
#include "ui/alarms/AlarmSound.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"
#include "ui/NumberBox.h"
#include "ui/StatusStrip.h"

namespace {

// These tests drive a real main window and its call list from records queued on a virtual panel. A
// queued record is polled in, changes the annunciator's board, and from there reaches the list's
// model, the counts and the sound. That path is asynchronous, so a test waits for a condition
// before it checks what depends on it. The fixture's helpers open the window, feed records and
// pick rows by the text of their element, so that tests need not know row numbers in advance.
constexpr uint8_t ZoneRecord = 1;
constexpr uint8_t DeviceRecord = 2;
constexpr uint8_t ZoneBlockRecord = 9;
constexpr uint8_t ZoneAlarm = 0x81;
constexpr uint8_t ZoneAttention = 0x84;
constexpr uint8_t DeviceNoLink = 3;
constexpr uint8_t DeviceTest = 6;
constexpr uint8_t DeviceBlocked = 253;

// One record as Feed hands it to QueueEvent. The meaning of value depends on type: 3 in a device
// record is DeviceNoLink, while the zone block record in Mixed carries 0.
struct Record {
    uint8_t type;
    uint16_t index;
    uint8_t value;
};

// The accessors all go through window, so they may be used only after OpenWindow, and not between
// window.reset() and the next opening.
class AlarmWindowTest : public WindowTest {
protected:
    CAnnunciator& Calls() const { return window->Annunciator(); }
    CAlarmWindow& ListWindow() const { return Calls().ListWindow(); }
    CCallList* List() const { return ListWindow().List(); }
    // Looks a child of the list window up by object name and type. The result is null when either
    // does not match, and callers dereference it at once, so renaming a widget breaks the tests
    // here.
    template <class T>
    T* Part(const char* name) const
    {
        return ListWindow().findChild<T*>(QString::fromUtf8(name));
    }
    // Reads column 2 from top to bottom, so comparing the result with an expected list checks the
    // order, the number of rows and their elements in one go.
    QStringList Elements() const
    {
        QStringList shown;
        for (int r = 0; r < List()->model()->rowCount(); ++r)
            shown << List()->model()->index(r, 2).data().toString();
        return shown;
    }
    // Gives -1 when the element is not in the list, for instance because it has been shelved.
    int RowOf(const QString& element) const { return static_cast<int>(Elements().indexOf(element)); }
    // Queues the records one by one, each after the last is in the list.
    void Feed(const std::vector<Record>& records)
    {
        for (const Record& r : records) {
            // The count taken before queueing is what shows that the record has arrived. Each
            // record must therefore raise a call that is new and unacknowledged; one that leaves
            // the count as it was would run into the timeout.
            const int before = Calls().Board().Counts().unacknowledged;
            root.QueueEvent(RootSerial, r.type, r.index, r.value);
            ASSERT_TRUE(WaitFor([&] { return Calls().Board().Counts().unacknowledged > before; }));
        }
    }
    void OpenWithCalls(const std::vector<Record>& records)
    {
        OpenWindow();
        // The panel's tab and its polls have to be there before records are queued, since polling
        // is what carries them to the board.
        ASSERT_TRUE(WaitForTabs({RootSerial}));
        ASSERT_TRUE(WaitForPolls(root));
        Feed(records);
        // The board may be ahead of the models, so wait until the rows of both lists add up to its
        // entries. Shelved calls stand in the other list, hence the sum. For Mixed that is 7.
        const int n = static_cast<int>(Calls().Board().Entries().size());
        ASSERT_TRUE(WaitFor([&] { return List()->model()->rowCount() + ListWindow().ShelvedList()->model()->rowCount() == n; }));
    }
    void Choose(const QString& element)
    {
        // Clearing first makes this choice replace the last one. A test that wants two rows chosen
        // adds the second by itself, without clearing.
        List()->clearSelection();
        List()->selectionModel()->select(List()->model()->index(RowOf(element), 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Shortcuts reach only the active window, so tests call this before sending keys. False means
    // the window did not become active in time.
    bool Activate(QWidget& w)
    {
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    }
};

// Stands in order of arrival, which is not the order of rank: the fire comes last here and must be
// first in the list. The two faults are kept apart by other records, so their order in the list
// has to come from sorting.
const std::vector<Record> Mixed = {
    {DeviceRecord, 7, DeviceNoLink},  // fault, oldest
    {DeviceRecord, 9, DeviceTest},
    {ZoneBlockRecord, 3, 0},          // zone 3 blocked
    {ZoneRecord, 4, ZoneAttention},
    {DeviceRecord, 8, DeviceNoLink},  // fault, newer
    {DeviceRecord, 11, DeviceBlocked},
    {ZoneRecord, 5, ZoneAlarm},
};

// By rank, then the unacknowledged first, then the oldest first.
TEST_F(AlarmWindowTest, ListStandsByRankThenUnacknowledgedThenAge)
{
    OpenWithCalls(Mixed);
    const QString dev7 = QStringLiteral("007"), dev8 = QStringLiteral("008");
    // Checked before the row is used, since a missing element would give row -1 below.
    ASSERT_GE(RowOf(dev7), 0) << Elements().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(List()->model()->index(RowOf(dev7), 3).data().toString(), QStringLiteral("нет связи с устройством"));
    // Zone 3 and device 11 are of one rank, both disabled, and zone 3 stands first because its
    // record came earlier. The same rule puts 007 before 008.
    const QStringList byRank = {QStringLiteral("Луч 005"), QStringLiteral("Луч 004"), dev7, dev8,
                                QStringLiteral("Луч 003"), QStringLiteral("011"), QStringLiteral("009")};
    EXPECT_EQ(Elements(), byRank);
    EXPECT_EQ(List()->model()->index(0, 0).data().toString(), QStringLiteral("ПОЖАР"));
    EXPECT_EQ(List()->model()->index(4, 0).data().toString(), QStringLiteral("ОТКЛЮЧЕНО"));
    EXPECT_EQ(List()->model()->index(6, 0).data().toString(), QStringLiteral("ТЕСТ"));

    // The older fault acknowledged goes below the newer one not yet acknowledged.
    Choose(dev7);
    Part<QPushButton>("acknowledge")->click();
    // Device 7 moves from row 2 to row 3 only. Rank still comes before acknowledgement, so it
    // stays above the disabled zone 3.
    const QStringList acked = {QStringLiteral("Луч 005"), QStringLiteral("Луч 004"), dev8, dev7,
                               QStringLiteral("Луч 003"), QStringLiteral("011"), QStringLiteral("009")};
    EXPECT_TRUE(WaitFor([&] { return Elements() == acked; })) << Elements().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(List()->selectionModel()->isRowSelected(RowOf(dev7))) << "the choice follows its row";
    // Unacknowledged rows are bold, the acknowledged not.
    EXPECT_TRUE(List()->model()->index(RowOf(dev8), 3).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(List()->model()->index(RowOf(dev7), 3).data(Qt::FontRole).value<QFont>().bold());
}

TEST_F(AlarmWindowTest, CountsStandInTheListsHeaderAndTheMainWindowsStrip)
{
    OpenWithCalls(Mixed);
    // The two disabled are zone 3 and device 11: a blocked zone and a blocked device are counted
    // together.
    const QString counts = QStringLiteral("Пожар 1 · Внимание 1 · Неисправность 2 · Отключено 2 · Тест 1");
    const CStatusStrip* strip = window->findChild<CStatusStrip*>();
    EXPECT_TRUE(WaitFor([&] { return ListWindow().CountsShown() == counts; })) << ListWindow().CountsShown().toStdString();
    EXPECT_TRUE(WaitFor([&] { return strip->Message(QStringLiteral("site")) == counts; }))
        << strip->Message(QStringLiteral("site")).toStdString();
    EXPECT_EQ(Part<QLabel>("site")->text(), QStringLiteral("Объект: ПОЖАР"));
}

// At the main window's least width, beside a long port text and another
// feature's message, the strip's counts are drawn whole, fire first: in
// full, or in their short words with the full ones as the tooltip; the
// other messages give way, cut with an ellipsis. Wider, the full words.
TEST_F(AlarmWindowTest, TheStripsCountsAreDrawnWholeAtTheLeastWidth)
{
    std::vector<Record> calls = Mixed;
    // Devices 20 to 31 add twelve faults to the two in Mixed, 14 in all. Shelving device 20 below
    // leaves 13 and one put off, as the expected text says.
    for (uint16_t device = 20; device < 32; ++device)
        calls.push_back({DeviceRecord, device, DeviceNoLink});
    OpenWithCalls(calls);
    ASSERT_TRUE(Calls().Shelve({RootSerial, AlarmElement::Device, 20}, Calls().Now() + 3600000, "ремонт"));
    auto* strip = window->findChild<CStatusStrip*>();
    strip->SetMessage(QStringLiteral("mqtt"),
                      QStringLiteral("MQTT: нет соединения с брокером mqtt.site-42.example.org:8883, повтор через 30 с"));
    const QString full = QStringLiteral("Пожар 1 · Внимание 1 · Неисправность 13 · Отключено 2 · Тест 1 · Отложено 1");
    ASSERT_TRUE(WaitFor([&] { return strip->Message(QStringLiteral("site")) == full; }))
        << strip->Message(QStringLiteral("site")).toStdString();
    const QString compact = QStringLiteral("Пож. 1 · Вним. 1 · Неиспр. 13 · Откл. 2 · Тест 1 · Отлож. 1");
    const auto* counts = strip->findChild<CStripLabel*>(QStringLiteral("site"));
    const auto* port = strip->findChild<CStripLabel*>(QStringLiteral("port"));
    const auto* mqtt = strip->findChild<CStripLabel*>(QStringLiteral("mqtt"));
    const auto* button = strip->findChild<QToolButton*>(QStringLiteral("openCalls"));
    ASSERT_TRUE(counts && port && mqtt && button);
    // Measures the text as drawn, not text(), because a label may draw a shorter form than the one
    // it holds.
    const auto fits = [](const CStripLabel* label) {
        return label->fontMetrics().horizontalAdvance(label->Drawn()) <= label->contentsRect().width();
    };
    // Pixels added to the window's least width.
    for (const int wider : {0, 150, 300, 700}) {
        SCOPED_TRACE(wider);
        window->resize(window->minimumSize() + QSize(wider, 0));
        ASSERT_TRUE(WaitFor([&] { return strip->width() > 0 && counts->isVisible(); }));
        // Layout requests are posted events. Delivering them now settles the geometry before
        // anything is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString drawn = counts->Drawn();
        EXPECT_TRUE(drawn == full || drawn == compact) << drawn.toStdString();
        if (drawn == compact) {  // the others, at their least, could not have given the full words room
            // Sums what the other labels hold beyond their least widths. If the counts lack 100 px
            // for the full words, the others together must have less than 100 px to give;
            // otherwise the short form was chosen too early.
            int spare = 0;
            for (const CStripLabel* other : strip->findChildren<CStripLabel*>())
                if (other != counts)
                    spare += other->width() - other->minimumSizeHint().width();
            EXPECT_LT(spare, counts->FullWidth() - counts->width());
        }
        EXPECT_TRUE(fits(counts)) << drawn.toStdString();
        EXPECT_TRUE(drawn.startsWith(QStringLiteral("Пож")));
        EXPECT_EQ(counts->toolTip(), drawn == full ? QString() : full);
        EXPECT_TRUE(strip->contentsRect().contains(counts->geometry())) << "inside the strip";
        // From left to right: port, counts, the other message, the button. Strict comparison also
        // rules out any overlap.
        EXPECT_LT(port->geometry().right(), counts->geometry().left());
        EXPECT_LT(counts->geometry().right(), mqtt->geometry().left());
        EXPECT_LT(mqtt->geometry().right(), button->geometry().left());
        for (const CStripLabel* other : {port, mqtt}) {
            EXPECT_TRUE(fits(other)) << other->Drawn().toStdString();
            EXPECT_TRUE(other->Drawn() == other->text() || other->Drawn().endsWith(QChar(0x2026)));
        }
        if (wider == 0)
            std::printf("least width %d: counts %d px of %d in full, drawn \"%s\"\n", window->width(), counts->width(),
                        counts->FullWidth(), drawn.toUtf8().constData());
    }
    // The geometry is still that of the last pass, 700 px above the least width.
    EXPECT_EQ(counts->Drawn(), full) << "in full where there is room";
}

// Every column as wide as its widest text as the list draws it, and its header.
TEST_F(AlarmWindowTest, ColumnsFitTheirContent)
{
    OpenWithCalls(Mixed);
    // Nothing in this test opens the list: it comes up by itself when calls arrive.
    ASSERT_TRUE(WaitFor([&] { return ListWindow().isVisible(); }));
    const QAbstractItemModel& rows = *List()->model();
    for (int c = 0; c < rows.columnCount(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(List()->columnWidth(c), List()->header()->sectionSizeHint(c));
        for (int r = 0; r < rows.rowCount(); ++r) {
            const QModelIndex cell = rows.index(r, c);
            const QString text = cell.data().toString();
            // An icon takes its own width plus 4 px beside the text; a cell without one adds
            // nothing.
            const int icon = cell.data(Qt::DecorationRole).value<QIcon>().isNull() ? 0 : List()->iconSize().width() + 4;
            // Measured in the cell's own font, because unacknowledged rows are bold and so wider
            // than plain ones.
            EXPECT_GT(List()->columnWidth(c),
                      QFontMetrics(cell.data(Qt::FontRole).value<QFont>()).horizontalAdvance(text) + icon)
                << text.toStdString();
        }
    }
}

TEST_F(AlarmWindowTest, ShortcutsAcknowledgeAndSilenceFromTheListAndTheMainWindow)
{
    OpenWithCalls({{DeviceRecord, 7, DeviceNoLink}, {ZoneRecord, 5, ZoneAlarm}});
    ASSERT_TRUE(Activate(ListWindow()));
    Choose(QStringLiteral("Луч 005"));
    Part<QLineEdit>("comment")->setText(QStringLiteral("проверено на месте"));
    // Ctrl+K acknowledges the chosen row only: device 7 must stay unacknowledged.
    QTest::keyClick(List(), Qt::Key_K, Qt::ControlModifier);
    const AlarmKey zone5{RootSerial, AlarmElement::Zone, 5};
    ASSERT_TRUE(WaitFor([&] { return Calls().Board().Find(zone5)->acknowledged; }));
    EXPECT_TRUE(Part<QLineEdit>("comment")->text().isEmpty()) << "the comment went with it";
    EXPECT_FALSE(Calls().Board().Find({RootSerial, AlarmElement::Device, 7})->acknowledged);
    // With the fire acknowledged, the fault of device 7 is the highest call left to sound.
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Fault; }));

    ASSERT_TRUE(Activate(*window));
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    // Silencing does not acknowledge. The sound stops while device 7 still waits.
    EXPECT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));

    ASSERT_TRUE(Activate(ListWindow()));
    // A new call after silencing starts the sound again, which gives the list's own Ctrl+M
    // something to silence.
    root.QueueEvent(RootSerial, DeviceRecord, 8, DeviceNoLink);
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Fault; }));
    QTest::keyClick(List(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));
    // With Shift the shortcut takes all calls, here devices 7 and 8, though neither was chosen.
    QTest::keyClick(List(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(WaitFor([&] { return Calls().Board().Counts().unacknowledged == 0; }));
}

// Closed, the list opens again from the main window: its strip's control, its shortcut.
TEST_F(AlarmWindowTest, MainWindowOpensTheListAtAnyTime)
{
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    // Without calls the list stays hidden until it is asked for.
    EXPECT_FALSE(ListWindow().isVisible());
    auto* control = window->findChild<QToolButton*>(QStringLiteral("openCalls"));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible());
    control->click();
    EXPECT_TRUE(ListWindow().isVisible());
    ListWindow().close();
    ASSERT_FALSE(ListWindow().isVisible());
    ASSERT_TRUE(Activate(*window));
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return ListWindow().isVisible(); }));
}

// Beside a main window at the screen's right edge, and larger than the screen.
TEST_F(AlarmWindowTest, ListStaysInsideTheScreensAvailableArea)
{
    OpenWindow();
    const QRect area = window->screen()->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1. With an area of 0 to 1919 and a
    // frame 800 wide, x is 1120 and the frame ends exactly at 1919.
    window->move(area.right() - window->frameGeometry().width() + 1, area.top());
    // The first size has no room to the right of the main window; the second exceeds the area both
    // ways, so moving alone cannot make it fit.
    for (const QSize size : {QSize(400, 200), QSize(area.width() + 300, area.height() + 200)}) {
        SCOPED_TRACE(size.width());
        // Closed first, so that the click opens the list anew and it is placed again for the new
        // size.
        ListWindow().close();
        ListWindow().resize(size);
        window->findChild<QToolButton*>(QStringLiteral("openCalls"))->click();
        ASSERT_TRUE(ListWindow().isVisible());
        EXPECT_TRUE(area.contains(ListWindow().frameGeometry()))
            << ListWindow().frameGeometry().x() << "," << ListWindow().frameGeometry().y() << " "
            << ListWindow().frameGeometry().width() << "x" << ListWindow().frameGeometry().height();
    }
}

TEST_F(AlarmWindowTest, FocusStartsOutsideTheNumberBox)
{
    OpenWindow();
    // QApplication::focusWidget() gives nothing unless a window of the application is active.
    ASSERT_TRUE(Activate(*window));
    EXPECT_NE(QApplication::focusWidget(), Control<CNumberBox>(1009));
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(1000)) << "the event list";
}

// A fault is put off with its reason and listed apart; a fire is not.
TEST_F(AlarmWindowTest, ShelvingTakesAFaultWithItsReasonAndRefusesAFire)
{
    OpenWithCalls({{DeviceRecord, 7, DeviceNoLink}, {ZoneRecord, 5, ZoneAlarm}});
    auto* shelve = Part<QPushButton>("shelve");
    // Filled in before the refusals are checked, so the disabled button cannot be put down to a
    // missing reason.
    Part<QLineEdit>("reason")->setText(QStringLiteral("ремонт шлейфа"));
    Choose(QStringLiteral("Луч 005"));
    EXPECT_FALSE(shelve->isEnabled());
    // Added to the choice without clearing: one fire among the chosen rows is enough to refuse
    // them all.
    List()->selectionModel()->select(List()->model()->index(RowOf(QStringLiteral("007")), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);  // fire and fault
    EXPECT_FALSE(shelve->isEnabled());

    Choose(QStringLiteral("007"));
    ASSERT_TRUE(shelve->isEnabled());
    Part<QComboBox>("shelveFor")->setCurrentIndex(1);  // 8 h
    shelve->click();
    CCallList* shelved = ListWindow().ShelvedList();
    ASSERT_TRUE(WaitFor([&] { return shelved->model()->rowCount() == 1; }));
    EXPECT_EQ(Elements(), QStringList{QStringLiteral("Луч 005")});
    EXPECT_EQ(shelved->model()->index(0, 2).data().toString(), QStringLiteral("007"));
    EXPECT_EQ(shelved->model()->index(0, 6).data().toString(), QStringLiteral("ремонт шлейфа"));
    const int64_t until = Calls().Board().Find({RootSerial, AlarmElement::Device, 7})->shelvedUntilMs;
    // Eight hours are 28,800,000 ms. The minute of tolerance covers the time that passes between
    // the click and this check.
    EXPECT_NEAR(static_cast<double>(until - Calls().Now()), 8 * 3600e3, 60e3);
    // The shelved fault has left the fault count and is counted only as put off.
    EXPECT_EQ(ListWindow().CountsShown(), QStringLiteral("Пожар 1 · Отложено 1"));
}

// Unacknowledged icons blink unless the setting says no; the rows stay bold either way.
TEST_F(AlarmWindowTest, BlinkingFollowsItsSetting)
{
    for (const bool blink : {true, false}) {
        SCOPED_TRACE(blink);
        {
            // Written before the window opens, so that the window starts with it. The inner scope
            // ends the QSettings object, whose destructor writes the value to the file.
            QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
            file.setValue(QStringLiteral("Annunciation/Blinking"), blink ? 1 : 0);
        }
        OpenWithCalls({{DeviceRecord, 7, DeviceNoLink}});
        bool hidden = false;
        // The result is left unused because a timeout is the expected end when blinking is off.
        // Four blink periods give a blinking icon ample time to be seen hidden.
        WaitFor([&] { return hidden = !List()->BlinkShown(); }, 4 * CCallList::BlinkMs);
        EXPECT_EQ(hidden, blink);
        EXPECT_TRUE(List()->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
        // Destroys the window so that the next pass opens a new one under the other setting.
        window.reset();
    }
}

}  // namespace
