// The conditions of the calls in the window against a virtual panel:
// disablements and tests listed and counted but silent, a zone not in use
// calling for nothing, and shelving on a clock the test drives, journaled
// with the user the station runs as.
#include <QComboBox>
#include <QDateTime>
#include <QTreeView>
#include <pwd.h>
#include <unistd.h>

#include "WindowFixture.h"
#include "journal/JournalReader.h"
#include "ui/alarms/AlarmSound.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"
#include "ui/PanelTabs.h"
#include "ui/StatusStrip.h"

namespace {

constexpr uint8_t ZoneRecord = 1;
constexpr uint8_t DeviceRecord = 2;
constexpr uint8_t BlockRecord = 9;  // value 0: blocked
constexpr uint8_t DeviceBlocked = 253;
constexpr uint8_t DeviceTest = 6;
constexpr uint8_t DeviceDusty = 4;
constexpr uint8_t DeviceFired = 1;
constexpr uint8_t DeviceNormal = 0;
constexpr uint8_t ZoneFault = 0x82;
constexpr int64_t Hour = 3600000;

class CallsTest : public WindowTest {
protected:
    CAnnunciator& Calls() const { return window->Annunciator(); }
    CPanelTabs* PanelTabs() const { return static_cast<CPanelTabs*>(Tabs()); }
    QTreeView* List() const { return Calls().ListWindow().List(); }
    void Open()
    {
        OpenWindow();
        ASSERT_TRUE(WaitForTabs({RootSerial}));
        ASSERT_TRUE(WaitForPolls(root));
    }
    // The test's clock, from now on.
    void DriveClock()
    {
        now = QDateTime::currentMSecsSinceEpoch();
        Calls().SetClock([this] { return now; });
    }
    std::vector<JournalAckEntry> JournalSince(int64_t sinceMs) const
    {
        CJournalReader reader;
        std::vector<JournalAckEntry> acks;
        JournalFilter filter;
        filter.sinceMs = sinceMs;
        EXPECT_TRUE(reader.Open(station->Journal().Path()) && reader.AcksSince(filter, 0, 100, acks));
        return acks;
    }
    int64_t now = 0;
};

// Blocked on purpose, or under test: listed, counted and on the tab, never sounding and never opening the list.
TEST_F(CallsTest, BlockedZoneBlockedDeviceAndATestAreListedButNeverSound)
{
    Open();
    root.QueueEvent(RootSerial, BlockRecord, 20, 0);
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceBlocked);
    root.QueueEvent(RootSerial, DeviceRecord, 9, DeviceTest);
    ASSERT_TRUE(WaitFor([&] { return List()->model()->rowCount() == 3; }));
    const AlarmCounts counts = Calls().Board().Counts();
    EXPECT_EQ(counts.byLevel[static_cast<size_t>(AlarmLevel::Disabled)], 2);
    EXPECT_EQ(counts.byLevel[static_cast<size_t>(AlarmLevel::Test)], 1);
    EXPECT_EQ(PanelTabs()->Level(RootSerial), AlarmLevel::Disabled);
    EXPECT_EQ(Calls().Board().SoundLevel(), AlarmLevel::Normal);
    EXPECT_EQ(Calls().Sound().Playing(), AlarmLevel::Normal);
    EXPECT_FALSE(Calls().ListWindow().isVisible()) << "no call opens the list";
    // A real fault beside them sounds, and opens it.
    root.QueueEvent(RootSerial, DeviceRecord, 11, DeviceDusty);
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Fault; }));
    EXPECT_TRUE(Calls().ListWindow().isVisible());
    EXPECT_EQ(PanelTabs()->Level(RootSerial), AlarmLevel::Fault);
}

// Alarm bit without the in-use bit: the panel does not use the zone.
TEST_F(CallsTest, AZoneNotInUseMakesNoCall)
{
    Open();
    root.QueueEvent(RootSerial, ZoneRecord, 5, 0x01);
    root.QueueEvent(RootSerial, ZoneRecord, 6, 0x81);  // the one that counts, after it
    ASSERT_TRUE(WaitFor([&] { return List()->model()->rowCount() == 1; }));
    EXPECT_EQ(Calls().Board().Find({RootSerial, AlarmElement::Zone, 5}), nullptr);
    EXPECT_NE(Calls().Board().Find({RootSerial, AlarmElement::Zone, 6}), nullptr);
}

TEST_F(CallsTest, AShelvedFaultIsSilentUntilItsTimeEndsAndIsJournaledWithWhoActed)
{
    Open();
    DriveClock();
    const int64_t since = QDateTime::currentMSecsSinceEpoch();
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceDusty);
    const AlarmKey device7{RootSerial, AlarmElement::Device, 7};
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Fault; }));
    ASSERT_TRUE(Calls().Shelve(device7, now + 8 * Hour, "ждём замены датчика"));
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));
    EXPECT_EQ(Calls().Board().Counts().shelved, 1);
    EXPECT_TRUE(WaitFor([&] { return Calls().ListWindow().ShelvedList()->model()->rowCount() == 1; })) << "listed apart";

    now += 8 * Hour - 1;
    Calls().ExpireShelved();
    EXPECT_TRUE(Calls().Board().Find(device7)->Shelved());
    now += 1;
    // The check of every second brings it back, sounding.
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Fault; }));
    EXPECT_FALSE(Calls().Board().Find(device7)->Shelved());

    const std::vector<JournalAckEntry> acks = JournalSince(since);
    ASSERT_EQ(acks.size(), 1u);
    const JournalAcknowledgement& a = acks[0].ack;
    EXPECT_EQ(a.kind, "shelve");
    EXPECT_EQ(a.serial, RootSerial);
    EXPECT_EQ(a.element, "device");
    EXPECT_EQ(a.number, 7u);
    EXPECT_EQ(a.level, LevelCode(AlarmLevel::Fault));
    EXPECT_EQ(a.comment, "ждём замены датчика");
    EXPECT_EQ(a.untilMs, now);
    EXPECT_EQ(a.user, getpwuid(geteuid())->pw_name);
}

TEST_F(CallsTest, AShelvedCallComesBackWhenItsElementChangesLevelAndAFireCannotBeShelved)
{
    Open();
    DriveClock();
    root.QueueEvent(RootSerial, ZoneRecord, 5, ZoneFault);
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceFired);
    const AlarmKey zone5{RootSerial, AlarmElement::Zone, 5};
    const AlarmKey device7{RootSerial, AlarmElement::Device, 7};
    ASSERT_TRUE(WaitFor([&] { return List()->model()->rowCount() == 2; }));
    EXPECT_FALSE(Calls().Shelve(device7, now + Hour, "")) << "a fire alarm";
    ASSERT_TRUE(Calls().Shelve(zone5, now + Hour, "ремонт"));
    Calls().Acknowledge(device7);
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceNormal);
    ASSERT_TRUE(WaitFor([&] { return List()->model()->rowCount() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));
    root.QueueEvent(RootSerial, ZoneRecord, 5, 0x81);  // the shelved zone now in alarm
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::FireAlarm; }));
    EXPECT_FALSE(Calls().Board().Find(zone5)->Shelved());
    EXPECT_TRUE(Calls().ListWindow().isVisible());
}

// Another port picked: the station no longer watches the old line, whose
// calls are over and leave once acknowledged; none is left standing for good.
TEST_F(CallsTest, AnotherPortPickedEndsTheOldLinesCalls)
{
    VirtualPanel second(PortFolder(), 2);
    second.SetSerial(10300002);
    Open();
    root.QueueEvent(RootSerial, ZoneRecord, 5, 0x81);
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->Level(RootSerial) == AlarmLevel::FireAlarm; }));
    auto* ports = Control<QComboBox>(1016);
    const int com2 = ports->findText(QStringLiteral("COM2"));
    ASSERT_GE(com2, 0);
    ports->setCurrentIndex(com2);
    Q_EMIT ports->activated(com2);
    ASSERT_TRUE(WaitForTabs({10300002}));
    ASSERT_TRUE(WaitFor([&] { return Calls().Board().SiteLevel() == AlarmLevel::Normal; }));
    EXPECT_EQ(Calls().Board().Find({RootSerial, AlarmElement::Mode, 0}), nullptr) << "no link-loss call of its own";
    Calls().AcknowledgeAll();
    EXPECT_TRUE(Calls().Board().Entries().empty());
}

}  // namespace
