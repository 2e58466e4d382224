// Which stored state calls the operator how loudly.
#include <gtest/gtest.h>

#include "alarm/AlarmLevel.h"

namespace {

constexpr AlarmLevel N = AlarmLevel::Normal;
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
        {512, F},    // blocked
        {0, N},      // not in the system
        {128, N},    // in use, normal
        {0x81, X},   // alarm
        {0x83, X},   // alarm and fault
        {0x85, X},   // alarm and attention
        {0x84, A},   // attention
        {0x86, A},   // attention and fault
        {0x82, F},   // fault
        {0xF8, N},   // the four further flags only
        {0x01, X},   // alarm without the in-use bit
        {0x02, F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoneLevel(c.value), c.level) << "zone state " << c.value;
}

TEST(AlarmLevel, DeviceStatuses)
{
    const Case cases[] = {
        {0, N}, {1, X}, {2, A}, {3, F}, {4, F}, {5, F}, {6, N}, {7, F}, {8, A}, {9, N}, {10, F},
        {253, F}, {254, N}, {250, N}, {255, F},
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

TEST(AlarmLevel, WorstOfTwo)
{
    EXPECT_EQ(Worst(F, X), X);
    EXPECT_EQ(Worst(A, F), A);
    EXPECT_EQ(Worst(N, N), N);
}

}  // namespace
