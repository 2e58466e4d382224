// The calls on the operator in the window against a virtual panel: the tabs'
// levels, the list of calls and its acknowledgements, the sound's level.
#include <QComboBox>
#include <QDateTime>
#include <QMediaDevices>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>
#include <chrono>
#include <pwd.h>
#include <thread>
#include <unistd.h>

#include "WindowFixture.h"
#include "journal/JournalReader.h"
#include "ui/alarms/AlarmLook.h"
#include "ui/alarms/AlarmSound.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"
#include "ui/PanelTabs.h"
#include "ui/StatusStrip.h"
#include "ui/views/ColoredStatic.h"

namespace {

constexpr uint32_t SlaveSerial = 10300001;
constexpr uint8_t ZoneRecord = 1;
constexpr uint8_t DeviceRecord = 2;
constexpr uint8_t HasSlaveRecord = 8;
constexpr uint8_t PanelRecord = 0;
constexpr uint8_t EnteringConfiguration = 9;
constexpr uint8_t ZoneAlarm = 0x81;
constexpr uint8_t ZoneNormal = 0x80;
constexpr uint8_t DeviceFired = 1;
constexpr uint8_t DeviceNoLink = 3;
constexpr uint8_t DeviceNormal = 0;

// The name of the user this test runs as, from the password database.
std::string RunningUser()
{
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : std::getenv("USER");
}

class AnnunciatorTest : public WindowTest {
protected:
    CAnnunciator& Calls() const { return window->Annunciator(); }
    CPanelTabs* PanelTabs() const { return static_cast<CPanelTabs*>(Tabs()); }
    QTreeView* List() const { return Calls().ListWindow().List(); }
    QPushButton* Button(const char* name) const
    {
        return Calls().ListWindow().findChild<QPushButton*>(QString::fromUtf8(name));
    }
    int TabOf(uint32_t serial) const
    {
        for (int i = 0; i < Tabs()->count(); ++i)
            if (Tabs()->tabData(i).toUInt() == serial)
                return i;
        return -1;
    }
    void Choose(int row) const
    {
        List()->selectionModel()->select(List()->model()->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QString Cell(int row, int column) const { return List()->model()->index(row, column).data().toString(); }
    bool WaitForRows(int n)
    {
        return WaitFor([&] { return List()->model()->rowCount() == n; });
    }
    void OpenWithSlave()
    {
        OpenWindow();
        ASSERT_TRUE(WaitForTabs({RootSerial}));
        root.QueueEvent(RootSerial, HasSlaveRecord, SlaveSerial & 0xFFFF, SlaveSerial >> 16);
        root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneNormal);
        ASSERT_TRUE(WaitForTabs({RootSerial, SlaveSerial}));
    }
};

TEST_F(AnnunciatorTest, SlaveInAlarmShowsOnItsOwnTabAndInTheListUntilAcknowledgedAndNormal)
{
    OpenWithSlave();
    EXPECT_FALSE(Calls().ListWindow().isVisible());
    root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneAlarm);
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->Level(SlaveSerial) == AlarmLevel::FireAlarm; }));
    EXPECT_EQ(PanelTabs()->Level(RootSerial), AlarmLevel::Normal);
    EXPECT_FALSE(Tabs()->tabIcon(TabOf(SlaveSerial)).isNull());
    EXPECT_TRUE(Tabs()->tabIcon(TabOf(RootSerial)).isNull());
    EXPECT_EQ(Tabs()->tabText(TabOf(SlaveSerial)), QStringLiteral("10300001"));  // the label stays

    ASSERT_TRUE(WaitForRows(1));
    EXPECT_TRUE(Calls().ListWindow().isVisible());  // opened by itself
    EXPECT_EQ(Cell(0, 1), QStringLiteral("10300001"));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("Луч 005"));
    EXPECT_EQ(Cell(0, 3), QStringLiteral("ТРЕВОГА"));
    EXPECT_FALSE(Cell(0, 4).isEmpty());
    EXPECT_TRUE(Cell(0, 5).isEmpty());
    EXPECT_EQ(Calls().Sound().Playing(), AlarmLevel::FireAlarm);
    EXPECT_EQ(window->findChild<CStatusStrip*>()->Message(QStringLiteral("site")), QStringLiteral("Пожар 1"));

    Button("acknowledgeAll")->click();
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));
    ASSERT_EQ(List()->model()->rowCount(), 1);  // still in alarm: it stays listed
    EXPECT_EQ(Cell(0, 5), QStringLiteral("да"));
    EXPECT_EQ(PanelTabs()->Level(SlaveSerial), AlarmLevel::FireAlarm);

    root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneNormal);
    ASSERT_TRUE(WaitForRows(0));
    EXPECT_EQ(PanelTabs()->Level(SlaveSerial), AlarmLevel::Normal);
    EXPECT_TRUE(Tabs()->tabIcon(TabOf(SlaveSerial)).isNull());
}

TEST_F(AnnunciatorTest, OneByOneAcknowledgesOnlyTheChosenAndSilencedSoundsAgainOnReturn)
{
    OpenWithSlave();
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceNoLink);
    root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneAlarm);
    ASSERT_TRUE(WaitForRows(2));
    EXPECT_EQ(PanelTabs()->Level(RootSerial), AlarmLevel::Fault);
    EXPECT_EQ(Cell(1, 3), QStringLiteral("нет связи с устройством"));  // below the fire
    EXPECT_EQ(Calls().Sound().Playing(), AlarmLevel::FireAlarm);

    Choose(0);  // the fire alarm
    Button("acknowledge")->click();
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Fault; }));
    EXPECT_EQ(Cell(0, 5), QStringLiteral("да"));
    EXPECT_TRUE(Cell(1, 5).isEmpty());

    Button("silence")->click();
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));
    EXPECT_EQ(List()->model()->rowCount(), 2);  // silencing acknowledges nothing
    EXPECT_TRUE(Cell(1, 5).isEmpty());

    // The device comes back and is lost again: a new call after the silence.
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceNormal);
    const AlarmKey device7{RootSerial, AlarmElement::Device, 7};
    ASSERT_TRUE(WaitFor([&] { return Calls().Board().Find(device7)->level == AlarmLevel::Normal; }));
    EXPECT_EQ(Calls().Sound().Playing(), AlarmLevel::Normal);
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceNoLink);
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Fault; }));
    EXPECT_EQ(List()->model()->rowCount(), 2);
}

// Each acknowledgement reaches the journal as the list showed the alarm; one
// already acknowledged is not kept again by "acknowledge all".
TEST_F(AnnunciatorTest, AcknowledgementsReachTheJournalWithTheAlarmAsShown)
{
    OpenWithSlave();
    // The device fired and then lost its link: the list shows the worst, and the text now.
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceFired);
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceNoLink);
    root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneAlarm);
    ASSERT_TRUE(WaitForRows(2));
    ASSERT_TRUE(WaitFor([&] { return Cell(0, 3) == QStringLiteral("нет связи с устройством"); }));
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    Choose(1);  // the fire alarm
    Button("acknowledge")->click();
    ASSERT_TRUE(WaitFor([&] { return Cell(1, 5) == QStringLiteral("да"); }));
    Button("acknowledgeAll")->click();
    // Acknowledged, the device's row shows its fault now, below the fire.
    ASSERT_TRUE(WaitFor([&] { return Cell(0, 5) == QStringLiteral("да") && Cell(1, 5) == QStringLiteral("да"); }));
    Calls().Silence("иду на объект");
    const int64_t after = QDateTime::currentMSecsSinceEpoch();

    CJournalReader reader;
    ASSERT_TRUE(reader.Open(station->Journal().Path()));
    std::vector<JournalRunEntry> runs;
    ASSERT_TRUE(reader.Runs(runs));
    ASSERT_FALSE(runs.empty());
    JournalFilter thisTest;
    thisTest.sinceMs = before;  // an earlier test's in this process are older
    std::vector<JournalAckEntry> acks;
    ASSERT_TRUE(reader.AcksSince(thisTest, 0, 100, acks));
    ASSERT_EQ(acks.size(), 3u);
    const JournalAcknowledgement& zone = acks[0].ack;
    EXPECT_EQ(zone.serial, SlaveSerial);
    EXPECT_EQ(zone.element, "zone");
    EXPECT_EQ(zone.number, 5u);
    EXPECT_EQ(zone.level, LevelCode(AlarmLevel::FireAlarm));
    EXPECT_EQ(zone.text, "ТРЕВОГА");
    EXPECT_EQ(zone.kind, "ack");
    EXPECT_EQ(zone.user, RunningUser());
    EXPECT_EQ(zone.comment, "");
    EXPECT_LE(zone.utcMs, after);
    EXPECT_EQ(zone.offsetS, QDateTime::fromMSecsSinceEpoch(zone.utcMs).offsetFromUtc());
    const JournalAcknowledgement& device = acks[1].ack;
    EXPECT_EQ(device.serial, RootSerial);
    EXPECT_EQ(device.element, "device");
    EXPECT_EQ(device.number, 7u);
    EXPECT_EQ(device.level, LevelCode(AlarmLevel::FireAlarm)) << "the level its row showed";
    EXPECT_EQ(QString::fromStdString(device.text), Cell(1, 3));
    EXPECT_EQ(device.user, RunningUser());
    const JournalAcknowledgement& silence = acks[2].ack;
    EXPECT_EQ(silence.kind, "silence");
    EXPECT_EQ(silence.user, RunningUser());
    EXPECT_EQ(silence.comment, "иду на объект");
    EXPECT_EQ(acks[0].run, runs.back().id);
    EXPECT_EQ(acks[1].run, runs.back().id);
}

TEST_F(AnnunciatorTest, LostRootIsAFaultOnItsTab)
{
    OpenWithSlave();
    ASSERT_TRUE(WaitForPolls(root));
    root.SetSilent(true);
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->Level(RootSerial) == AlarmLevel::Fault; }));
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("режим"));
    EXPECT_EQ(Cell(0, 3), QStringLiteral("НЕТ СВЯЗИ"));
    root.SetSilent(false);
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->Level(RootSerial) == AlarmLevel::Normal; }));
    EXPECT_EQ(List()->model()->rowCount(), 1);  // back, but not yet acknowledged
    Button("acknowledgeAll")->click();
    EXPECT_TRUE(WaitForRows(0));
}

// The window takes the states as the records left them, not as they are when
// it gets round to them: a return to normal and back while it was busy is a new call.
TEST_F(AnnunciatorTest, BackAndForthWhileTheWindowIsBusyIsANewCall)
{
    OpenWithSlave();
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceNoLink);
    ASSERT_TRUE(WaitForRows(1));
    Button("silence")->click();
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));
    const size_t before = root.AcknowledgedEvents().size();
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceNormal);
    root.QueueEvent(RootSerial, DeviceRecord, 7, DeviceNoLink);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    while (root.AcknowledgedEvents().size() < before + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the window's events must wait
    ASSERT_EQ(root.AcknowledgedEvents().size(), before + 2);
    EXPECT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Fault; }));
}

// The root's link lost removes the slave from the tree: nothing said its fire
// was over, so the call stands as last known, and the slave's link lost is a
// call of its own; back and in alarm still, it is the same call, now current.
TEST_F(AnnunciatorTest, SlaveGoneWithTheRootsLinkKeepsItsCallsUntilItReportsAgain)
{
    OpenWithSlave();
    root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneAlarm);
    ASSERT_TRUE(WaitForRows(1));
    Button("silence")->click();
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));
    root.QueueEvent(SlaveSerial, PanelRecord, 0, EnteringConfiguration);
    ASSERT_TRUE(WaitForRows(2));
    EXPECT_EQ(Cell(1, 0), QStringLiteral("НЕИСПРАВНОСТЬ"));
    ASSERT_TRUE(WaitForPolls(root));
    root.SetSilent(true);
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->IsLost(SlaveSerial); }));
    ASSERT_TRUE(WaitForRows(3));
    const AlarmKey zone5{SlaveSerial, AlarmElement::Zone, 5};
    EXPECT_EQ(Cell(0, 0), QStringLiteral("ПОЖАР (нет связи)"));
    EXPECT_FALSE(Calls().Board().Find(zone5)->current);
    EXPECT_EQ(Cell(1, 0), QStringLiteral("НЕИСПРАВНОСТЬ"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("10300001"));
    EXPECT_EQ(Cell(1, 3), QStringLiteral("НЕТ СВЯЗИ"));
    EXPECT_EQ(Cell(2, 3), QStringLiteral("НЕТ СВЯЗИ"));
    EXPECT_EQ(Calls().Board().SiteLevel(), AlarmLevel::FireAlarm);
    root.SetSilent(false);
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->Level(RootSerial) == AlarmLevel::Normal; }));
    Button("silence")->click();
    ASSERT_TRUE(WaitFor([&] { return Calls().Sound().Playing() == AlarmLevel::Normal; }));
    root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneAlarm);
    ASSERT_TRUE(WaitForTabs({RootSerial, SlaveSerial}));
    ASSERT_TRUE(WaitFor([&] { return Calls().Board().Find(zone5)->current; }));
    EXPECT_EQ(Calls().Board().Find({SlaveSerial, AlarmElement::Mode, 0})->level, AlarmLevel::Normal);
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->Level(SlaveSerial) == AlarmLevel::FireAlarm; }));
    EXPECT_FALSE(Tabs()->tabIcon(TabOf(SlaveSerial)).isNull());
    EXPECT_EQ(Calls().Sound().Playing(), AlarmLevel::Normal) << "no new call: the fire went on";
}

// A slave gone with the root's link keeps its tab while its calls stand:
// their level, marked "нет связи", the grid showing only its lost link; back
// and reporting, the tab is as before; another port ends its calls and its
// tab. A slave with nothing standing goes with its tab, as before.
struct SlaveLoss {
    const char* name;
    std::vector<uint8_t> zone5;  // the slave's zone 5, in turn, before the line is cut
    AlarmLevel kept;             // the kept tab's level; Normal: the tab goes
    enum { Back, OtherPort } then;
};

void PrintTo(const SlaveLoss& c, std::ostream* out)
{
    *out << c.name;
}

class SlaveLossTest : public AnnunciatorTest, public ::testing::WithParamInterface<SlaveLoss> {
protected:
    bool BannerSays(const QString& text) const
    {
        const auto* banner = Control<CColoredStatic>(1023);
        return !banner->isHidden() && banner->text() == text;
    }
};

const SlaveLoss SlaveLosses[] = {
    {"InFireBack", {ZoneAlarm}, AlarmLevel::FireAlarm, SlaveLoss::Back},
    {"InFireOtherPort", {ZoneAlarm}, AlarmLevel::FireAlarm, SlaveLoss::OtherPort},
    {"ClearedNotAcknowledged", {ZoneAlarm, ZoneNormal}, AlarmLevel::Fault, SlaveLoss::Back},
    {"NothingStanding", {}, AlarmLevel::Normal, SlaveLoss::Back},
};

INSTANTIATE_TEST_SUITE_P(Slaves, SlaveLossTest, ::testing::ValuesIn(SlaveLosses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SlaveLossTest, ASlaveGoneSilentKeepsItsTabWhileItsCallsStand)
{
    const SlaveLoss& c = GetParam();
    VirtualPanel second(PortFolder(), 2);
    second.SetSerial(10300002);
    OpenWithSlave();
    Tabs()->setCurrentIndex(TabOf(SlaveSerial));  // the operator looks at the slave
    for (uint8_t state : c.zone5) {
        root.QueueEvent(SlaveSerial, ZoneRecord, 5, state);
        const AlarmKey zone5{SlaveSerial, AlarmElement::Zone, 5};
        ASSERT_TRUE(WaitFor([&] {
            const AlarmEntry* e = Calls().Board().Find(zone5);
            return e != nullptr && e->level == ZoneLevel(state);
        }));
    }
    ASSERT_TRUE(WaitForPolls(root));
    root.SetSilent(true);
    if (c.kept == AlarmLevel::Normal) {
        EXPECT_TRUE(WaitForTabs({RootSerial}));
        EXPECT_EQ(Calls().Board().Find({SlaveSerial, AlarmElement::Mode, 0}), nullptr);
        return;
    }
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->IsLost(SlaveSerial); }));
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->Level(RootSerial) == AlarmLevel::Fault; }));
    EXPECT_EQ(TabSerials(), (std::vector<uint32_t>{RootSerial, SlaveSerial}));
    EXPECT_EQ(PanelTabs()->CurrentPanel(), SlaveSerial);
    EXPECT_TRUE(WaitFor([&] { return PanelTabs()->Level(SlaveSerial) == c.kept; }));
    EXPECT_FALSE(Tabs()->tabIcon(TabOf(SlaveSerial)).isNull());
    EXPECT_EQ(Tabs()->tabText(TabOf(SlaveSerial)), QStringLiteral("10300001 (нет связи)"));
    EXPECT_EQ(Tabs()->tabToolTip(TabOf(SlaveSerial)), LevelWord(c.kept) + QStringLiteral(" (нет связи)"));
    EXPECT_GE(Tabs()->tabRect(TabOf(SlaveSerial)).width(),
              Tabs()->fontMetrics().horizontalAdvance(Tabs()->tabText(TabOf(SlaveSerial))));
    EXPECT_TRUE(BannerSays(QStringLiteral("НЕТ СВЯЗИ")));
    if (c.then == SlaveLoss::OtherPort) {
        auto* ports = Control<QComboBox>(1016);
        const int com2 = ports->findText(QStringLiteral("COM2"));
        ASSERT_GE(com2, 0);
        ports->setCurrentIndex(com2);
        Q_EMIT ports->activated(com2);
        ASSERT_TRUE(WaitForTabs({10300002}));
        ASSERT_TRUE(WaitFor([&] { return Calls().Board().SiteLevel() == AlarmLevel::Normal; }));
        EXPECT_EQ(Calls().Board().PanelLevel(SlaveSerial), AlarmLevel::Normal);
        return;
    }
    root.SetSilent(false);
    root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneNormal);
    ASSERT_TRUE(WaitFor([&] { return !PanelTabs()->IsLost(SlaveSerial); }));
    ASSERT_TRUE(WaitFor([&] { return PanelTabs()->Level(SlaveSerial) == AlarmLevel::Normal; }));
    EXPECT_EQ(TabSerials(), (std::vector<uint32_t>{RootSerial, SlaveSerial}));
    EXPECT_EQ(Tabs()->tabText(TabOf(SlaveSerial)), QStringLiteral("10300001"));
    EXPECT_TRUE(Tabs()->tabIcon(TabOf(SlaveSerial)).isNull());
    EXPECT_TRUE(WaitFor([&] { return Control<CColoredStatic>(1023)->isHidden(); })) << "the grid shows the slave again";
}

// A burst of calls rebuilds the list a few times a second, not once per call,
// and the list ends with every call.
TEST_F(AnnunciatorTest, ABurstOfCallsRebuildsTheListAtMostOncePerPeriod)
{
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> rebuilds;
    const QMetaObject::Connection counting = QObject::connect(
        &Calls().ListWindow(), &CAlarmWindow::RowsRenewed, [&] { rebuilds.push_back(Clock::now()); });
    constexpr int Calls = 60;
    for (int device = 1; device <= Calls; ++device)
        root.QueueEvent(RootSerial, DeviceRecord, static_cast<uint8_t>(device), DeviceNoLink);
    const bool all = WaitForRows(Calls);
    QObject::disconnect(counting);
    ASSERT_TRUE(all);
    ASSERT_GE(rebuilds.size(), 2u);
    const double spanMs = std::chrono::duration<double, std::milli>(rebuilds.back() - rebuilds.front()).count();
    // 250 ms apart at the least, the first at once: one more for each whole period.
    EXPECT_LE(static_cast<double>(rebuilds.size()), spanMs / 240.0 + 2) << rebuilds.size() << " in " << spanMs << " ms";
}

TEST_F(AnnunciatorTest, SoundTurnedOffInTheSettingsStaysSilentTheRestCalls)
{
    {
        QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
        file.setValue(QStringLiteral("Annunciation/Sound"), 0);
    }
    OpenWithSlave();
    root.QueueEvent(SlaveSerial, ZoneRecord, 5, ZoneAlarm);
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_TRUE(Calls().ListWindow().isVisible());
    EXPECT_EQ(Calls().Sound().Playing(), AlarmLevel::Normal);
    EXPECT_EQ(Calls().Board().SoundLevel(), AlarmLevel::FireAlarm);  // it would sound
}

// This machine's audio devices decide which way the sound goes; either way the strip tells the truth.
TEST_F(AnnunciatorTest, StripSaysWhenTheBellStandsInForTheSound)
{
    OpenWindow();
    const QString message = window->findChild<CStatusStrip*>()->Message(QStringLiteral("sound"));
    if (QMediaDevices::defaultAudioOutput().isNull())
        EXPECT_EQ(message, QStringLiteral("Звук: нет звукового устройства, сигнал звонком"));
    else
        EXPECT_EQ(message, Calls().Sound().FallbackReason());
}

}  // namespace
