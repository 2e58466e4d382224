#pragma once
#include <cstdint>
#include <vector>

#include "alarm/AlarmLevel.h"

// One period of a call's sound: beeps of one pitch, then a pause; the sound
// repeats the period until it is silenced.
struct TonePattern {
    int frequencyHz;
    int beeps;
    int onMs;
    int offMs;    // between beeps
    int pauseMs;  // after the last beep
};

constexpr int ToneSampleRate = 22050;

// None for Normal.
const TonePattern* PatternFor(AlarmLevel level);
int PeriodMs(const TonePattern& pattern);
// One period as signed 16-bit mono samples at the given rate; volume 0 to 100.
// Each beep rises and falls over a few milliseconds, so it does not click.
std::vector<int16_t> MakeTone(const TonePattern& pattern, int sampleRate, int volume);
