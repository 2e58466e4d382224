// A fire, then the panel stops answering (configuration mode, the port
// unplugged, the line cut): the fire call, the tab's level, the strip and the
// broker's retained state keep the last known worst state until the panel
// answers again and reports the zone normal.
#include <QLabel>
#include <QSettings>
#include <functional>

#include "Broker.h"
#include "WindowFixture.h"
#include "journal/TempFolder.h"
#include "station/StoredSettings.h"
#include "ui/alarms/AlarmSound.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"
#include "ui/PanelTabs.h"
#include "ui/StatusStrip.h"

namespace {

// Runs one scenario for each entry of Losses: zone 5 goes on fire, the link is lost, the link
// comes back, the zone reports normal. After each step the window's views and the broker's JSON
// are compared with what is then known. SetUp stores the broker's address and subscribes before
// the body opens the window, so the station starts with that broker and its publications reach
// `panel`.
constexpr uint8_t PanelRecord = 0, ZoneRecord = 1;
constexpr uint8_t EnteringConfiguration = 9, LeavingConfiguration = 10, InWorkingMode = 31;
constexpr const char* Prefix = "p2b/calls";
constexpr int BrokerWaitMs = 20000;

// lose and restore are a pair: restore has to bring the panel back to answering. `name` becomes
// part of the test's name, where gtest takes letters, digits and underscores, hence CutLine beside
// "cut line".
struct Loss {
    const char* name;
    const char* what;
    std::function<void(VirtualPanel&)> lose;
    std::function<void(VirtualPanel&)> restore;
};

const Loss Losses[] = {
    {"Configuration", "configuration",
     [](VirtualPanel& p) { p.QueueEvent(RootSerial, PanelRecord, 0, EnteringConfiguration); },
     [](VirtualPanel& p) {
         p.QueueEvent(RootSerial, PanelRecord, 0, LeavingConfiguration);
         p.QueueEvent(RootSerial, PanelRecord, 0, InWorkingMode);
     }},
    {"Unplugged", "unplugged", [](VirtualPanel& p) { p.Unplug(); }, [](VirtualPanel& p) { ASSERT_TRUE(p.Replug()); }},
    {"CutLine", "cut line", [](VirtualPanel& p) { p.SetSilent(true); }, [](VirtualPanel& p) { p.SetSilent(false); }},
};

void StoreMqtt(const char* name, const QString& value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.setValue(QStringLiteral("Mqtt/") + QLatin1String(name), value);
    store.sync();
}

// WithParamInterface adds just the parameter; TestWithParam would bring in a second testing::Test
// beside the one under WindowTest.
class LinkLossTest : public WindowTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.Start(folder.path)) << broker.Log();
        StoreMqtt("Host", QStringLiteral("127.0.0.1"));
        StoreMqtt("Port", QString::number(broker.Port()));
        StoreMqtt("Prefix", QString::fromUtf8(Prefix));
        // The topic is built from the same Prefix that went into the settings; were the two to
        // differ, no state would arrive and Published would time out.
        ASSERT_TRUE(panel.Connect(broker.Port(), std::string(Prefix) + "/panel/" + std::to_string(RootSerial),
                                  "calls-test-panel"));
    }
    CAnnunciator& Calls() const { return window->Annunciator(); }
    AlarmLevel TabLevel() const { return static_cast<CPanelTabs*>(Tabs())->Level(RootSerial); }
    QString Site() const { return window->findChild<CStatusStrip*>()->Message(QStringLiteral("site")); }
    QString ListSite() const { return Calls().ListWindow().findChild<QLabel*>(QStringLiteral("site"))->text(); }
    const AlarmEntry* Zone5() const { return Calls().Board().Find({RootSerial, AlarmElement::Zone, 5}); }
    const AlarmEntry* Mode() const { return Calls().Board().Find({RootSerial, AlarmElement::Mode, 0}); }
    // The broker's latest state of the root has these fields.
    bool Published(const std::string& level, const std::string& link)
    {
        return WaitFor(
            [&] {
                // One message is taken and both fields are read from it, so the level of one state
                // can't be paired with the link of another.
                const std::string last = LastPublished();
                return JsonField(last, "level") == level && JsonField(last, "link") == link;
            },
            BrokerWaitMs);
    }
    std::string LastPublished() { return panel.Messages().empty() ? "(none)" : panel.Messages().back().payload; }

    TempFolder folder;
    TestBroker broker;
    TestSubscriber panel;
};

TEST_P(LinkLossTest, TheFireStandsUntilThePanelReportsTheZoneNormal)
{
    const Loss& loss = Losses[GetParam()];
    SCOPED_TRACE(loss.what);
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    ASSERT_TRUE(WaitForPolls(root));
    root.QueueEvent(RootSerial, ZoneRecord, 5, 0x81);
    ASSERT_TRUE(WaitFor([&] { return TabLevel() == AlarmLevel::FireAlarm; }));
    ASSERT_TRUE(Published("fire", "up")) << LastPublished();

    loss.lose(root);
    ASSERT_TRUE(WaitFor([&] { return Mode() != nullptr && Mode()->level == AlarmLevel::Fault; }));
    ASSERT_TRUE(WaitFor([&] { return Zone5() != nullptr && !Zone5()->current; }));
    EXPECT_EQ(Zone5()->level, AlarmLevel::FireAlarm);
    EXPECT_FALSE(Zone5()->acknowledged);
    EXPECT_EQ(TabLevel(), AlarmLevel::FireAlarm);
    const QString counts = QStringLiteral("Пожар 1 · Неисправность 1");  // the fire and the link lost
    EXPECT_TRUE(WaitFor([&] { return Site() == counts; })) << Site().toStdString();
    EXPECT_EQ(Calls().Sound().Playing(), AlarmLevel::FireAlarm);
    EXPECT_TRUE(Published("fire", "down")) << LastPublished();
    EXPECT_EQ(JsonField(LastPublished(), "zones"), "[]") << "the grid's truth: nothing known of the zones";

    loss.restore(root);
    // No null check here: the entry for the lost link was found above and, not being acknowledged,
    // is still on the board.
    ASSERT_TRUE(WaitFor([&] { return Mode()->level == AlarmLevel::Normal; }));
    // Further polls are awaited first, so that a fire dropped merely because the panel answers
    // would show in the next check.
    ASSERT_TRUE(WaitForPolls(root));
    EXPECT_EQ(TabLevel(), AlarmLevel::FireAlarm) << "answering, but nothing said of the zone yet";
    EXPECT_TRUE(Published("fire", "up")) << LastPublished();
    root.QueueEvent(RootSerial, ZoneRecord, 5, 0x80);
    ASSERT_TRUE(WaitFor([&] { return TabLevel() == AlarmLevel::Normal; }));
    EXPECT_TRUE(Zone5()->current);
    EXPECT_FALSE(Zone5()->acknowledged) << "listed, cleared, until acknowledged";
    // The list's site line goes by the levels as they are now, the strip's counts by the entries
    // still awaiting acknowledgement, so after 0x80 one says normal while the other still counts 1
    // and 1.
    EXPECT_TRUE(WaitFor([&] { return ListSite() == QStringLiteral("Объект: норма"); })) << ListSite().toStdString();
    EXPECT_EQ(Site(), counts) << "both listed until acknowledged";
    EXPECT_TRUE(Published("normal", "up")) << LastPublished();
}

std::string LossName(const ::testing::TestParamInfo<int>& info)
{
    return Losses[info.param].name;
}

// Range leaves out its end: three entries give 0, 1 and 2, and a new entry in Losses is run with
// no change here.
INSTANTIATE_TEST_SUITE_P(EachLoss, LinkLossTest, ::testing::Range(0, static_cast<int>(std::size(Losses))), LossName);

}  // namespace
