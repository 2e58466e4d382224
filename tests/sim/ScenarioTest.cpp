// Scenario and console commands: what each form gives, what is refused, and
// how a scenario plays out.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "sim/Scenario.h"
#include "sim/SiteFile.h"
#include "sim/SiteLogic.h"

namespace {

Action Make(Verb verb, uint32_t serial = 0, Element element = Element::None, int number = 0, int level = 0) {
    Action action;
    action.verb = verb;
    action.serial = serial;
    action.element = element;
    action.number = number;
    action.level = level;
    return action;
}

Action WithRise(Action action) {
    action.rise = true;
    return action;
}

Action Record(uint32_t serial, uint8_t type, uint16_t index, uint8_t value) {
    Action action = Make(Verb::Event, serial);
    action.record = {serial, type, index, value};
    return action;
}

Action Lasting(Verb verb, double seconds) {
    Action action = Make(verb);
    action.seconds = seconds;
    return action;
}

struct Parsed {
    const char* text;
    Action action;
};

const Parsed Commands[] = {
    {"alarm 10300000 zone 3", Make(Verb::Alarm, 10300000, Element::Zone, 3)},
    {"alarm 10300000 device 7", Make(Verb::Alarm, 10300000, Element::Device, 7)},
    {"attention 10310005 device 767", Make(Verb::Attention, 10310005, Element::Device, 767)},
    {"fault 10300001 zone 0", Make(Verb::Fault, 10300001, Element::Zone, 0)},
    {"normal 10300001 zone 255   # comment", Make(Verb::Normal, 10300001, Element::Zone, 255)},
    {"smoke 10300000 device 7 level 35", Make(Verb::Smoke, 10300000, Element::Device, 7, 35)},
    {"dust 10300000 device 7 level 100", Make(Verb::Dust, 10300000, Element::Device, 7, 100)},
    {"temp 10300001 device 9 54 rise", WithRise(Make(Verb::Temp, 10300001, Element::Device, 9, 54))},
    {"temp 10300001 device 9 -10", Make(Verb::Temp, 10300001, Element::Device, 9, -10)},
    {"lines 10300000 ring leak", Make(Verb::Lines, 10300000, Element::None, 0, LineRingBroken | LineLeak)},
    {"lines 10300000 l1 l2", Make(Verb::Lines, 10300000, Element::None, 0, LineLoop1Short | LineLoop2Short)},
    {"lines 10300000 ok", Make(Verb::Lines, 10300000)},
    {"config 10300000", Make(Verb::Config, 10300000)},
    {"work 10300000", Make(Verb::Work, 10300000)},
    {"event 10300000 0 0 51", Record(10300000, 0, 0, 51)},
    {"event 0 255 65535 255", Record(0, 255, 65535, 255)},
    {"cut 5", Lasting(Verb::Cut, 5)},
    {"unplug 2.5", Lasting(Verb::Unplug, 2.5)},
    {"quit", Make(Verb::Quit)},
};

TEST(Scenario, EveryCommandForm) {
    for (const Parsed& row : Commands) {
        Action action;
        std::string error;
        EXPECT_TRUE(ParseAction(row.text, action, error)) << row.text << ": " << error;
        EXPECT_TRUE(action == row.action) << row.text;
    }
}

struct Refused {
    const char* text;
    const char* error;
};

const Refused Refusals[] = {
    {"", "unknown command \"\""},
    {"fly 10300000", "unknown command \"fly\""},
    {"alarm 10300000 room 3", "expected \"zone\" or \"device\", got \"room\""},
    {"alarm 0 zone 3", "expected a panel serial number (1..16777215), got \"0\""},
    {"alarm 10300000 zone 256", "expected a zone number (0..255), got \"256\""},
    {"normal 10300000 device 768", "expected a device index (0..767), got \"768\""},
    {"smoke 10300000 zone 7 level 3", "expected \"device\", got \"zone\""},
    {"smoke 10300000 device 7 35", "expected \"level\", got \"35\""},
    {"smoke 10300000 device 7 level 256", "expected a level (0..255), got \"256\""},
    {"dust 10300000 device 7 level 101", "expected a level (0..100), got \"101\""},
    {"temp 10300000 device 25 190", "expected a temperature in degrees (-70..185), got \"190\""},
    {"temp 10300000 device 25 30 fast", "unexpected \"fast\""},
    {"lines 10300000 ok leak", "nothing may follow \"ok\""},
    {"event 10300000 0 0 256", "expected a value (0..255), got \"256\""},
    {"event 10300000 0 0", "expected a value (0..255), got nothing"},
    {"cut 0", "the duration must be above 0"},
    {"cut -1", "expected a duration in seconds, got \"-1\""},
    {"unplug soon", "expected a duration in seconds, got \"soon\""},
    {"quit now", "unexpected \"now\""},
};

TEST(Scenario, RefusedCommandsSayWhy) {
    for (const Refused& row : Refusals) {
        Action action;
        std::string error;
        EXPECT_FALSE(ParseAction(row.text, action, error)) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
    }
}

TEST(Scenario, TimedLinesWithCommentsAndBlanks) {
    std::istringstream in(
        "# a fire in zone 3\n"
        "\n"
        "0 alarm 10300000 zone 3\n"
        "2.5   smoke 10300000 device 7 level 35  # rising\n"
        "2.5 cut 5\n");
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ReadScenario(in, scenario, error)) << error;
    ASSERT_EQ(scenario.size(), 3u);
    EXPECT_EQ(scenario[0].at, 0);
    EXPECT_EQ(scenario[0].line, 3);
    EXPECT_TRUE(scenario[0].action == Make(Verb::Alarm, 10300000, Element::Zone, 3));
    EXPECT_EQ(scenario[1].at, 2.5);
    EXPECT_EQ(scenario[1].text, "smoke 10300000 device 7 level 35");
    EXPECT_EQ(scenario[2].line, 5);
}

const Refused ScenarioRefusals[] = {
    {"alarm 10300000 zone 3\n", "line 1: expected a time in seconds, got \"alarm\""},
    {"10 quit\n5 quit\n", "line 2: the time goes back"},
    {"1 quit\n2 alarm 10300000\n", "line 2: expected \"zone\" or \"device\", got \"\""},
};

TEST(Scenario, RefusedScenarioNamesTheLine) {
    for (const Refused& row : ScenarioRefusals) {
        std::istringstream in(row.text);
        Scenario scenario;
        std::string error;
        EXPECT_FALSE(ReadScenario(in, scenario, error)) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
    }
}

TEST(Scenario, PlayerHandsOutEachLineOnceWhenItsTimeComes) {
    std::istringstream in("1 quit\n2 cut 1\n2 cut 2\n9 quit\n");
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ReadScenario(in, scenario, error)) << error;
    ScenarioPlayer player(scenario);
    EXPECT_TRUE(player.Due(0.5).empty());
    EXPECT_EQ(player.Due(1.0).size(), 1u);
    EXPECT_TRUE(player.Due(1.5).empty());
    std::vector<TimedAction> two = player.Due(3);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].action.seconds, 2);
    EXPECT_FALSE(player.Finished());
    EXPECT_EQ(player.Due(100).size(), 1u);
    EXPECT_TRUE(player.Finished());
}

TEST(Scenario, ShippedScenariosFitTheDefaultSite) {
    SiteLogic logic(DefaultSite());
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(P2B_SCENARIOS_DIR)) {
        Scenario scenario;
        std::string error;
        ASSERT_TRUE(ReadScenarioFile(entry.path().string(), scenario, error)) << error;
        for (const TimedAction& line : scenario)
            EXPECT_EQ(logic.Check(line.action), "") << entry.path() << " line " << line.line;
        ++read;
    }
    EXPECT_GE(read, 1);
}

}  // namespace
