// The broker's message in the window's status strip, with real widgets: absent
// while nothing is published, the reason while there is no connection, and a
// password file that others may read refused without its content ever shown.
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "Broker.h"
#include "WindowFixture.h"
#include "journal/Journal.h"
#include "journal/JournalPlace.h"
#include "journal/TempFolder.h"
#include "publisher/ForwardStore.h"
#include "ui/StatusStrip.h"
#include "station/StoredSettings.h"

namespace {

void StoreMqtt(const char* name, const QString& value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.setValue(QStringLiteral("Mqtt/") + QLatin1String(name), value);
    store.sync();
}

void ClearMqtt()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.remove(QStringLiteral("Mqtt"));
    store.sync();
}

class MqttWindowTest : public WindowTest {
protected:
    QString LineText() const { return window->findChild<CStatusStrip*>()->Message(QStringLiteral("mqtt")); }

    TempFolder folder;
};

TEST_F(MqttWindowTest, WithNoHostNothingIsPublishedAndTheWindowKeepsItsSize)
{
    OpenWindow();
    const QSize size = window->size();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    EXPECT_TRUE(LineText().isEmpty());
    EXPECT_TRUE(window->MqttStatus().isEmpty());
    EXPECT_EQ(window->size(), size);
}

TEST_F(MqttWindowTest, WithNoBrokerTheLineTellsWhyAndHowManyRecordsWait)
{
    StoreMqtt("Host", QStringLiteral("127.0.0.1"));
    StoreMqtt("Port", QString::number(FreePort()));  // nobody listens there
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return LineText().contains(QStringLiteral("нет связи с 127.0.0.1")); }))
        << LineText().toStdString();
    EXPECT_TRUE(WaitFor([&] { return LineText().contains(QStringLiteral("не отправлено записей")); }))
        << LineText().toStdString();
    EXPECT_EQ(window->MqttStatus(), LineText());
}

// A broker that takes the connection and never answers: the line stays at
// "connecting" while a burst of records comes, and its count still follows
// them to the last one. The journal is made before with nothing acknowledged, so
// every record in it waits.
TEST_F(MqttWindowTest, WhileTheBrokerGivesNoAnswerTheLineCountsEveryRecordThatWaits)
{
    const std::string path = DefaultJournalPath();
    {
        CJournal journal;
        ASSERT_NE(journal.Open(path, 0).opening, CJournal::Opening::Failed);
        CForwardStore store;
        ASSERT_TRUE(store.Open(path) && store.StoreAcked("p2b/window", 0));
    }
    TestBroker broker;
    ASSERT_TRUE(broker.Start(folder.path));
    ASSERT_TRUE(broker.Pause());
    StoreMqtt("Host", QStringLiteral("127.0.0.1"));
    StoreMqtt("Port", QString::number(broker.Port()));
    StoreMqtt("Prefix", QStringLiteral("p2b/window"));
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    CForwardStore journal;
    ASSERT_TRUE(journal.Open(path));
    constexpr int Burst = 8;
    const int64_t before = journal.LastId();
    for (uint16_t zone = 1; zone <= Burst; ++zone)  // each record a few ms after the one before
        root.QueueEvent(RootSerial, 1, zone, 0x80);
    const QString connecting = QStringLiteral("MQTT: подключение к 127.0.0.1:%1; не отправлено записей: ").arg(broker.Port());
    auto countsAll = [&] {
        const int64_t written = journal.LastId();
        return written >= before + Burst && LineText() == connecting + QString::number(written);
    };
    EXPECT_TRUE(WaitFor(countsAll)) << LineText().toStdString() << " of " << journal.LastId();
}

TEST_F(MqttWindowTest, APasswordFileOthersMayReadIsRefusedAndNeverShown)
{
    const std::string path = folder / "password";
    std::ofstream(path) << "s3cret-word\n";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    StoreMqtt("Host", QStringLiteral("127.0.0.1"));
    StoreMqtt("User", QStringLiteral("station"));
    StoreMqtt("PasswordFile", QString::fromStdString(path));
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return LineText().contains(QStringLiteral("доступен не только владельцу")); }))
        << LineText().toStdString();
    EXPECT_TRUE(LineText().contains(QString::fromStdString(path)));
    EXPECT_FALSE(LineText().contains(QStringLiteral("s3cret")));
    std::ifstream settings(SettingsPath());
    const std::string stored((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
}

// A broker whose access list denies the station's topic: the line says why, in the broker's words.
TEST_F(MqttWindowTest, ARefusingBrokerIsToldInItsOwnWords)
{
    std::ofstream(folder / "acl") << "topic read #\n";
    TestBroker broker;
    ASSERT_TRUE(broker.Start(folder.path, "acl_file " + (folder / "acl") + "\n"));
    StoreMqtt("Host", QStringLiteral("127.0.0.1"));
    StoreMqtt("Port", QString::number(broker.Port()));
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    EXPECT_TRUE(WaitFor([&] { return LineText().contains(QStringLiteral("; брокер отклоняет записи: не авторизован")); }))
        << LineText().toStdString();
}

// Every file the broker's settings name, as something that is no plain file:
// once a pipe held the window's thread in open() for ever. Each is refused
// naming its setting, and the panel is polled all the same.
TEST_F(MqttWindowTest, ANamedFileThatIsNoPlainFileIsRefusedNamingItsSetting)
{
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    std::filesystem::create_symlink(pipe, folder / "link-to-pipe");
    const std::string plain = folder / "plain";
    std::ofstream(plain) << "-----BEGIN CERTIFICATE-----\n";
    struct Kind {
        const char* what;
        std::string path;
    };
    const Kind kinds[] = {{"pipe", pipe}, {"folder", folder / "folder"}, {"device", "/dev/zero"},
                          {"link to a pipe", folder / "link-to-pipe"}};
    const char* settings[] = {"PasswordFile", "CaFile", "CertFile", "KeyFile"};
    for (const char* setting : settings) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(setting) + " as a " + kind.what);
            ClearMqtt();
            StoreMqtt("Host", QStringLiteral("127.0.0.1"));
            StoreMqtt("User", QStringLiteral("station"));
            for (const char* other : {"CaFile", "CertFile", "KeyFile"})
                StoreMqtt(other, QString::fromStdString(plain));
            StoreMqtt(setting, QString::fromStdString(kind.path));
            OpenWindow();
            // The password file's link is never followed: it counts as no file at all.
            const bool linkedPassword = std::string(setting) == "PasswordFile" && kind.what == std::string("link to a pipe");
            const QString expected = linkedPassword
                ? QStringLiteral("MQTT: не запущено (файл пароля %1 не прочитан)").arg(QString::fromStdString(kind.path))
                : QStringLiteral("MQTT: не запущено (%1: %2 не обычный файл)").arg(QLatin1String(setting), QString::fromStdString(kind.path));
            EXPECT_TRUE(WaitFor([&] { return LineText() == expected; })) << LineText().toStdString();
            if (kind.what == std::string("pipe")) {
                EXPECT_TRUE(WaitForTabs({RootSerial}));
            }
            window.reset();
        }
    }
}

}  // namespace
