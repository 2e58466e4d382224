#pragma once
#include <cstdint>

// How early a sleep should end so that the kernel's late wake-up still comes
// before the deadline, learnt from each wake-up's lateness.
class WakeMargin {
public:
    uint64_t Us() const { return marginUs; }
    void Learn(uint64_t latenessUs);

    static constexpr uint64_t MaxUs = 200;

private:
    uint64_t marginUs = 0;
};

// Sleeps to absolute deadlines on the monotonic clock (microseconds) to within
// a few microseconds. The kernel wakes a sleeper late by the machine's wake-up
// latency, a tenth of a millisecond on some virtual machines; so the sleep
// ends early by what recent wake-ups have been late, and the rest is spun out.
// Never returns before the deadline.
class PreciseSleep {
public:
    static uint64_t NowUs();
    void Until(uint64_t deadlineUs);
    // How early the kernel's sleep now ends, learnt; at most MaxEarlyUs.
    uint64_t EarlyUs() const { return margin.Us(); }

    static constexpr uint64_t MaxEarlyUs = WakeMargin::MaxUs;

private:
    WakeMargin margin;
};
