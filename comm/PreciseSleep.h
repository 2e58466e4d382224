#pragma once
#include <cstdint>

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
    uint64_t EarlyUs() const { return earlyUs; }

    static constexpr uint64_t MaxEarlyUs = 200;

private:
    void Learn(uint64_t latenessUs);

    uint64_t earlyUs = 0;
};
