// The window keeps the line going and says why it is down: the port list
// ignores a stray wheel and a second pick of the port in use, a root that
// starts late is found without the operator, and the status strip tells the
// port's state.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <cerrno>

#include "WindowFixture.h"
#include "comm/CommPort.h"
#include "comm/PortFolder.h"
#include "ui/PortState.h"
#include "ui/StatusStrip.h"

namespace {

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class WindowSafety : public WindowTest {
protected:
    QComboBox* Ports() const { return Control<QComboBox>(1016); }
    QString Strip() const { return window->findChild<CStatusStrip*>()->PortText(); }
    QString On(uint32_t number, const std::string& device, const char* condition) const
    {
        return QStringLiteral("COM%1 (%2): ").arg(number).arg(QString::fromStdString(device)) + Text(condition);
    }
    void Wheel(QWidget* widget)
    {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    }
};

TEST_F(WindowSafety, WheelTurnsNoPortWithoutFocus)
{
    VirtualPanel second(PortFolder(), 2);
    second.SetSerial(10300002);
    StoreValue("PortNumber", 1);
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    ASSERT_TRUE(WaitForPolls(root));
    const int rows = Rows()->rowCount();
    ASSERT_GT(rows, 0);
    Control<QWidget>(1009)->setFocus();
    Wheel(Ports());
    EXPECT_EQ(Ports()->currentText(), QStringLiteral("COM1"));
    EXPECT_FALSE(Ports()->hasFocus());
    EXPECT_EQ(StoredValue("PortNumber").toInt(), 1);
    EXPECT_EQ(Rows()->rowCount(), rows);
    EXPECT_EQ(TabSerials(), std::vector<uint32_t>{RootSerial});

    Ports()->setFocus();  // the operator's own turn of the wheel
    Wheel(Ports());
    EXPECT_EQ(Ports()->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(StoredValue("PortNumber").toInt(), 2);
    EXPECT_TRUE(WaitForTabs({10300002}));
}

// Picking the port that is in use again keeps the polling and the event list.
TEST_F(WindowSafety, PickingThePortInUseChangesNothing)
{
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "COM1 stored" : "COM1 opened for want of a stored port");
        FreshConfig fresh;
        VirtualPanel panel(PortFolder(), 1);
        if (stored)
            StoreValue("PortNumber", 1);
        OpenWindow();
        ASSERT_TRUE(WaitForTabs({RootSerial}));
        ASSERT_TRUE(WaitForPolls(panel));
        const int rows = Rows()->rowCount();
        ASSERT_GT(rows, 0);
        panel.ClearRequests();
        const int com1 = Ports()->findText(QStringLiteral("COM1"));
        ASSERT_GE(com1, 0);
        Ports()->setCurrentIndex(com1);
        Q_EMIT Ports()->activated(com1);
        EXPECT_EQ(StoredValue("PortNumber").toInt(), 1);
        EXPECT_EQ(Rows()->rowCount(), rows);
        EXPECT_EQ(TabSerials(), std::vector<uint32_t>{RootSerial});
        ASSERT_TRUE(WaitForPolls(panel));
        EXPECT_TRUE(RequestsNamed(panel, "QueryRootSerial").empty()) << "the root was sought afresh";
        window.reset();
    }
}

// A root that starts after the station: searched for again and again by the
// poll thread, while the window's thread is held and takes no event at all;
// found without the operator; no message at any try.
TEST_F(WindowSafety, SilentRootIsSoughtAgainByItself)
{
    root.SetSilent(true);
    MessageBoxWatch watch;
    OpenWindow();
    ASSERT_TRUE(WaitForSearchEnd());
    EXPECT_EQ(Strip(), On(1, root.SlavePath(), "корневой прибор не отвечает"));
    window->SetRootSearchInterval(100);
    root.ClearRequests();
    ASSERT_TRUE(root.WaitForRequests(8, WaitMs)) << "no search while the window's thread was held";
    EXPECT_GE(RequestsNamed(root, "QueryRootSerial").size(), 2u);
    root.SetSilent(false);
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    EXPECT_TRUE(WaitFor([&] { return !Control<QPushButton>(1024)->isEnabled(); }));
    EXPECT_TRUE(WaitFor([&] { return Strip() == On(1, root.SlavePath(), "связь с корневым прибором 10300000"); }))
        << Strip().toStdString();
    EXPECT_TRUE(watch.seen.empty());
}

// What the strip and the port list's tooltip say of ports the window opens.
TEST_F(WindowSafety, StripTellsWhyTheLineIsDown)
{
    // Held by another program: the lock is its.
    auto holder = std::make_unique<CCommPort>();
    ASSERT_TRUE(holder->Configure(1, 9600, 0));
    OpenWindow();
    EXPECT_EQ(Strip(), On(1, root.SlavePath(), "порт занят другой программой"));
    EXPECT_EQ(Ports()->toolTip(), Strip());
    window.reset();
    holder.reset();

    StoreValue("PortNumber", 7);
    OpenWindow();
    EXPECT_EQ(Strip(), Text("COM7: нет такого порта"));
    EXPECT_EQ(Ports()->toolTip(), Strip());
    window.reset();

    // Unplugged while polled, and plugged in again.
    StoreValue("PortNumber", 1);
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    EXPECT_EQ(Strip(), On(1, root.SlavePath(), "связь с корневым прибором 10300000"));
    EXPECT_EQ(Ports()->toolTip(), Strip());
    root.Unplug();
    // The entry now leads where the vanished device was named (for an adapter,
    // its /dev/serial/by-id name); the strip names that.
    const std::string device = ComPortTarget(1);
    EXPECT_NE(device, root.SlavePath());
    EXPECT_TRUE(WaitFor([&] { return Strip() == On(1, device, "устройство отключено"); })) << Strip().toStdString();
    EXPECT_EQ(Ports()->toolTip(), Strip());
    ASSERT_TRUE(root.Replug());
    EXPECT_TRUE(WaitFor([&] { return Strip() == On(1, root.SlavePath(), "связь с корневым прибором 10300000"); }))
        << Strip().toStdString();
}

TEST(PortStateText, EachCondition)
{
    struct Row {
        PortState state;
        const char* text;
    };
    const Row rows[] = {
        {{1, "/dev/ttyUSB0", 0, 10300000}, "COM1 (/dev/ttyUSB0): связь с корневым прибором 10300000"},
        {{1, "/dev/ttyUSB0", 0, 0}, "COM1 (/dev/ttyUSB0): корневой прибор не отвечает"},
        {{2, "/dev/ttyUSB1", ENOENT, 0}, "COM2 (/dev/ttyUSB1): устройство отключено"},
        {{2, "/dev/ttyS1", ENXIO, 0}, "COM2 (/dev/ttyS1): устройство отключено"},
        {{3, "/dev/ttyS0", EWOULDBLOCK, 0}, "COM3 (/dev/ttyS0): порт занят другой программой"},
        {{3, "/dev/ttyS0", EBUSY, 0}, "COM3 (/dev/ttyS0): порт занят другой программой"},
        {{4, "/dev/ttyACM0", EACCES, 0},
         "COM4 (/dev/ttyACM0): нет прав на порт: включите пользователя в группу dialout"},
        {{5, "", ENOENT, 0}, "COM5: нет такого порта"},
        {{6, "/dev/null", ENOTTY, 0}, "COM6 (/dev/null): порт не открывается (ошибка 25)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PortStateText(row.state).toStdString(), row.text);
}

TEST(StatusStrip, MessagesOfOtherFeaturesStandBesideThePort)
{
    QWidget window;
    CStatusStrip strip(&window);
    strip.ShowPort(QStringLiteral("COM1: a"));
    strip.SetMessage(QStringLiteral("journal"), QStringLiteral("j"));
    strip.SetMessage(QStringLiteral("sound"), QStringLiteral("s"));
    strip.SetMessage(QStringLiteral("journal"), QStringLiteral("j2"));
    EXPECT_EQ(strip.PortText(), QStringLiteral("COM1: a"));
    EXPECT_EQ(strip.Message(QStringLiteral("journal")), QStringLiteral("j2"));
    EXPECT_EQ(strip.Message(QStringLiteral("sound")), QStringLiteral("s"));
    strip.SetMessage(QStringLiteral("journal"), QString());
    EXPECT_EQ(strip.Message(QStringLiteral("journal")), QString());
    EXPECT_EQ(strip.findChildren<QLabel*>().size(), 2);  // the port's and the sound's
}

}  // namespace
