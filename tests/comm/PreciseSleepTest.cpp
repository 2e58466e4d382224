#include <gtest/gtest.h>

#include "comm/PreciseSleep.h"

// However early the kernel's sleep is made to end, the sleep as a whole never
// ends before its deadline; sleeps of many lengths, so the margin is learnt
// from many wake-ups first.
TEST(PreciseSleep, NeverEndsBeforeItsDeadline)
{
    PreciseSleep sleep;
    for (int i = 0; i < 300; ++i) {
        const uint64_t deadline = PreciseSleep::NowUs() + 50 + uint64_t(i % 7) * 300;
        sleep.Until(deadline);
        const uint64_t woke = PreciseSleep::NowUs();
        ASSERT_GE(woke, deadline) << "sleep " << i << ", " << sleep.EarlyUs() << " us early";
        ASSERT_LE(sleep.EarlyUs(), PreciseSleep::MaxEarlyUs);
    }
}

// A deadline already past, even one nearer zero than the margin, returns at
// once and teaches nothing.
TEST(PreciseSleep, PastDeadlineReturnsAtOnce)
{
    PreciseSleep sleep;
    for (int i = 0; i < 5; ++i)
        sleep.Until(PreciseSleep::NowUs() + 1000);
    ASSERT_GT(sleep.EarlyUs(), 0u);  // no wake-up is on time to the microsecond
    const uint64_t early = sleep.EarlyUs();
    const uint64_t start = PreciseSleep::NowUs();
    sleep.Until(start - 1000);
    sleep.Until(1);
    EXPECT_LT(PreciseSleep::NowUs() - start, 1000000u);
    EXPECT_EQ(sleep.EarlyUs(), early);
}

// The margin follows wake-ups within its reach, and a single wake-up far
// later than any margin covers (a preemption) does not hold it high: the
// sleeps after it would all spin for nothing.
TEST(WakeMargin, FollowsLatenessAndShrugsOffAPreemption)
{
    WakeMargin margin;
    for (int i = 0; i < 100; ++i)
        margin.Learn(60);
    ASSERT_GE(margin.Us(), 55u);
    ASSERT_LE(margin.Us(), 60u);

    margin.Learn(5000);
    for (int i = 0; i < 8; ++i) {
        margin.Learn(60);
        EXPECT_LE(margin.Us(), 65u) << "wake-up " << i << " after the preemption";
    }

    margin.Learn(150);  // later, but within reach: the margin grows at once
    EXPECT_GE(margin.Us(), 100u);
    EXPECT_LE(margin.Us(), WakeMargin::MaxUs);
}
