// The calls on the operator: new, silenced, acknowledged, re-triggered, cleared.
#include <gtest/gtest.h>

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

TEST(AlarmBoard, LevelsOfPanelsAndSiteListedInOrderOfFirstOccurrence)
{
    CAlarmBoard board;
    board.Update(RootMode, AlarmLevel::Fault, "НЕТ СВЯЗИ", 5);
    board.Update(Zone5, AlarmLevel::FireAlarm, "ТРЕВОГА", 10);
    board.Update(Device7, AlarmLevel::Attention, "ВНИМАНИЕ", 20);
    EXPECT_EQ(board.PanelLevel(10300000), AlarmLevel::Fault);
    EXPECT_EQ(board.PanelLevel(10300001), AlarmLevel::FireAlarm);
    EXPECT_EQ(board.PanelLevel(10300002), AlarmLevel::Normal);
    EXPECT_EQ(board.SiteLevel(), AlarmLevel::FireAlarm);
    const auto list = board.Entries();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].key, RootMode);
    EXPECT_EQ(list[1].key, Zone5);
    EXPECT_EQ(list[2].key, Device7);
    board.ClearPanel(10300001);
    EXPECT_EQ(board.PanelLevel(10300001), AlarmLevel::Normal);
    EXPECT_EQ(board.Entries().size(), 3u);  // none was acknowledged
}

}  // namespace
