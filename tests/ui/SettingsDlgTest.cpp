// The settings dialog against the settings file: it writes what an operator
// would write by hand, which the station's own readers then take; it shows
// such a file; it refuses a wrong value, writing nothing.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "WindowFixture.h"
#include "station/StationJournal.h"
#include "station/StationPublisher.h"
#include "ui/SettingsDlg.h"
#include "ui/alarms/AnnunciationSettings.h"
#include "ui/alarms/Annunciator.h"
#include "ui/alarms/DesktopNotifier.h"

namespace {

// Every key of the file and its value as text.
std::map<QString, QString> FileKeys(const QString& path)
{
    QSettings file(path, QSettings::IniFormat);
    std::map<QString, QString> keys;
    for (const QString& key : file.allKeys())
        keys[key] = file.value(key).toString();
    return keys;
}

void SetField(CSettingsDlg& dialog, const char* key, const QVariant& value)
{
    QWidget* field = dialog.findChild<QWidget*>(QString::fromUtf8(key));
    ASSERT_NE(field, nullptr) << key;
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(value.toString());
    else if (auto* box = qobject_cast<QSpinBox*>(field))
        box->setValue(value.toInt());
    else
        qobject_cast<QCheckBox*>(field)->setChecked(value.toBool());
}

class SettingsDlgTest : public ::testing::Test {
protected:
    FreshConfig fresh;
    const QString path = QString::fromStdString(SettingsPath());
    // The same values as an operator writes them by hand.
    const char* handWritten =
        "[Annunciation]\nVolume=40\nBlinking=0\n\n"
        "[Journal]\nKeepDays=365\nDurable=1\n\n"
        "[Mqtt]\nHost=broker.example\nPort=8883\nCaFile=/etc/ssl/ca.pem\nUser=station\n"
        "PasswordFile=/home/op/.mqtt-pass\nStationId=site-7\nPrefix=fire/site-7\n\n"
        "[Settings]\nPortNumber=3\n";
};

TEST_F(SettingsDlgTest, WritesTheKeysAHandWrittenFileHolds)
{
    StoreValue("PortNumber", 3);  // the window's own stays as it is
    struct Row {
        const char* key;
        QVariant value;
    };
    const Row rows[] = {
        {"Annunciation/Volume", 40},     {"Annunciation/Blinking", false}, {"Journal/KeepDays", 365},
        {"Journal/Durable", true},       {"Mqtt/Host", "broker.example"},  {"Mqtt/Port", 8883},
        {"Mqtt/CaFile", "/etc/ssl/ca.pem"}, {"Mqtt/User", " station "},    {"Mqtt/PasswordFile", "/home/op/.mqtt-pass"},
        {"Mqtt/StationId", "site-7"},    {"Mqtt/Prefix", "fire/site-7"},
    };
    CSettingsDlg dialog(nullptr);
    QSignalSpy journalChanged(&dialog, &CSettingsDlg::JournalChanged), brokerChanged(&dialog, &CSettingsDlg::BrokerChanged);
    for (const Row& r : rows)
        SetField(dialog, r.key, r.value);
    ASSERT_TRUE(dialog.Save());
    EXPECT_EQ(journalChanged.count(), 1);
    EXPECT_EQ(brokerChanged.count(), 1);
    const std::map<QString, QString> written = FileKeys(path);

    const QString expectedPath = path + QStringLiteral(".hand");
    QFile hand(expectedPath);
    ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
    hand.write(handWritten);
    hand.close();
    EXPECT_EQ(written, FileKeys(expectedPath));

    // What the station reads of it.
    const StationMqttSettings mqtt = ReadMqttSettings();
    EXPECT_EQ(mqtt.config.host, "broker.example");
    EXPECT_EQ(mqtt.config.port, 8883);
    EXPECT_EQ(mqtt.config.user, "station");
    EXPECT_EQ(mqtt.passwordFile, "/home/op/.mqtt-pass");
    EXPECT_EQ(mqtt.config.prefix, "fire/site-7");
    const JournalSettings journal = ReadJournalSettings();
    EXPECT_EQ(journal.retention.keepMs, 365LL * 24 * 3600 * 1000);
    EXPECT_TRUE(journal.durable);
    EXPECT_EQ(ReadAnnunciationSettings().volume, 40);

    // Back at their defaults, the keys are left out again.
    SetField(dialog, "Annunciation/Volume", 100);
    SetField(dialog, "Journal/KeepDays", 1826);
    SetField(dialog, "Mqtt/Host", "");
    ASSERT_TRUE(dialog.Save());
    const std::map<QString, QString> after = FileKeys(path);
    for (const char* gone : {"Annunciation/Volume", "Journal/KeepDays", "Mqtt/Host"})
        EXPECT_EQ(after.count(QString::fromUtf8(gone)), 0u) << gone;
    EXPECT_EQ(after.at(QStringLiteral("Settings/PortNumber")), QStringLiteral("3"));
    QFile::remove(expectedPath);
}

TEST_F(SettingsDlgTest, ShowsAHandWrittenFileAndSavesItUnchanged)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(handWritten);
    file.write("[Journal]\nMaxMegabytes=many\n");  // not a number: shown as its default
    file.close();
    const std::map<QString, QString> before = FileKeys(path);
    CSettingsDlg dialog(nullptr);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("Mqtt/Host"))->text(), QStringLiteral("broker.example"));
    EXPECT_EQ(dialog.findChild<QSpinBox*>(QStringLiteral("Journal/KeepDays"))->value(), 365);
    EXPECT_EQ(dialog.findChild<QSpinBox*>(QStringLiteral("Journal/MaxMegabytes"))->value(), 0);
    EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("Annunciation/Sound"))->isChecked());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("Annunciation/Blinking"))->isChecked());
    QSignalSpy journalChanged(&dialog, &CSettingsDlg::JournalChanged), brokerChanged(&dialog, &CSettingsDlg::BrokerChanged);
    ASSERT_TRUE(dialog.Save());
    EXPECT_EQ(journalChanged.count(), 1);  // the journal's size limit went from the wrong value to none
    EXPECT_EQ(brokerChanged.count(), 0);
    std::map<QString, QString> expected = before;
    expected.erase(QStringLiteral("Journal/MaxMegabytes"));  // the wrong value gives way to the default
    EXPECT_EQ(FileKeys(path), expected);
}

TEST_F(SettingsDlgTest, RefusesAWrongValueBesideItsFieldAndWritesNothing)
{
    struct Case {
        const char* key;
        const char* value;
        QString problem;  // the station's own words for it
    };
    const Case cases[] = {
        {"Mqtt/Host", "broker example", QStringLiteral("в имени брокера не может быть пробелов")},
        {"Mqtt/Prefix", "fire/#", TopicPartProblem(TopicPart::Prefix, "fire/#")},
        {"Mqtt/Prefix", "$SYS/fire", TopicPartProblem(TopicPart::Prefix, "$SYS/fire")},
        {"Mqtt/StationId", "site+7", TopicPartProblem(TopicPart::StationId, "site+7")},
        {"Mqtt/StationId", "site/7", TopicPartProblem(TopicPart::StationId, "site/7")},
    };
    for (const Case& c : cases) {
        CSettingsDlg dialog(nullptr);
        SetField(dialog, "Journal/KeepDays", 30);
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QString::fromUtf8(c.key)), QString::fromUtf8(c.value));
        EXPECT_EQ(dialog.Problem(QString::fromUtf8(c.key)), c.problem) << c.value << ": shown as it is typed";
        EXPECT_FALSE(dialog.Save()) << c.key;
        ASSERT_FALSE(c.problem.isEmpty()) << c.value;
        EXPECT_EQ(dialog.Problem(QString::fromUtf8(c.key)), c.problem);
        EXPECT_TRUE(FileKeys(path).empty()) << c.key;
        SetField(dialog, c.key, "");
        EXPECT_TRUE(dialog.Save()) << c.key;
        EXPECT_EQ(dialog.Problem(QString::fromUtf8(c.key)), QString());
        QFile::remove(path);
    }
}

// A pipe that holds whoever opens it for reading four seconds, then lets
// every reader go: the window, had it opened the pipe, would stand still that long.
class HeldPipe {
public:
    explicit HeldPipe(const std::string& path) : path(path)
    {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        holder = std::thread([this] {
            std::unique_lock<std::mutex> g(lock);
            letGo.wait_for(g, std::chrono::seconds(4), [this] { return done; });
            const int fd = open(this->path.c_str(), O_RDWR);  // a writer: every reader held is let go
            letGo.wait(g, [this] { return done; });
            if (fd >= 0)
                close(fd);
        });
    }
    ~HeldPipe()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            done = true;
        }
        letGo.notify_all();
        holder.join();
    }

private:
    const std::string path;
    std::mutex lock;
    std::condition_variable letGo;
    bool done = false;
    std::thread holder;
};

// Each file named is looked at off the window's thread: a pipe leaves the
// window answering, and each field says what is wrong in the station's words.
TEST_F(SettingsDlgTest, ChecksTheFilesNamedWithoutHoldingUpTheWindow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    const std::string pipe = dir + "/pipe", plain = dir + "/ca.pem", open = dir + "/pass-open", own = dir + "/pass";
    HeldPipe held(pipe);
    for (const auto& [file, mode] : {std::pair{plain, 0644}, {open, 0644}, {own, 0600}}) {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret\n");
        f.close();
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
    }
    std::string password;
    struct Case {
        const char* key;
        std::string path;
        QString problem;  // the station's words; empty: none
        bool refused;
    };
    const Case cases[] = {
        {"Mqtt/CaFile", plain, QString(), false},
        {"Mqtt/CertFile", dir + "/none.pem", NamedFileProblem("CertFile", dir + "/none.pem"), true},
        {"Mqtt/KeyFile", pipe, NamedFileProblem("KeyFile", pipe), true},
        {"Mqtt/PasswordFile", open, PasswordFileProblem(open, password), true},
    };
    CSettingsDlg dialog(nullptr);
    dialog.show();
    // How long the window's events stood still at most.
    QElapsedTimer sinceTick;
    qint64 longestStill = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestStill = std::max(longestStill, sinceTick.restart()); });
    sinceTick.start();
    tick.start(20);
    SetField(dialog, "Mqtt/CaFile", QString::fromStdString(pipe));  // then another: only the last one counts
    for (const Case& c : cases)
        SetField(dialog, c.key, QString::fromStdString(c.path));
    ASSERT_TRUE(WaitFor([&] { return !dialog.Checking(); }));
    for (const Case& c : cases) {
        EXPECT_EQ(c.problem.isEmpty(), !c.refused) << c.key;
        EXPECT_EQ(dialog.Problem(QString::fromUtf8(c.key)), c.problem) << c.key;
    }
    EXPECT_TRUE(dialog.Problem(QStringLiteral("Mqtt/KeyFile")).contains(QStringLiteral("не обычный файл")));
    EXPECT_LT(longestStill, 2000);
    // A fit password file and an emptied field clear their notes.
    SetField(dialog, "Mqtt/PasswordFile", QString::fromStdString(own));
    SetField(dialog, "Mqtt/KeyFile", QString());
    ASSERT_TRUE(WaitFor([&] { return !dialog.Checking(); }));
    EXPECT_EQ(dialog.Problem(QStringLiteral("Mqtt/PasswordFile")), QString());
    EXPECT_EQ(dialog.Problem(QStringLiteral("Mqtt/KeyFile")), QString());
    EXPECT_TRUE(dialog.Save());  // a file's note does not keep the settings from being saved
}

// From the window: the calls' settings take effect at once, the start with the session is written.
TEST_F(SettingsDlgTest, FromTheWindowTheCallsChangeAtOnce)
{
    VirtualPanel root{PortFolder(), 1};
    root.SetSilent(true);
    CStation station;
    CP2B_dazove3Dlg window(station);
    window.show();
    CSettingsDlg* dialog = window.OpenSettings();
    ASSERT_NE(dialog, nullptr);
    SetField(*dialog, "Annunciation/Notifications", false);
    SetField(*dialog, "Annunciation/Blinking", false);
    SetField(*dialog, "autostart", true);
    dialog->accept();
    EXPECT_FALSE(window.Annunciator().Notifier().Enabled());
    EXPECT_FALSE(window.findChild<QCheckBox*>(QStringLiteral("blinkOn"))->isChecked());  // as the calls read it
    EXPECT_TRUE(QFile::exists(QString::fromStdString(SettingsPath()).section(u'/', 0, -3) +
                              QStringLiteral("/autostart/org.ostel.P2B_dazove3.desktop")));
    EXPECT_FALSE(window.findChild<QCheckBox*>(QStringLiteral("notificationsOn"))->isChecked());
    SetField(*window.OpenSettings(), "autostart", false);
    window.OpenSettings()->accept();
}

}  // namespace
