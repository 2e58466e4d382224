#include "comm/PreciseSleep.h"

#include <algorithm>
#include <ctime>

namespace {
// A late wake-up raises the margin by half the difference at once; wake-ups in
// time lower it by a sixteenth, so a rare late one costs little spinning.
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
    const uint64_t wakeAt = deadlineUs > earlyUs ? deadlineUs - earlyUs : 0;
    if (NowUs() < wakeAt) {
        timespec wake{};
        wake.tv_sec = time_t(wakeAt / 1000000);
        wake.tv_nsec = long(wakeAt % 1000000) * 1000;
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == 0)
            Learn(NowUs() - wakeAt);
    }
    while (NowUs() < deadlineUs) {
    }
}

void PreciseSleep::Learn(uint64_t latenessUs)
{
    const uint64_t lateness = std::min(latenessUs, MaxEarlyUs);
    if (lateness > earlyUs)
        earlyUs += (lateness - earlyUs + RiseDivisor - 1) / RiseDivisor;
    else
        earlyUs -= (earlyUs - lateness) / FallDivisor;
}
