#include "alarm/AlarmTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Fire alarm: fast and high; attention: slower and lower; fault: one low beep
// now and then. Told apart by pitch and by rhythm alike.
constexpr TonePattern FirePattern{880, 4, 150, 100, 400};
constexpr TonePattern AttentionPattern{660, 2, 300, 200, 1000};
constexpr TonePattern FaultPattern{440, 1, 500, 0, 2500};
constexpr int RampMs = 5;
constexpr double FullScale = 32767.0;
}  // namespace

const TonePattern* PatternFor(AlarmLevel level)
{
    switch (level) {
    case AlarmLevel::FireAlarm:
        return &FirePattern;
    case AlarmLevel::Attention:
        return &AttentionPattern;
    case AlarmLevel::Fault:
        return &FaultPattern;
    case AlarmLevel::Disabled:
    case AlarmLevel::Test:
    case AlarmLevel::Normal:
        break;
    }
    return nullptr;
}

int PeriodMs(const TonePattern& p)
{
    return p.beeps * p.onMs + (p.beeps - 1) * p.offMs + p.pauseMs;
}

std::vector<int16_t> MakeTone(const TonePattern& p, int sampleRate, int volume)
{
    const auto samples = [sampleRate](int ms) { return static_cast<size_t>(ms) * sampleRate / 1000; };
    std::vector<int16_t> out(samples(PeriodMs(p)), 0);
    const double amplitude = FullScale * std::clamp(volume, 0, 100) / 100.0;
    const size_t on = samples(p.onMs);
    const size_t ramp = std::min(samples(RampMs), on / 2);
    for (int beep = 0; beep < p.beeps; ++beep) {
        const size_t start = samples(beep * (p.onMs + p.offMs));
        for (size_t i = 0; i < on && start + i < out.size(); ++i) {
            const size_t edge = std::min(i, on - 1 - i);
            const double envelope = edge < ramp ? static_cast<double>(edge) / ramp : 1.0;
            const double phase = 2.0 * std::numbers::pi * p.frequencyHz * static_cast<double>(i) / sampleRate;
            out[start + i] = static_cast<int16_t>(std::lround(amplitude * envelope * std::sin(phase)));
        }
    }
    return out;
}
