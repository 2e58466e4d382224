#include "comm/AnswerPace.h"

namespace {
constexpr uint64_t BitsPerByte = 10;
}

void AnswerPace::SetLine(uint32_t rate)
{
    baud = rate > 0 ? rate : 1;
    known = false;
}

void AnswerPace::Seen(uint64_t at, size_t count)
{
    const uint64_t line = LineUs(count);
    const uint64_t begin = at > line ? at - line : 0;
    if (!known || begin < begun)
        begun = begin;
    known = true;
}

uint64_t AnswerPace::DueUs(size_t count) const
{
    return begun + LineUs(count);
}

// Rounded up, so that a count is never due before its last bit is in.
uint64_t AnswerPace::LineUs(size_t count) const
{
    return (uint64_t(count) * BitsPerByte * 1000000 + baud - 1) / baud;
}
