// Which stored state calls the operator how loudly.
#include <gtest/gtest.h>

#include <iterator>

#include "alarm/AlarmLevel.h"

namespace {

constexpr AlarmLevel N = AlarmLevel::Normal;
constexpr AlarmLevel T = AlarmLevel::Test;
constexpr AlarmLevel D = AlarmLevel::Disabled;
constexpr AlarmLevel F = AlarmLevel::Fault;
constexpr AlarmLevel A = AlarmLevel::Attention;
constexpr AlarmLevel X = AlarmLevel::FireAlarm;

struct Case {
    int32_t value;
    AlarmLevel level;
};

TEST(AlarmLevel, ZoneStates)
{
    const Case cases[] = {
        {256, N},    // not yet known
        {0x300, N},  // not yet known wins over blocked, as in the grid
        {512, D},    // blocked by a block report
        {64, D},     // the panel's own byte of a blocked zone
        {0, N},      // not in the system
        {128, N},    // in use, normal
        {0x81, X},   // alarm
        {0x83, X},   // alarm and fault
        {0x85, X},   // alarm and attention
        {0x84, A},   // attention
        {0x86, A},   // attention and fault
        {0x82, F},   // fault
        {0xF8, N},   // the four further flags only
        {0x01, N},   // alarm without the in-use bit: a zone not in use calls for nothing
        {0x02, N},
        {0x45, N},   // not in use, with the sixth flag
        {0xC0, N},   // in use, sixth flag only
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoneLevel(c.value), c.level) << "zone state " << c.value;
}

TEST(AlarmLevel, DeviceStatuses)
{
    const Case cases[] = {
        {0, N}, {1, X}, {2, A}, {3, F}, {4, F}, {5, F}, {6, T}, {7, F}, {8, A}, {9, N}, {10, F},
        {253, D}, {254, N}, {250, N}, {255, F},
        {11, F}, {100, F},  // codes without a text
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceLevel(c.value), c.level) << "device status " << c.value;
}

TEST(AlarmLevel, LinesWords)
{
    const Case cases[] = {
        {128, N}, {0, N}, {1, F}, {2, F}, {4, F}, {8, F}, {15, F},
        {0x85, F},  // bit 7 with line bits: not the unknown word
        {0x80 | 0x10, N},  // bits the labels do not look at
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinesLevel(c.value), c.level) << "lines word " << c.value;
}

TEST(AlarmLevel, Modes)
{
    const Case cases[] = {{0, N}, {1, N}, {2, F}, {3, F}, {4, F}, {5, F}};
    for (const Case& c : cases)
        EXPECT_EQ(ModeLevel(c.value), c.level) << "mode " << c.value;
}

TEST(AlarmLevel, WorstOfTwoInTheRankOfFireAttentionFaultDisabledTestNormal)
{
    const AlarmLevel rank[] = {X, A, F, D, T, N};
    for (size_t i = 0; i < std::size(rank); ++i)
        for (size_t j = i; j < std::size(rank); ++j) {
            EXPECT_EQ(Worst(rank[i], rank[j]), rank[i]) << i << " " << j;
            EXPECT_EQ(Worst(rank[j], rank[i]), rank[i]) << i << " " << j;
        }
}

// Only faults and worse sound; only faults and disablements may be put off.
TEST(AlarmLevel, WhatSoundsWhatMayBeShelvedAndTheLastingNames)
{
    struct Row {
        AlarmLevel level;
        bool sounds, shelvable;
        const char* name;
        int32_t code;
    };
    const Row rows[] = {
        {N, false, false, "normal", 0},    {T, false, false, "test", 5},
        {D, false, true, "disabled", 4},   {F, true, true, "fault", 1},
        {A, true, false, "attention", 2},  {X, true, false, "fire", 3},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Sounds(r.level), r.sounds) << r.name;
        EXPECT_EQ(Shelvable(r.level), r.shelvable) << r.name;
        EXPECT_STREQ(LevelName(r.level), r.name);
        EXPECT_EQ(LevelCode(r.level), r.code) << r.name;
        EXPECT_EQ(LevelOfCode(r.code), r.level) << r.name;
    }
    EXPECT_EQ(LevelOfCode(99), F);
}

}  // namespace
