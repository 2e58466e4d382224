#pragma once
#include <cstddef>
#include <cstdint>

// When the bytes coming over the line are in, at the line's pace. Every look
// that finds bytes bounds the time they began: the count had come by then, and
// bytes come no faster than the line carries them. The earliest such bound,
// nearest the line's own time, sets when a later count is due. Times are
// monotonic microseconds.
class AnswerPace {
public:
    // A line of this rate, ten bits a byte: start, eight data, stop.
    void SetLine(uint32_t baud);
    // count bytes had come by at.
    void Seen(uint64_t at, size_t count);
    // Nothing of the bytes to come is known: a new read, or bytes fallen
    // behind the pace (a pause among them); the next look sets the pace anew.
    void Forget() { known = false; }
    bool Known() const { return known; }
    // When count bytes are in, at the earliest; only while Known.
    uint64_t DueUs(size_t count) const;

private:
    uint64_t LineUs(size_t count) const;

    uint32_t baud = 1;
    bool known = false;
    uint64_t begun = 0;  // the line time of count bytes before any count's look
};
