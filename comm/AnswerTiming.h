#pragma once
#include <cstdint>

// What the first bytes of the answers have shown of the line: how late they
// may come (the learnt lateness, 0 on a line that answers in time), and
// whether they keep closely to a usual time. All times are from the end of the
// request, in microseconds.
class AnswerTiming {
public:
    // How long a timed read waits for its first byte: 100 ms, and the
    // learnt lateness on top.
    uint64_t AllowanceMs() const;
    uint64_t LatenessMs() const { return lateMs; }
    bool Slow() const { return lateMs > 0; }
    // How long after its request an answer is still waited for before the
    // next request goes out: the allowance on a line that has not answered
    // late; on a slow one as much again as it has been late, up to a second.
    uint64_t WaitMs() const;
    // The first byte of an answer known to be its request's: one later than
    // the allowance raises it to cover it, and so does one in time on a line
    // known to be slow, whose answers wander; one that needs less lets it
    // sink towards what the line needs now.
    void Answered(uint64_t afterUs);
    // An answer taken for an earlier request's, this long after that one.
    void LateBy(uint64_t afterUs);
    // The line keeps closely to its usual time and this answer came at it:
    // it cannot be an earlier request's answer come late.
    bool KeepsTo(uint64_t afterUs) const;

    static constexpr uint64_t CeilingMs = 1000;

private:
    void Raise(uint64_t afterUs);
    void Track(uint64_t afterUs);
    bool Narrow() const;

    uint64_t lateMs = 0;
    // The band recent answers came in: a new extreme widens it at once, the
    // others draw it in by an eighth of the way.
    uint64_t earliestUs = 0;
    uint64_t latestUs = 0;
    unsigned tracked = 0;
};
