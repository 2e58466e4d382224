#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <sys/types.h>
#include <termios.h>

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
    // The port counts as open over this line at this baud rate (at least 1),
    // with the line's clock, until Close or Open; for the fuzz target. The
    // line must outlive that.
    void SpeakOver(CommLine* scripted, uint32_t baud);

private:
    class DeviceLine;
    bool StillTheOpenDevice() const;
    size_t ReadOnce(uint8_t* buffer, size_t want);
    uint64_t ByteTimeUs() const;
    void WaitForInput(uint64_t deadline) const;  // deadlines are monotonic us
    void Pause(uint64_t ms) const;
    void PauseUntil(uint64_t deadline) const;
    void PrepareWrite();
    bool AwaitOwedAnswer();
    void WaitForQuiet(uint64_t notBefore);
    size_t InputWaiting() const;
    void Heard(uint64_t at, bool late);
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
    const std::atomic<bool>* cancel;
    std::atomic<int> openError;
    std::unique_ptr<CommLine> device;  // over handle
    CommLine* line;                    // device, or the line given to SpeakOver
    uint64_t writtenAt;  // monotonic us, the end of the last request
    bool heard;          // a byte has come back for the last request, or none is owed
    uint64_t lateMs;     // learnt: how much later than 100 ms the answers may begin
};
