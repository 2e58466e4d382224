#include "comm/AnswerTiming.h"

#include <algorithm>

namespace {
constexpr uint64_t TimedReadMs = 100;
constexpr uint64_t LateMarginMs = 50;  // over the lateness an answer showed
constexpr uint64_t LateDecay = 64;     // answers in time take 1/64 of the way down each
constexpr uint64_t UsPerMs = 1000;
// A line keeps to its time when a few answers have come within a band this
// narrow; one then counts as at its time within the slack either side.
constexpr unsigned AnswersToKnowTheBand = 8;
constexpr uint64_t NarrowBandUs = 50000;
constexpr uint64_t BandSlackUs = 30000;
constexpr unsigned BandDraw = 8;
}  // namespace

uint64_t AnswerTiming::AllowanceMs() const
{
    return TimedReadMs + lateMs;
}

uint64_t AnswerTiming::WaitMs() const
{
    return std::min(CeilingMs, AllowanceMs() + lateMs);
}

void AnswerTiming::Answered(uint64_t afterUs)
{
    Track(afterUs);
    const uint64_t latenessMs = afterUs / UsPerMs;
    const uint64_t need = std::min(CeilingMs - TimedReadMs,
                                   latenessMs + LateMarginMs > TimedReadMs ? latenessMs + LateMarginMs - TimedReadMs : 0);
    if (need > lateMs) {
        if (latenessMs > AllowanceMs() || lateMs > 0)
            lateMs = need;
    } else {
        lateMs -= (lateMs - need + LateDecay - 1) / LateDecay;
    }
}

void AnswerTiming::LateBy(uint64_t afterUs)
{
    Raise(afterUs);
}

bool AnswerTiming::KeepsTo(uint64_t afterUs) const
{
    return tracked >= AnswersToKnowTheBand && Narrow() && afterUs + BandSlackUs >= earliestUs &&
           afterUs <= latestUs + BandSlackUs;
}

bool AnswerTiming::Narrow() const
{
    return tracked > 0 && latestUs - earliestUs <= NarrowBandUs;
}

void AnswerTiming::Raise(uint64_t afterUs)
{
    const uint64_t latenessMs = afterUs / UsPerMs;
    if (latenessMs + LateMarginMs > TimedReadMs)
        lateMs = std::max(lateMs, std::min(CeilingMs - TimedReadMs, latenessMs + LateMarginMs - TimedReadMs));
}

void AnswerTiming::Track(uint64_t afterUs)
{
    if (tracked == 0) {
        earliestUs = latestUs = afterUs;
    } else {
        latestUs = afterUs > latestUs ? afterUs : latestUs - (latestUs - afterUs) / BandDraw;
        earliestUs = afterUs < earliestUs ? afterUs : earliestUs + (afterUs - earliestUs) / BandDraw;
    }
    if (tracked < AnswersToKnowTheBand)
        ++tracked;
}
