// The main window on the offscreen platform against virtual panels on
// pseudo-terminals: start-up, ports, the root search, tabs, commands, closing.
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "WindowFixture.h"
#include "journal/JournalCheckpoints.h"
#include "journal/JournalUpkeep.h"
#include "ui/views/GridCellRBtn.h"
#include "ui/WindowEvents.h"
#include "ui/views/GridCtrl.h"

namespace {

TEST_F(WindowTest, FirstStartListsPortsSelectsNoneAndOpensCom1)
{
    OpenWindow();
    auto* ports = Control<QComboBox>(1016);
    ASSERT_GE(ports->count(), 1);
    EXPECT_EQ(ports->currentIndex(), -1);
    const int com1 = ports->findText(QStringLiteral("COM1"));
    ASSERT_GE(com1, 0);
    EXPECT_EQ(ports->itemData(com1).toUInt(), 1u);
    EXPECT_EQ(ports->itemData(com1, Qt::ToolTipRole).toString().toStdString(), root.SlavePath());
    EXPECT_FALSE(Control<QCheckBox>(1018)->isChecked());
    ASSERT_TRUE(WaitForTabs({RootSerial}));  // the root on COM1 answered
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(Tabs()->tabText(0), QStringLiteral("10300000"));
    EXPECT_FALSE(Control<QPushButton>(1024)->isEnabled());
}

TEST_F(WindowTest, StoredPortIsSelected)
{
    VirtualPanel third(PortFolder(), 3);
    third.SetSerial(10300003);
    StoreValue("PortNumber", 3);
    OpenWindow();
    EXPECT_EQ(Control<QComboBox>(1016)->currentText(), QStringLiteral("COM3"));
    EXPECT_TRUE(WaitForTabs({10300003}));
}

// No list item shows 300; the port layer opens COM1 for it.
TEST_F(WindowTest, StoredPortNotListedIsOpenedAllTheSame)
{
    StoreValue("PortNumber", 300);
    OpenWindow();
    EXPECT_EQ(Control<QComboBox>(1016)->currentIndex(), -1);
    EXPECT_TRUE(WaitForTabs({RootSerial}));
}

TEST_F(WindowTest, ControlsAtStart)
{
    struct Row {
        int id;
        const char* text;
        bool shown;
    };
    const Row rows[] = {
        {1010, "Клик", true},           {1011, "Нажать", false},          {1012, "Отжать", false},
        {1013, "Сброс датчиков", true}, {1014, "Сброс реле", true},       {1015, "Сброс тревоги", true},
        {1007, "Лучи", true},           {1008, "Устр", true},             {1, "Выход", true},
        {1005, "Таб", false},           {1006, "Карт", false},            {1024, "Найти корневой", true},
        {1017, "Показывать только задействованные", false},
        {1018, "Записывать лог в файл", true},
    };
    root.SetSilent(true);
    OpenWindow();
    for (const Row& r : rows) {
        auto* button = Control<QAbstractButton>(r.id);
        ASSERT_NE(button, nullptr) << r.id;
        EXPECT_EQ(QString(button->text()).remove(u'&').toStdString(), r.text) << r.id;  // shown without the mnemonic's mark
        EXPECT_EQ(button->isVisible(), r.shown) << r.id;
    }
    for (int id : {1019, 1020, 1021, 1022, 1023, 1004})
        EXPECT_FALSE(Control<QWidget>(id)->isVisible()) << id;
    EXPECT_EQ(Control<QLineEdit>(1009)->text(), QStringLiteral("0"));
    EXPECT_TRUE(Control<QAbstractButton>(1008)->isChecked());
    EXPECT_FALSE(Control<QAbstractButton>(1007)->isChecked());
    EXPECT_TRUE(Control<QPushButton>(1)->isDefault());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Просмотр состояния Пелмар-2Б"));
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) {  // the list of calls is a window of its own
            EXPECT_TRUE(window->rect().contains(child->geometry())) << child->objectName().toStdString();
        }
    }
}

// The keyboard visits the shown tab stops in template order.
TEST_F(WindowTest, KeyboardOrder)
{
    root.SetSilent(true);
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());  // "Найти корневой" is a tab stop once the search found none
    const QStringList expected = {"1009", "1010", "1013", "1014", "1015", "1007", "1008", "1", "1016", "1018", "1024"};
    QStringList order;
    QWidget* w = Control<QWidget>(1009);
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && w->parent() == window.get())
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != Control<QWidget>(1009));
    EXPECT_EQ(order, expected);
}

// With a panel shown the grid is one stop: Tab enters it and the next Tab
// leaves it, the arrows move inside. Alt and a letter reach the controls.
TEST_F(WindowTest, GridIsOneTabStopAndButtonsHaveMnemonics)
{
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    auto* grid = Control<QTableView>(1004);
    ASSERT_TRUE(WaitFor([&] { return grid->isVisible() && grid->model()->rowCount() > 3; }));
    QApplication::setActiveWindow(window.get());
    Control<QWidget>(1)->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Control<QWidget>(1)->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(1016));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), grid);

    // Each shown button and labelled control has a key of its own; "Выход" none.
    QSet<QChar> keys;
    for (int id : {1010, 1013, 1014, 1015, 1007, 1008, 1024, 1018}) {
        const QString text = Control<QAbstractButton>(id)->text();
        ASSERT_EQ(text.count(u'&'), 1) << id;
        const QChar key = text.at(text.indexOf(u'&') + 1).toLower();
        EXPECT_FALSE(keys.contains(key)) << id;
        keys.insert(key);
    }
    EXPECT_FALSE(Control<QAbstractButton>(1)->text().contains(u'&'));
    // Alt+Л: "Лучи"; Alt+П: the port list, which its label names.
    QTest::sendKeyEvent(QTest::Click, window.get(), static_cast<Qt::Key>(0x041B), QStringLiteral("л"), Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return Control<QAbstractButton>(1007)->isChecked(); }));
    QTest::sendKeyEvent(QTest::Click, window.get(), static_cast<Qt::Key>(0x041F), QStringLiteral("п"), Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(1016));
}

TEST_F(WindowTest, EventListColumns)
{
    root.SetSilent(true);
    OpenWindow();
    auto* list = Control<QTableView>(1000);
    const QString message = Rows()->headerData(2, Qt::Horizontal).toString();
    EXPECT_EQ(Rows()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("время"));
    EXPECT_EQ(Rows()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("прибор"));
    EXPECT_EQ(message, QString(10, QChar(' ')) + QChar(0x43) + QStringLiteral("ообщение"));
    EXPECT_EQ(list->columnWidth(0), 100);
    EXPECT_EQ(list->columnWidth(1), 80);
    EXPECT_GT(list->columnWidth(2), 0);
    EXPECT_LE(100 + 80 + list->columnWidth(2), list->viewport()->width());
    EXPECT_FALSE(list->focusPolicy() & Qt::TabFocus);
}

TEST_F(WindowTest, SilentRootEnablesTheSearchWithoutAMessage)
{
    root.SetSilent(true);
    MessageBoxWatch watch;
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    EXPECT_TRUE(Control<QPushButton>(1024)->isEnabled());
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_TRUE(watch.seen.empty());
}

TEST_F(WindowTest, SearchWhileSilentTellsTheOperator)
{
    root.SetSilent(true);
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    auto* search = Control<QPushButton>(1024);
    bool enabledUnderBox = false;
    MessageBoxWatch watch([&] { enabledUnderBox = search->isEnabled(); });
    search->click();
    ASSERT_TRUE(WaitFor([&] { return !watch.seen.empty(); }));
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].text, QStringLiteral("Корневой прибор не обнаружен"));
    EXPECT_EQ(watch.seen[0].caption, QFileInfo(QCoreApplication::applicationFilePath()).baseName());
    EXPECT_EQ(watch.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(enabledUnderBox);
    EXPECT_TRUE(search->isEnabled());
}

TEST_F(WindowTest, SearchAfterTheRootAnswers)
{
    root.SetSilent(true);
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    root.SetSilent(false);
    MessageBoxWatch watch;
    auto* search = Control<QPushButton>(1024);
    ASSERT_TRUE(search->isEnabled());
    search->click();
    EXPECT_FALSE(search->isEnabled());
    EXPECT_TRUE(WaitForTabs({RootSerial}));
    EXPECT_TRUE(watch.seen.empty());
}

TEST_F(WindowTest, PickingAPortStoresItAndStartsAfresh)
{
    root.SetSerial(10300001);
    VirtualPanel second(PortFolder(), 2);
    second.SetSerial(10300002);
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({10300001}));
    ASSERT_TRUE(WaitForPolls(root));
    // A record the old port's poll thread has posted but the window not yet taken.
    root.QueueEvent(10300001, 3, 5, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    while (root.AcknowledgedEvents().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the window's events must wait
    ASSERT_FALSE(root.AcknowledgedEvents().empty());
    auto* ports = Control<QComboBox>(1016);
    const int com2 = ports->findText(QStringLiteral("COM2"));
    ASSERT_GE(com2, 0);
    ports->setCurrentIndex(com2);
    Q_EMIT ports->activated(com2);
    EXPECT_EQ(StoredValue("PortNumber").toInt(), 2);
    EXPECT_EQ(Rows()->rowCount(), 0);
    EXPECT_EQ(Tabs()->count(), 0);
    ASSERT_TRUE(WaitForTabs({10300002}));
    ASSERT_TRUE(WaitForPolls(second));
    ASSERT_GT(Rows()->rowCount(), 0);
    for (int row = 0; row < Rows()->rowCount(); ++row)
        EXPECT_EQ(RowText(row, 1), QStringLiteral("10300002")) << row;
}

// The grid shows the selected tab's panel: its cells carry that panel's serial.
uint32_t GridSerial(CGridCtrl* grid)
{
    auto* cell = dynamic_cast<CGridCellRBtn*>(grid->GetCell(1, 0));
    return grid->isHidden() || cell == nullptr ? 0 : cell->serial;
}

TEST_F(WindowTest, RemovingTabsKeepsTheGridOnTheSelectedPanel)
{
    constexpr uint32_t A = 10300001, B = 10300002, C = 10300003, D = 10300004;
    struct Row {
        std::vector<uint32_t> tabs;
        int selected;
        uint32_t removed;
        uint32_t expected;
    };
    const Row rows[] = {
        {{A, B, C}, 1, A, B},  // another panel's tab: the operator's choice stays
        {{A, B, C}, 0, C, A},
        {{A, B, C}, 1, B, C},  // the selected one: the tab now at its place
        {{A, B, C}, 2, C, B},  // the selected last one: the tab before it
        {{A}, 0, A, 0},
        {{A, B}, 1, D, B},  // no tab of that serial: nothing changes
    };
    root.SetSilent(true);
    OpenWindow();
    auto* grid = Control<CGridCtrl>(1004);
    for (const Row& r : rows) {
        const std::string name = "removing " + std::to_string(r.removed) + " with " + std::to_string(r.selected);
        for (uint32_t serial : TabSerials())
            window->OnCommand(IdPanelRemoved, serial);
        for (uint32_t serial : r.tabs)
            window->OnCommand(IdPanelAdded, serial);
        ASSERT_EQ(window->GetCurrentPanel(), r.tabs[0]) << name;  // the first tab is selected
        Tabs()->setCurrentIndex(r.selected);                       // as the operator's click does
        ASSERT_EQ(GridSerial(grid), r.tabs[r.selected]) << name;
        window->OnCommand(IdPanelRemoved, r.removed);
        EXPECT_EQ(window->GetCurrentPanel(), r.expected) << name;
        EXPECT_EQ(GridSerial(grid), r.expected) << name;
    }
}

TEST_F(WindowTest, OnlyNotificationIdsAreHandled)
{
    root.SetSilent(true);
    OpenWindow();
    for (uint32_t id = 100; id < 112; ++id)
        EXPECT_EQ(window->OnCommand(id, RootSerial + 1), id >= 103 && id <= 108) << id;
}

TEST_F(WindowTest, ViewButtonsLatch)
{
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    auto* zones = Control<QPushButton>(1007);
    auto* devices = Control<QPushButton>(1008);
    auto* grid = Control<CGridCtrl>(1004);
    struct Step {
        QPushButton* button;
        bool zonesPushed;
        int rows;  // header row and 256 zones, or header row and 255 devices
    };
    const Step steps[] = {{zones, true, 257}, {zones, true, 257}, {devices, false, 256}, {devices, false, 256}};
    for (const Step& s : steps) {
        s.button->click();
        EXPECT_EQ(zones->isChecked(), s.zonesPushed) << s.button->text().toStdString();
        EXPECT_EQ(devices->isChecked(), !s.zonesPushed) << s.button->text().toStdString();
        EXPECT_EQ(grid->GetRowCount(), s.rows) << s.button->text().toStdString();
    }
}

TEST_F(WindowTest, ResetButtonsSendTheirBits)
{
    const std::pair<int, const char*> rows[] = {{1013, "bits=1"}, {1014, "bits=2"}, {1015, "bits=4"}};
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    for (const auto& [id, bits] : rows) {
        root.ClearRequests();
        Control<QPushButton>(id)->click();
        EXPECT_TRUE(WaitFor([&] { return !RequestsNamed(root, "SendCommandBits").empty(); })) << id;
        EXPECT_EQ(RequestsNamed(root, "SendCommandBits"), std::vector<std::string>{std::string("SendCommandBits A=1 ") + bits})
            << id;
    }
}

TEST_F(WindowTest, ResetsBeforeThePassGoInOneFrame)
{
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    // Hold the poll thread in a status exchange while both buttons are pressed.
    std::atomic<bool> held{false}, release{false};
    root.SetRequestHook([&](const std::vector<uint8_t>& frame) {
        if (frame.size() != 3 || (frame[1] & 0xFE) != 0x22 || held.exchange(true))
            return;
        for (int i = 0; i < 200 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    root.ClearRequests();
    Control<QPushButton>(1013)->click();
    Control<QPushButton>(1014)->click();
    release = true;
    EXPECT_TRUE(WaitFor([&] { return !RequestsNamed(root, "SendCommandBits").empty(); }));
    EXPECT_EQ(RequestsNamed(root, "SendCommandBits"), std::vector<std::string>{"SendCommandBits A=1 bits=3"});
    root.SetRequestHook(nullptr);
}

TEST_F(WindowTest, KeypadClickTakesTheNumberBox)
{
    struct Row {
        const char* box;
        const char* message;  // none when nullptr
        const char* sent;     // the number the write carries, none when nullptr
    };
    const Row rows[] = {
        {"", "Введите целое число без знака.", nullptr},
        {"4294967296", "Введите целое число без знака.", nullptr},
        {"257", nullptr, nullptr},
        {"5", nullptr, "=5"},
        {"256", nullptr, "=256"},
    };
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    ASSERT_TRUE(WaitForPolls(root));
    auto* box = Control<QLineEdit>(1009);
    std::vector<std::string> expectedWrites;
    for (const Row& r : rows) {
        MessageBoxWatch watch;
        box->setText(QString::fromUtf8(r.box));
        Control<QPushButton>(1010)->click();
        ASSERT_EQ(watch.seen.size(), r.message ? 1u : 0u) << r.box;
        if (r.message) {
            EXPECT_EQ(watch.seen[0].text.toStdString(), r.message) << r.box;
        }
        if (r.sent) {
            expectedWrites.push_back(r.sent);
            EXPECT_TRUE(WaitFor([&] { return RequestsNamed(root, "SendWriteFrame").size() == expectedWrites.size(); }))
                << r.box;
            ASSERT_TRUE(WaitForPolls(root));  // the panel takes the next write only after a status pass
        }
    }
    const std::vector<std::string> writes = RequestsNamed(root, "SendWriteFrame");
    ASSERT_EQ(writes.size(), expectedWrites.size());
    for (size_t i = 0; i < writes.size(); ++i)
        EXPECT_TRUE(writes[i].ends_with(expectedWrites[i])) << writes[i];
}

TEST_F(WindowTest, KeypadWriteRefusedIsWarned)
{
    root.SetSilent(true);
    OpenWindow();  // no panel, no tab: nothing can take the write
    MessageBoxWatch watch;
    Control<QPushButton>(1010)->click();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].text, QStringLiteral("Состоние не установилось"));
    EXPECT_EQ(watch.seen[0].caption, QStringLiteral("Предупреждение"));
    EXPECT_EQ(watch.seen[0].icon, QMessageBox::Warning);
}

// "Выход" reads the number box and closes only once it holds a number; the
// close box closes without reading it.
TEST_F(WindowTest, ExitNeedsANumberTheCloseBoxDoesNot)
{
    root.SetSilent(true);
    OpenWindow();
    Control<QLineEdit>(1009)->clear();
    MessageBoxWatch watch;
    Control<QPushButton>(1)->click();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].text, QStringLiteral("Введите целое число без знака."));
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_EQ(watch.seen.size(), 1u);

    OpenWindow();
    Control<QLineEdit>(1009)->setText(QStringLiteral("12"));
    Control<QPushButton>(1)->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

// One key must not end the monitoring: Escape and Enter, wherever the focus
// stands but on a button, leave the window open and say nothing.
TEST_F(WindowTest, NoKeyClosesTheWindow)
{
    struct Row {
        const char* what;
        int focus;  // the control with the focus
        const char* number;
        Qt::Key key;
    };
    const Row rows[] = {
        {"Enter in the number box", 1009, "12", Qt::Key_Return},
        {"keypad Enter in the number box", 1009, "12", Qt::Key_Enter},
        {"Enter in an empty number box", 1009, "", Qt::Key_Return},
        {"Escape in the number box", 1009, "12", Qt::Key_Escape},
        {"Escape on the log box", 1018, "12", Qt::Key_Escape},
        {"Enter on the log box", 1018, "12", Qt::Key_Return},
    };
    root.SetSilent(true);
    OpenWindow();
    MessageBoxWatch watch;
    for (const Row& row : rows) {
        auto* box = Control<QLineEdit>(1009);
        box->setText(QString::fromUtf8(row.number));
        QWidget* focus = Control<QWidget>(row.focus);
        focus->setFocus();
        QTest::keyClick(focus, row.key);
        EXPECT_TRUE(window->isVisible()) << row.what;
        EXPECT_TRUE(watch.seen.empty()) << row.what;
    }
}

// The program's threads but the journal's own: its log folding, which lives
// for one folding whenever the journal's log has grown, and its upkeep, which
// lives while the journal is open (the window closes it after the poll).
size_t ThreadCount()
{
    size_t count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        const QByteArray comm = name.open(QIODevice::ReadOnly) ? name.readAll().trimmed() : QByteArray();
        if (comm != CJournalCheckpoints::ThreadName && comm != CJournalUpkeep::ThreadName)
            ++count;
    }
    return count;
}

// Every answer comes late, so the poll thread is always inside an exchange.
TEST_F(WindowTest, ClosingWhileThePollThreadIsBusy)
{
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    window.reset();
    const size_t before = ThreadCount();
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    root.SetDelayMs(400);
    root.FaultEvery(VirtualPanel::Fault::Late, 1);
    root.ClearRequests();
    ASSERT_TRUE(root.WaitForRequests(2, WaitMs));
    const auto start = std::chrono::steady_clock::now();
    window->reject();
    EXPECT_LE(RequestsSince(root, start), 1u);  // none after the exchange under way
    EXPECT_EQ(ThreadCount(), before);  // the poll thread ended with the closing, not later
    window.reset();
}

TEST_F(WindowTest, AboutBoxFromTheBackgroundMenu)
{
    root.SetSilent(true);
    OpenWindow();
    QStringList menuItems, aboutTexts;
    QString aboutTitle;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible() && menuItems.isEmpty()) {
                for (QAction* a : menu->actions())
                    menuItems << a->text();
                // Chosen from a timer of its own: the About box it opens runs while this one goes on.
                QTimer::singleShot(0, menu, [menu] {
                    menu->setActiveAction(menu->actions().front());
                    QTest::keyClick(menu, Qt::Key_Return);
                });
            }
            if (auto* about = qobject_cast<QDialog*>(w); about && about != window.get() && about->isVisible()) {
                aboutTitle = about->windowTitle();
                for (QLabel* label : about->findChildren<QLabel*>())
                    aboutTexts << label->text();
                about->findChild<QPushButton*>(QStringLiteral("1"))->click();
            }
        }
    });
    driver.start(10);
    const QPoint corner(2, 2);  // left of and above every control
    QContextMenuEvent event(QContextMenuEvent::Mouse, corner, window->mapToGlobal(corner));
    QApplication::sendEvent(window.get(), &event);
    EXPECT_TRUE(WaitFor([&] { return !aboutTitle.isEmpty(); }));
    EXPECT_EQ(menuItems, (QStringList{QStringLiteral("&О программе P2B_dazove3..."), QStringLiteral("Журнал событий..."),
                                      QStringLiteral("Тревоги и неисправности..."), QStringLiteral("&Настройки...")}));
    EXPECT_EQ(aboutTitle, QStringLiteral("About P2B_dazove3"));
    EXPECT_TRUE(aboutTexts.contains(QStringLiteral("P2B_dazove3 Version 1.0")));
}

}  // namespace
