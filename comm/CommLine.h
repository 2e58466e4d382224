#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Time, and the input and output of an open line, as the port uses them: the
// device's by default; a scripted line with a clock of its own stands in for
// it in the fuzz target (CCommPort::SpeakOver).
class CommLine {
public:
    enum class Input { None, Ready, Broken };  // of input, or room for output

    virtual ~CommLine() = default;
    virtual uint64_t NowUs() = 0;  // monotonic microseconds
    virtual void SleepUntil(uint64_t us) = 0;
    // Ready when input waits; None when none came by the time given.
    virtual Input WaitInput(uint64_t untilUs) = 0;
    // What has arrived, at most n bytes, at once; -1 and errno on failure.
    virtual ssize_t Read(uint8_t* buffer, size_t n) = 0;
    virtual ssize_t Write(const uint8_t* bytes, size_t n) = 0;
    // Ready when output can go on; None when it cannot yet by the time given.
    virtual Input WaitWritable(uint64_t untilUs) = 0;
    virtual size_t InputWaiting() = 0;
    virtual void DiscardInput() = 0;
    virtual void DrainOutput() = 0;
};
