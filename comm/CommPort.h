#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <sys/types.h>
#include <termios.h>

#include "comm/AnswerPace.h"
#include "comm/AnswerTiming.h"
#include "comm/CommLine.h"

// Read and write time-outs of the port in milliseconds, in the order the reads
// save and restore them. Every single read of the port waits as these say.
struct CommTimeouts {
    uint32_t readInterval;
    uint32_t readTotalMultiplier;
    uint32_t readTotalConstant;
    uint32_t writeTotalMultiplier;
    uint32_t writeTotalConstant;
};

// Whether the station keeps this device in exclusive mode while it has it
// open: a real serial device, not a pseudo-terminal.
bool KeepsExclusive(dev_t device);

// The station's only access to the serial line: COM port N is the entry
// COM<N> of the port folder (see PortFolder.h). Every operation is synchronous
// and reports failure as false or as a received count of 0.
class CCommPort {
public:
    CCommPort();
    virtual ~CCommPort();
    CCommPort(const CCommPort&) = delete;
    CCommPort& operator=(const CCommPort&) = delete;

    bool Configure(uint32_t portNumber, uint32_t baudRate, uint8_t parity);
    bool Open();
    void Close();
    bool IsOpen() const;
    // The line rests 10 ms before the request: after the read of an answer
    // from that read's end, so the work on the answer takes none of it;
    // otherwise from the call.
    bool Write(const uint8_t* bytes, size_t n);
    void WriteSettled(const uint8_t* bytes, size_t n);
    void ReadTimed(uint8_t* buffer, size_t n, size_t& received);
    void ReadDeadline(uint8_t* buffer, size_t n, size_t& received);

    // While *flag is true, waits and pauses end at once; the poll thread sets
    // it so that Stop never waits behind a read. Set it only while no other
    // thread uses the port. nullptr: never cancelled.
    void SetCancelFlag(const std::atomic<bool>* flag);
    uint32_t PortNumber() const { return portNumber; }
    // Why the latest Open failed, as errno (EWOULDBLOCK: another holder has the
    // port); 0 once an Open has succeeded and before any. Any thread may read it.
    int OpenError() const { return openError; }

    // The last request expects no answer (the preamble): the next write does
    // not wait for one.
    void NoAnswerOwed();
    // How long a timed read now waits for the first byte: 100 ms on a line
    // that answers in time, more on a line that has answered late.
    uint32_t AnswerAllowanceMs() const;
    // While an answer given up on may still come, waits up to ms for it and
    // learns from one that comes; true when it taught the port to wait longer.
    // For an idle line after a search that found nothing.
    bool HearLateAnswer(uint64_t ms);
    // The port counts as open over this line at this baud rate (at least 1),
    // with the line's clock, until Close or Open; for the fuzz target. The
    // line must outlive that.
    void SpeakOver(CommLine* scripted, uint32_t baud);

private:
    class DeviceLine;
    bool StillTheOpenDevice() const;
    size_t ReadOnce(uint8_t* buffer, size_t want);
    void StartRead();
    void WaitForRest(size_t total, uint64_t now, uint64_t end);
    void WaitForInput(uint64_t deadline) const;  // deadlines are monotonic us
    void Pause(uint64_t ms) const;
    void PauseUntil(uint64_t deadline) const;
    void PrepareWrite();
    uint64_t PauseEnd() const;
    void EndRead();
    void AwaitOwedAnswer(uint64_t pauseEnd);
    void GiveUpOwedAnswer();
    bool GivenUpMayCome(uint64_t now) const;
    void TakeFirstBytes(uint64_t at);
    bool SameAsGivenUp() const;
    void ForgetGivenUp(uint64_t at);
    void DrainAnswer();
    void WaitForQuiet(uint64_t notBefore);
    size_t InputWaiting() const;
    bool Send(const uint8_t* bytes, size_t n);
    bool WriteAll(const uint8_t* bytes, size_t n);
    bool WaitWritable() const;
    bool Cancelled() const;
    bool Failed(int error);

    int handle;
    termios lineSettings;
    CommTimeouts timeouts;
    uint32_t portNumber;
    uint32_t baudRate;
    uint8_t parity;
    dev_t openedDevice;  // identity of the device behind handle, for the health check
    ino_t openedInode;
    bool exclusive;  // handle is in exclusive mode
    const std::atomic<bool>* cancel;
    std::atomic<int> openError;
    std::unique_ptr<CommLine> device;  // over handle
    CommLine* line;                    // device, or the line given to SpeakOver
    struct Request {
        uint64_t at = 0;  // monotonic us, its end
        uint8_t bytes[16] = {};
        size_t n = 0;
    };
    Request last;
    AnswerPace pace;   // of the bytes of the read under way
    size_t readBytes;  // that read so far
    bool heard;     // a byte has come back for the last request, or none is owed
    bool answerRead;   // a read took the first bytes of the last request's answer
    uint64_t readEnd;  // when the latest read since then ended, monotonic us
    // An earlier request whose answer was given up on at the line's pace and
    // may still come, up to the ceiling after it; bytes that could be that
    // answer are taken for it.
    Request givenUp;
    bool givenUpOwed;
    bool sharing;   // the bytes being read are the answer to an earlier, identical request
    bool answeredEarlier;  // bytes after the last request were taken for an earlier one
    AnswerTiming timing;
    bool guessed;  // timing was taught by bytes taken for an earlier request's answer
    AnswerTiming beforeGuess;
};
