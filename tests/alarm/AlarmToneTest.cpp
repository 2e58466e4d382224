// The calls' sounds as samples: length, level, pitch, silence between beeps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "alarm/AlarmTone.h"

namespace {

int Peak(const std::vector<int16_t>& s, size_t from, size_t to)
{
    int peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}

// Upward zero crossings in a stretch: the pitch times the stretch's length.
int Crossings(const std::vector<int16_t>& s, size_t from, size_t to)
{
    int n = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0)
            ++n;
    return n;
}

size_t At(int ms)
{
    return static_cast<size_t>(ms) * ToneSampleRate / 1000;
}

TEST(AlarmTone, EveryLevelButNormalHasItsOwnPattern)
{
    EXPECT_EQ(PatternFor(AlarmLevel::Normal), nullptr);
    const TonePattern* fire = PatternFor(AlarmLevel::FireAlarm);
    const TonePattern* fault = PatternFor(AlarmLevel::Fault);
    const TonePattern* attention = PatternFor(AlarmLevel::Attention);
    ASSERT_TRUE(fire && fault && attention);
    EXPECT_NE(fire->frequencyHz, fault->frequencyHz);
    EXPECT_NE(fire->beeps, fault->beeps);
    EXPECT_NE(attention->frequencyHz, fire->frequencyHz);
    EXPECT_NE(attention->frequencyHz, fault->frequencyHz);
}

TEST(AlarmTone, BeepsAtPitchAndVolumeWithSilenceBetween)
{
    for (AlarmLevel level : {AlarmLevel::FireAlarm, AlarmLevel::Attention, AlarmLevel::Fault}) {
        const TonePattern& p = *PatternFor(level);
        const auto s = MakeTone(p, ToneSampleRate, 50);
        ASSERT_EQ(s.size(), At(PeriodMs(p)));
        const int half = 32767 / 2;
        for (int beep = 0; beep < p.beeps; ++beep) {
            const int start = beep * (p.onMs + p.offMs);
            const size_t from = At(start), to = At(start + p.onMs);
            EXPECT_NEAR(Peak(s, from, to), half, 2) << "beep " << beep;
            EXPECT_NEAR(Crossings(s, from, to), p.frequencyHz * p.onMs / 1000, 1) << "beep " << beep;
            const size_t silentTo = beep + 1 < p.beeps ? At(start + p.onMs + p.offMs) : s.size();
            EXPECT_EQ(Peak(s, to, silentTo), 0) << "after beep " << beep;
        }
        // No click: the first and last samples of a beep are near zero.
        EXPECT_LT(std::abs(s[0]), 100);
        EXPECT_LT(std::abs(s[At(p.onMs) - 1]), 100);
    }
}

TEST(AlarmTone, VolumeScalesAndIsBounded)
{
    const TonePattern& p = *PatternFor(AlarmLevel::FireAlarm);
    EXPECT_EQ(Peak(MakeTone(p, ToneSampleRate, 0), 0, At(PeriodMs(p))), 0);
    EXPECT_NEAR(Peak(MakeTone(p, ToneSampleRate, 100), 0, At(PeriodMs(p))), 32767, 2);
    EXPECT_EQ(MakeTone(p, ToneSampleRate, 250), MakeTone(p, ToneSampleRate, 100));
    EXPECT_EQ(MakeTone(p, ToneSampleRate, -5), MakeTone(p, ToneSampleRate, 0));
    EXPECT_NEAR(Peak(MakeTone(p, ToneSampleRate, 10), 0, At(PeriodMs(p))), 3277, 2);
}

}  // namespace
