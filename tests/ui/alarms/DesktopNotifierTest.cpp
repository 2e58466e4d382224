// Desktop notifications over a private session bus that the test starts, to a
// notification service of the test's own that records the calls.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <vector>

#include "WindowFixture.h"
#include "ui/alarms/DesktopNotifier.h"

namespace {

// Tests built on PrivateBus get a fresh dbus-daemon, and the calls cross it between two
// connections: the notifier sends on `station`, and the recorder answers on the one that
// OfferService makes. A test that wants answers calls OfferService before it notifies, then waits
// on the notifier's Delivered counter, because the replies come later through the event loop. With
// that counter reached, recorder.calls holds the arguments as the service got them.
const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");

struct Notification {
    QString app;
    QString summary;
    QString body;
    int urgency;
    int timeout;
};

// Qt matches a call to Notify by the interface in the class info and by the argument types, here
// susssasa{sv}i, so the unnamed parameters have to stay. Without the class info Qt would make up
// an interface name from the class's own, and the calls would find no such method.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<Notification> calls;

public Q_SLOTS:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int timeout)
    {
        // The urgency is a hint, not an argument of its own. The default -1 lies outside the
        // standard's 0 to 2, so a missing hint can't pass for low urgency.
        calls.push_back({app, summary, body, hints.value(QStringLiteral("urgency"), -1).toInt(), timeout});
        return static_cast<uint>(calls.size());
    }
};

// A bus of the test's own. Its only service file would start a program that
// leaves a mark, so a notification that starts a service shows.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkdir(QStringLiteral("services"));
        WriteFile(QStringLiteral("services/notifications.service"),
                  QStringLiteral("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/sh -c 'touch %1'\n")
                      .arg(MarkPath()));
        // The one arg() fills both %1. The socket and the only service folder lie in the temporary
        // folder, so services installed on the machine are unknown to this bus.
        WriteFile(QStringLiteral("bus.conf"),
                  QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                 "<auth>EXTERNAL</auth><servicedir>%1/services</servicedir>"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                      .arg(folder.path()));
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                      QStringLiteral("--config-file=") + folder.filePath(QStringLiteral("bus.conf"))});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return daemon.canReadLine(); })) << daemon.readAllStandardError().toStdString();
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        station = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, StationName()));
        ASSERT_TRUE(station->isConnected());
    }
    void TearDown() override
    {
        // The bus goes first, so the connections close on their own before they are let go.
        daemon.kill();
        daemon.waitForFinished();
        if (station) {
            EXPECT_TRUE(WaitFor([&] { return !station->isConnected(); }));
        }
        station.reset();
        QDBusConnection::disconnectFromBus(StationName());
        QDBusConnection::disconnectFromBus(ServiceConnectionName());
    }
    void OfferService()
    {
        QDBusConnection service = QDBusConnection::connectToBus(address, ServiceConnectionName());
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(ServiceName));
    }
    QString MarkPath() const { return folder.filePath(QStringLiteral("service-started")); }
    // Qt keeps connections by name for the whole process; with the daemon's address in the name, a
    // later test can't meet a connection to an earlier bus.
    QString StationName() const { return QStringLiteral("station-") + address; }
    QString ServiceConnectionName() const { return QStringLiteral("service-") + address; }
    void WriteFile(const QString& name, const QString& text)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QTemporaryDir folder;
    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> station;
    NotificationRecorder recorder;
};

TEST_F(PrivateBus, FireAlarmIsCriticalAndStaysFaultIsNormal)
{
    OfferService();
    CDesktopNotifier notifier(*station, nullptr);
    notifier.Notify(AlarmLevel::FireAlarm, QStringLiteral("ПОЖАР"), QStringLiteral("10300001 Луч 005: ТРЕВОГА"));
    notifier.Notify(AlarmLevel::Fault, QStringLiteral("НЕИСПРАВНОСТЬ"), QStringLiteral("10300000 режим: НЕТ СВЯЗИ"));
    ASSERT_TRUE(WaitFor([&] { return notifier.Delivered() == 2; }));
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].app, QStringLiteral("P2B_dazove3"));
    EXPECT_EQ(recorder.calls[0].summary, QStringLiteral("ПОЖАР"));
    EXPECT_EQ(recorder.calls[0].body, QStringLiteral("10300001 Луч 005: ТРЕВОГА"));
    // Urgency 2 is critical, and timeout 0 asks that the notification stay until it is dismissed;
    // the fault's 1 and -1 are normal urgency and the server's own time.
    EXPECT_EQ(recorder.calls[0].urgency, 2);
    EXPECT_EQ(recorder.calls[0].timeout, 0);
    EXPECT_EQ(recorder.calls[1].urgency, 1);
    EXPECT_EQ(recorder.calls[1].timeout, -1);
    EXPECT_EQ(notifier.Failed(), 0);
}

TEST_F(PrivateBus, TurnedOffOrNormalSendsNothing)
{
    OfferService();
    CDesktopNotifier notifier(*station, nullptr);
    notifier.Notify(AlarmLevel::Normal, QStringLiteral("норма"), QString());
    notifier.SetEnabled(false);
    notifier.Notify(AlarmLevel::FireAlarm, QStringLiteral("ПОЖАР"), QString());
    notifier.SetEnabled(true);
    notifier.Notify(AlarmLevel::Attention, QStringLiteral("ВНИМАНИЕ"), QString());
    // The Attention call is the fence: the bus keeps the order of a sender's messages, so an
    // earlier one sent by mistake would be recorded before it and calls.size() would be above 1.
    ASSERT_TRUE(WaitFor([&] { return notifier.Delivered() == 1; }));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].summary, QStringLiteral("ВНИМАНИЕ"));
    EXPECT_EQ(notifier.Sent(), 1);
}

// No service on the bus: the call fails and no service is started for it.
TEST_F(PrivateBus, AbsentServiceTakesNothingAndStartsNothing)
{
    CDesktopNotifier notifier(*station, nullptr);
    notifier.Notify(AlarmLevel::FireAlarm, QStringLiteral("ПОЖАР"), QString());
    ASSERT_TRUE(WaitFor([&] { return notifier.Failed() == 1; }));
    EXPECT_EQ(notifier.Delivered(), 0);
    // The shell in the service file makes the mark but does not take the name, so a call that
    // activated it could fail just the same; the mark tells the two apart.
    EXPECT_FALSE(QFile::exists(MarkPath()));
}

TEST(DesktopNotifier, NoBusSendsNothing)
{
    // No connection was made under this name, so the notifier gets a disconnected one.
    CDesktopNotifier notifier(QDBusConnection(QStringLiteral("no-such-bus")), nullptr);
    notifier.Notify(AlarmLevel::FireAlarm, QStringLiteral("ПОЖАР"), QString());
    EXPECT_EQ(notifier.Sent(), 0);
}

}  // namespace

#include "DesktopNotifierTest.moc"
