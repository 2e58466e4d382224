// The calls on the operator: new, silenced, acknowledged, re-triggered, cleared.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "alarm/AlarmBoard.h"

namespace {

constexpr AlarmKey Zone5{10300001, AlarmElement::Zone, 5};
constexpr AlarmKey Device7{10300001, AlarmElement::Device, 7};
constexpr AlarmKey RootMode{10300000, AlarmElement::Mode, 0};

TEST(AlarmBoard, NewCallSoundsUntilSilencedAndStaysListed)
{
    CAlarmBoard board;
    EXPECT_FALSE(board.Update(Zone5, AlarmLevel::Normal, "Норма", 1));
    EXPECT_TRUE(board.Entries().empty());
    EXPECT_TRUE(board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 10));
    EXPECT_FALSE(board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 20));  // a repeat is no new call
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::FireAlarm);
    board.Silence();
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Normal);
    ASSERT_EQ(board.Entries().size(), 1u);
    EXPECT_EQ(board.Entries()[0].firstMs, 10);
    EXPECT_FALSE(board.Entries()[0].acknowledged);
}

TEST(AlarmBoard, ReturnToNormalAfterSilencingSoundsAgainWhenItComesBack)
{
    CAlarmBoard board;
    board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 10);
    board.Silence();
    EXPECT_FALSE(board.Update(Zone5, AlarmLevel::Normal, "Норма", 20));
    ASSERT_NE(board.Find(Zone5), nullptr);  // not acknowledged: it stays in the list
    EXPECT_EQ(board.PanelLevel(Zone5.serial), AlarmLevel::Normal);
    EXPECT_TRUE(board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 30));
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::FireAlarm);
    EXPECT_EQ(board.Find(Zone5)->firstMs, 10);
}

TEST(AlarmBoard, AcknowledgedLeavesOnlyOnceNormal)
{
    CAlarmBoard board;
    board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 10);
    EXPECT_TRUE(board.Acknowledge(Zone5));
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Normal);
    ASSERT_NE(board.Find(Zone5), nullptr);
    EXPECT_TRUE(board.Find(Zone5)->acknowledged);
    EXPECT_EQ(board.PanelLevel(Zone5.serial), AlarmLevel::FireAlarm);
    board.Update(Zone5, AlarmLevel::Normal, "Норма", 20);
    EXPECT_EQ(board.Find(Zone5), nullptr);
    // Back again after that: a call of its own, with its own time.
    EXPECT_TRUE(board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 30));
    EXPECT_EQ(board.Find(Zone5)->firstMs, 30);
}

TEST(AlarmBoard, NormalUnacknowledgedLeavesOnAcknowledge)
{
    CAlarmBoard board;
    board.Update(Device7, AlarmLevel::Fault, "запылен", 10);
    board.Update(Device7, AlarmLevel::Normal, "Норма", 20);
    EXPECT_TRUE(board.Acknowledge(Device7));
    EXPECT_TRUE(board.Entries().empty());
    EXPECT_FALSE(board.Acknowledge(Device7));
}

TEST(AlarmBoard, RiseAboveAcknowledgedIsNewFallIsNot)
{
    CAlarmBoard board;
    board.Update(Zone5, AlarmLevel::Attention, "ВНИМАНИЕ", 10);
    board.Acknowledge(Zone5);
    EXPECT_FALSE(board.Update(Zone5, AlarmLevel::Fault, "неисправность", 15));
    EXPECT_TRUE(board.Find(Zone5)->acknowledged);
    EXPECT_TRUE(board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 20));
    EXPECT_FALSE(board.Find(Zone5)->acknowledged);
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::FireAlarm);
}

TEST(AlarmBoard, FireAgainAfterAFallIsNewAcknowledgedBeforeOrAfterTheFall)
{
    CAlarmBoard board;
    board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА и неисправность", 10);
    board.Update(Zone5, AlarmLevel::Fault, "неисправность", 15);
    board.Acknowledge(Zone5);
    EXPECT_TRUE(board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА и неисправность", 20));
    board.Acknowledge(Zone5);
    board.Update(Zone5, AlarmLevel::Fault, "неисправность", 25);
    EXPECT_TRUE(board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА и неисправность", 30));
}

// A fire alarm that went back to normal before anyone silenced it keeps its sound.
TEST(AlarmBoard, SoundFollowsThePeakNotTheLevelNow)
{
    CAlarmBoard board;
    board.Update(Device7, AlarmLevel::Fault, "нет связи", 5);
    board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 10);
    board.Update(Zone5, AlarmLevel::Normal, "Норма", 20);
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::FireAlarm);
    board.Acknowledge(Zone5);
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Fault);
}

// A panel that stops answering keeps its calls as last known; only its own
// report lowers them.
TEST(AlarmBoard, LevelsOfPanelsAndSiteStandThroughALossUntilTheElementReportsAgain)
{
    CAlarmBoard board;
    board.Update(RootMode, AlarmLevel::Fault, "НЕТ СВЯЗИ", 5);
    board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 10);
    board.Update(Device7, AlarmLevel::Attention, "ВНИМАНИЕ", 20);
    EXPECT_EQ(board.PanelLevel(10300000), AlarmLevel::Fault);
    EXPECT_EQ(board.PanelLevel(10300001), AlarmLevel::FireAlarm);
    EXPECT_EQ(board.PanelLevel(10300002), AlarmLevel::Normal);
    EXPECT_EQ(board.SiteLevel(), AlarmLevel::FireAlarm);
    board.Acknowledge(Zone5);
    board.LosePanel(10300001);
    EXPECT_EQ(board.PanelLevel(10300001), AlarmLevel::FireAlarm);
    EXPECT_EQ(board.SiteLevel(), AlarmLevel::FireAlarm);
    ASSERT_EQ(board.Entries().size(), 3u);
    EXPECT_FALSE(board.Find(Zone5)->current);
    EXPECT_TRUE(board.Find(Zone5)->acknowledged) << "the acknowledgement stands too";
    EXPECT_FALSE(board.Find(Device7)->current);
    EXPECT_TRUE(board.Find(RootMode)->current);
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Attention);

    board.Lose(Device7);  // again: nothing changes
    EXPECT_EQ(board.Find(Device7)->level, AlarmLevel::Attention);
    EXPECT_FALSE(board.Update(Zone5, AlarmLevel::Normal, "Норма", 30));
    EXPECT_EQ(board.Find(Zone5), nullptr) << "reported normal, and acknowledged";
    EXPECT_FALSE(board.Update(Device7, AlarmLevel::Attention, "ВНИМАНИЕ", 40));
    EXPECT_TRUE(board.Find(Device7)->current);
    EXPECT_EQ(board.PanelLevel(10300001), AlarmLevel::Attention);

    // A panel no longer watched: every call over, to be acknowledged.
    board.ClearPanel(10300001, 50);
    EXPECT_EQ(board.PanelLevel(10300001), AlarmLevel::Normal);
    ASSERT_NE(board.Find(Device7), nullptr);
    EXPECT_EQ(board.Find(RootMode)->level, AlarmLevel::Fault) << "another panel's";
}

// Disablements and tests are listed and counted, and never sound.
TEST(AlarmBoard, DisablementsAndTestsAreListedAndNeverSound)
{
    CAlarmBoard board;
    EXPECT_TRUE(board.Update(Zone5, AlarmLevel::Disabled, "- блокирован -", 10));
    EXPECT_TRUE(board.Update(Device7, AlarmLevel::Test, "ручной тест", 20));
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Normal);
    EXPECT_EQ(board.PanelLevel(Zone5.serial), AlarmLevel::Disabled);
    EXPECT_EQ(board.Entries().size(), 2u);
    EXPECT_TRUE(board.Update(Zone5, AlarmLevel::Fault, "неисправность", 30));
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Fault);
}

AlarmEntry Call(uint32_t number, AlarmLevel peak, bool acknowledged, int64_t firstMs, uint64_t order)
{
    AlarmEntry e{{10300000, AlarmElement::Zone, number}, peak, peak, "", firstMs, acknowledged, acknowledged, order};
    return e;
}

// By the level shown, worst first; then the unacknowledged; then the oldest,
// and of two at one time the first to come.
TEST(AlarmBoard, SortOrder)
{
    using L = AlarmLevel;
    struct Case {
        const char* what;
        std::vector<AlarmEntry> calls;
        std::vector<uint32_t> order;  // the numbers, in the order sorted
    };
    const Case cases[] = {
        {"rank first", {Call(1, L::Test, false, 1, 0), Call(2, L::Fault, false, 2, 1), Call(3, L::FireAlarm, true, 3, 2),
                        Call(4, L::Disabled, false, 0, 3), Call(5, L::Attention, false, 9, 4)},
         {3, 5, 2, 4, 1}},
        {"unacknowledged before acknowledged", {Call(1, L::Fault, true, 1, 0), Call(2, L::Fault, false, 5, 1)}, {2, 1}},
        {"then oldest", {Call(1, L::Fault, false, 7, 0), Call(2, L::Fault, false, 3, 1), Call(3, L::Fault, false, 5, 2)},
         {2, 3, 1}},
        {"same time: arrival", {Call(1, L::Fault, false, 4, 9), Call(2, L::Fault, false, 4, 2)}, {2, 1}},
        {"cleared fire by its peak", {Call(1, L::Attention, false, 1, 0), [] {
             AlarmEntry e = Call(2, L::FireAlarm, false, 2, 1);
             e.level = L::Normal;
             return e;
         }()},
         {2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<AlarmEntry> calls = c.calls;
        SortCalls(calls);
        std::vector<uint32_t> got;
        for (const AlarmEntry& e : calls)
            got.push_back(e.key.number);
        EXPECT_EQ(got, c.order) << c.what;
    }
}

TEST(AlarmBoard, CountsPerConditionShelvedApart)
{
    CAlarmBoard board;
    board.Update({1, AlarmElement::Zone, 1}, AlarmLevel::FireAlarm, "", 1);
    board.Update({1, AlarmElement::Zone, 2}, AlarmLevel::FireAlarm, "", 1);
    board.Update({1, AlarmElement::Zone, 3}, AlarmLevel::Attention, "", 1);
    board.Update({1, AlarmElement::Device, 1}, AlarmLevel::Fault, "", 1);
    board.Update({1, AlarmElement::Device, 2}, AlarmLevel::Fault, "", 1);
    board.Update({1, AlarmElement::Device, 3}, AlarmLevel::Disabled, "", 1);
    board.Update({1, AlarmElement::Device, 4}, AlarmLevel::Test, "", 1);
    board.Acknowledge({1, AlarmElement::Zone, 1});
    ASSERT_TRUE(board.Shelve({1, AlarmElement::Device, 2}, 100, "ремонт", 1));
    board.LosePanel(1);
    board.Update({1, AlarmElement::Zone, 3}, AlarmLevel::Attention, "", 2);
    AlarmCounts expected;
    expected.byLevel = {0, 1, 1, 1, 1, 2};
    expected.shelved = 1;
    expected.unacknowledged = 6;
    expected.notCurrent = 6;
    EXPECT_EQ(board.Counts(), expected);
    EXPECT_EQ(CountCalls(board.Entries()), expected);
}

// The shelving clock is the caller's: here the test's.
TEST(AlarmBoard, ShelvedCallIsSilentAndComesBackWhenItsTimeEnds)
{
    CAlarmBoard board;
    board.Update(Device7, AlarmLevel::Fault, "запылен", 10);
    board.Acknowledge(Device7);
    EXPECT_FALSE(board.Shelve(Device7, 10, "", 10)) << "an end that has come";
    ASSERT_TRUE(board.Shelve(Device7, 1000, "ждём замены", 20));
    EXPECT_EQ(board.Find(Device7)->shelveReason, "ждём замены");
    board.Update(Zone5, AlarmLevel::Fault, "неисправность", 30);
    board.Silence();
    EXPECT_TRUE(board.ExpireShelved(999).empty());
    EXPECT_TRUE(board.Find(Device7)->Shelved());
    EXPECT_EQ(board.ExpireShelved(1000), std::vector<AlarmKey>{Device7});
    const AlarmEntry* back = board.Find(Device7);
    EXPECT_FALSE(back->Shelved());
    EXPECT_FALSE(back->acknowledged) << "back as a new call";
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Fault);
    EXPECT_TRUE(board.ExpireShelved(5000).empty());
}

TEST(AlarmBoard, ShelvedCallComesBackWhenItsElementChangesLevel)
{
    CAlarmBoard board;
    board.Update(Device7, AlarmLevel::Fault, "запылен", 10);
    ASSERT_TRUE(board.Shelve(Device7, 100000, "", 20));
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Normal);
    EXPECT_FALSE(board.Update(Device7, AlarmLevel::Fault, "почти запылен", 30)) << "the same level: still put off";
    EXPECT_TRUE(board.Find(Device7)->Shelved());
    EXPECT_TRUE(board.Update(Device7, AlarmLevel::FireAlarm, "сработал", 40));
    EXPECT_FALSE(board.Find(Device7)->Shelved());
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::FireAlarm);

    board.Update(Zone5, AlarmLevel::Disabled, "- блокирован -", 50);
    ASSERT_TRUE(board.Shelve(Zone5, 100000, "", 60));
    board.Update(Zone5, AlarmLevel::Normal, "Норма", 70);
    ASSERT_NE(board.Find(Zone5), nullptr);
    EXPECT_FALSE(board.Find(Zone5)->Shelved()) << "back, listed until acknowledged";
}

TEST(AlarmBoard, FireAndPreAlarmCannotBeShelved)
{
    CAlarmBoard board;
    board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 10);
    board.Update(Device7, AlarmLevel::Attention, "ВНИМАНИЕ", 10);
    board.Update(RootMode, AlarmLevel::Test, "ручной тест", 10);
    EXPECT_FALSE(board.Shelve(Zone5, 1000, "", 20));
    EXPECT_FALSE(board.Shelve(Device7, 1000, "", 20));
    EXPECT_FALSE(board.Shelve(RootMode, 1000, "", 20));
    EXPECT_FALSE(board.Shelve({1, AlarmElement::Zone, 9}, 1000, "", 20)) << "no such call";
    // A fire gone down to a fault still shows as a fire until acknowledged.
    board.Update(Zone5, AlarmLevel::Fault, "неисправность", 30);
    EXPECT_FALSE(board.Shelve(Zone5, 1000, "", 40));
    board.Acknowledge(Zone5);
    EXPECT_TRUE(board.Shelve(Zone5, 1000, "", 40));
    EXPECT_EQ(board.SoundLevel(), AlarmLevel::Attention);
}

// The levels and counts are kept as calls change: after every step of a long
// mixed run they are what a fresh look at the calls gives.
TEST(AlarmBoard, KeptLevelsAndCountsAgreeWithTheCallsAfterEveryStep)
{
    CAlarmBoard board;
    std::mt19937 draw(21);
    const auto pick = [&](int n) { return static_cast<int>(draw() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 5000; ++step) {
        const AlarmKey key{static_cast<uint32_t>(1 + pick(3)), AlarmElement::Zone, static_cast<uint32_t>(pick(6))};
        const int64_t now = step;
        switch (pick(8)) {
        case 0: case 1: case 2:
            board.Update(key, static_cast<AlarmLevel>(pick(static_cast<int>(AlarmLevelCount))), "", now);
            break;
        case 3: board.Acknowledge(key); break;
        case 4: board.Lose(key); break;
        case 5: board.Shelve(key, now + pick(20), "", now); break;
        case 6: board.ExpireShelved(now); break;
        default: pick(4) == 0 ? board.Silence() : board.ClearPanel(key.serial, now); break;
        }
        const std::vector<AlarmEntry> calls = board.Entries();
        AlarmLevel site = AlarmLevel::Normal, sound = AlarmLevel::Normal;
        std::map<uint32_t, AlarmLevel> panels;
        for (const AlarmEntry& e : calls) {
            site = Worst(site, e.level);
            panels[e.key.serial] = Worst(panels[e.key.serial], e.level);
            if (!e.silenced && !e.Shelved() && Sounds(e.peak))
                sound = Worst(sound, e.peak);
            ASSERT_FALSE(e.acknowledged && e.level == AlarmLevel::Normal) << "step " << step << ": over, still listed";
        }
        ASSERT_EQ(board.Counts(), CountCalls(calls)) << "step " << step;
        ASSERT_EQ(board.SiteLevel(), site) << "step " << step;
        ASSERT_EQ(board.SoundLevel(), sound) << "step " << step;
        for (uint32_t serial = 1; serial <= 3; ++serial)
            ASSERT_EQ(board.PanelLevel(serial), panels[serial]) << "step " << step << " panel " << serial;
    }
}

}  // namespace
