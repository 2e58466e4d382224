#include "comm/PreciseSleep.h"

#include <ctime>

namespace {
// A late wake-up raises the margin by half the difference at once; wake-ups in
// time lower it by a sixteenth. One later than the cap is a preemption that no
// margin covers: learning from it would only add spinning to every other sleep.
constexpr uint64_t RiseDivisor = 2;
constexpr uint64_t FallDivisor = 16;
}  // namespace

uint64_t PreciseSleep::NowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

void PreciseSleep::Until(uint64_t deadlineUs)
{
    const uint64_t wakeAt = deadlineUs > margin.Us() ? deadlineUs - margin.Us() : 0;
    if (NowUs() < wakeAt) {
        timespec wake{};
        wake.tv_sec = time_t(wakeAt / 1000000);
        wake.tv_nsec = long(wakeAt % 1000000) * 1000;
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == 0)
            margin.Learn(NowUs() - wakeAt);
    }
    while (NowUs() < deadlineUs) {
    }
}

void WakeMargin::Learn(uint64_t latenessUs)
{
    if (latenessUs > MaxUs)
        return;
    if (latenessUs > marginUs)
        marginUs += (latenessUs - marginUs + RiseDivisor - 1) / RiseDivisor;
    else
        marginUs -= (marginUs - latenessUs) / FallDivisor;
}
