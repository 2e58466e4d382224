#include "comm/CommPort.h"

#include "comm/PortFolder.h"
#include "comm/PreciseSleep.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A read interval of all ones with zero totals: a read returns at once with
// whatever has arrived.
constexpr uint32_t ReadIntervalAtOnce = 0xFFFFFFFF;
constexpr CommTimeouts OpenTimeouts{ReadIntervalAtOnce, 0, 0, 0, 0};
constexpr uint32_t TimedReadMs = 100;
constexpr size_t TimedReadChunk = 100;  // asked for when more than twice this remain
constexpr uint64_t WritePauseMs = 10;
constexpr uint64_t ReopenFailedPauseMs = 100;
constexpr uint64_t DeadlineSlackMs = 80;
// 12 bit times per byte: start, 8 data, parity slot, stop and a gap.
constexpr uint64_t BitTimesPerByteMs = 12 * 1000;
constexpr uint64_t CancelSliceUs = 20000;  // how often a wait looks at the cancel flag
constexpr uint64_t NoLimit = UINT64_MAX;
constexpr uint64_t UsPerMs = 1000;

// An answer may begin up to the ceiling after its request (AnswerTiming). The
// line is quiet when no byte came for QuietGapMs.
constexpr uint64_t LateCeilingMs = AnswerTiming::CeilingMs;
constexpr uint64_t QuietGapMs = 10;

struct BaudEntry {
    uint32_t rate;
    speed_t constant;
};

constexpr BaudEntry BaudTable[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

struct ParityEntry {
    uint8_t code;
    tcflag_t flags;
};

constexpr ParityEntry ParityTable[] = {
    {0, 0},
    {1, PARENB | PARODD},
    {2, PARENB},
};

bool BaudConstant(uint32_t rate, speed_t& constant)
{
    for (const BaudEntry& entry : BaudTable) {
        if (entry.rate == rate) {
            constant = entry.constant;
            return true;
        }
    }
    return false;
}

bool ParityFlags(uint8_t code, tcflag_t& flags)
{
    for (const ParityEntry& entry : ParityTable) {
        if (entry.code == code) {
            flags = entry.flags;
            return true;
        }
    }
    return false;
}

timespec AsTimespec(uint64_t us)
{
    timespec t{};
    t.tv_sec = time_t(us / 1000000);
    t.tv_nsec = long(us % 1000000) * 1000;
    return t;
}

uint64_t LineTimeMs(size_t n, uint32_t baudRate)
{
    return uint64_t(n) * BitTimesPerByteMs / baudRate;
}

// The lock keeps a second station off the port, also one run as root.
bool Claim(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Pseudo-terminal slaves: the Unix 98 ones and the old BSD ones.
constexpr unsigned PtySlaveMajorFirst = 136;
constexpr unsigned PtySlaveMajorLast = 143;
constexpr unsigned OldPtySlaveMajor = 3;

bool PseudoTerminal(dev_t device)
{
    const unsigned number = major(device);
    return number == OldPtySlaveMajor || (number >= PtySlaveMajorFirst && number <= PtySlaveMajorLast);
}
}  // namespace

bool KeepsExclusive(dev_t device)
{
    return !PseudoTerminal(device);
}

namespace {

// Raw 8-bit line, one stop bit, no flow control of either kind. Parity errors
// are not checked on input, so a damaged byte reaches the reader as received
// and the frame check rejects it.
bool ApplyLineSettings(int fd, termios& settings, speed_t speed, tcflag_t parityFlags)
{
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD | parityFlags;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return cfsetispeed(&settings, speed) == 0 && cfsetospeed(&settings, speed) == 0 &&
           tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Opening the device raises DTR and RTS; the panel wants them inactive. A
// pseudo-terminal has no modem lines and refuses, which is harmless.
void HoldModemLinesInactive(int fd)
{
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
}

// When a single read stops waiting (monotonic us): the total time-out counts
// from its start, the interval time-out from its latest byte once one has come.
uint64_t ReadEndsAt(const CommTimeouts& t, size_t want, size_t got, uint64_t start,
                    uint64_t lastByte)
{
    uint64_t end = NoLimit;
    const uint64_t total = uint64_t(t.readTotalMultiplier) * want + t.readTotalConstant;
    if (total > 0)
        end = start + total * UsPerMs;
    if (got > 0 && t.readInterval > 0)
        end = std::min(end, lastByte + uint64_t(t.readInterval) * UsPerMs);
    return end;
}

bool ReturnsAtOnce(const CommTimeouts& t)
{
    return t.readInterval == ReadIntervalAtOnce && t.readTotalMultiplier == 0 &&
           t.readTotalConstant == 0;
}

}  // namespace

// The open device, through its descriptor, and the monotonic clock that the
// sleeps use.
class CCommPort::DeviceLine : public CommLine {
public:
    explicit DeviceLine(const int& fd) : fd(fd) {}

    uint64_t NowUs() override { return PreciseSleep::NowUs(); }
    void SleepUntil(uint64_t us) override { sleep.Until(us); }

    Input WaitInput(uint64_t untilUs) override
    {
        const uint64_t now = NowUs();
        pollfd line{fd, POLLIN, 0};
        const timespec wait = AsTimespec(untilUs > now ? untilUs - now : 0);
        if (ppoll(&line, 1, &wait, nullptr) <= 0)
            return Input::None;
        return line.revents & (POLLHUP | POLLERR | POLLNVAL) ? Input::Broken : Input::Ready;
    }

    ssize_t Read(uint8_t* buffer, size_t n) override { return read(fd, buffer, n); }
    ssize_t Write(const uint8_t* bytes, size_t n) override { return write(fd, bytes, n); }

    Input WaitWritable(uint64_t untilUs) override
    {
        const uint64_t now = NowUs();
        pollfd line{fd, POLLOUT, 0};
        const timespec wait = AsTimespec(untilUs > now ? untilUs - now : 0);
        const int ready = ppoll(&line, 1, &wait, nullptr);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            return Input::None;
        return ready > 0 && (line.revents & POLLOUT) ? Input::Ready : Input::Broken;
    }

    size_t InputWaiting() override
    {
        int count = 0;
        if (ioctl(fd, FIONREAD, &count) != 0 || count < 0)
            return 0;
        return size_t(count);
    }

    void DiscardInput() override { tcflush(fd, TCIFLUSH); }
    void DrainOutput() override { tcdrain(fd); }

private:
    const int& fd;
    PreciseSleep sleep;
};

CCommPort::CCommPort()
    : handle(-1), lineSettings{}, timeouts{}, portNumber(0), baudRate(0), parity(0),
      openedDevice(0), openedInode(0), exclusive(false), cancel(nullptr), openError(0), device(std::make_unique<DeviceLine>(handle)),
      line(device.get()), readBytes(0), heard(true), answerRead(false), readEnd(0), givenUpOwed(false), sharing(false), answeredEarlier(false), guessed(false)
{
}

CCommPort::~CCommPort()
{
    Close();
}

bool CCommPort::Configure(uint32_t number, uint32_t baud, uint8_t parityCode)
{
    portNumber = number;
    baudRate = baud;
    parity = parityCode;
    return Open();
}

bool CCommPort::Open()
{
    if (IsOpen())
        Close();
    if (portNumber == 0 || portNumber > 255)
        portNumber = 1;
    speed_t speed;
    tcflag_t parityFlags;
    if (!BaudConstant(baudRate, speed) || !ParityFlags(parity, parityFlags))
        return Failed(EINVAL);
    const int fd = open(ComPortPath(portNumber).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failed(errno);
    if (!Claim(fd)) {
        const int error = errno;
        close(fd);
        return Failed(error);
    }
    handle = fd;
    struct stat device;
    if (!ApplyLineSettings(fd, lineSettings, speed, parityFlags) || fstat(fd, &device) != 0) {
        const int error = errno;
        Close();
        return Failed(error);
    }
    HoldModemLinesInactive(fd);
    // A program that ignores the lock is kept off a real serial device by
    // its exclusive mode, given up on Close. Not on a pseudo-terminal, where
    // the mode outlives a killed station and shuts out the next start of an
    // ordinary user.
    exclusive = KeepsExclusive(device.st_rdev) && ioctl(fd, TIOCEXCL) == 0;
    openedDevice = device.st_rdev;
    openedInode = device.st_ino;
    pace.SetLine(baudRate);
    timeouts = OpenTimeouts;
    answerRead = false;
    openError = 0;
    return true;
}

void CCommPort::Close()
{
    if (handle >= 0) {
        if (exclusive)
            ioctl(handle, TIOCNXCL);
        close(handle);  // closing also gives up the lock
    }
    handle = -1;
    exclusive = false;
    line = device.get();
}

bool CCommPort::IsOpen() const
{
    return handle >= 0 || line != device.get();
}

void CCommPort::SpeakOver(CommLine* scripted, uint32_t baud)
{
    Close();
    line = scripted;
    baudRate = baud;
    pace.SetLine(baudRate);
    last = {};
    heard = true;
    answerRead = false;
    givenUpOwed = false;
    sharing = false;
    answeredEarlier = false;
    guessed = false;
    timing = {};
    timeouts = {ReadIntervalAtOnce, 0, 0, 0, 0};
}

bool CCommPort::Write(const uint8_t* bytes, size_t n)
{
    if (!IsOpen())
        return false;
    PrepareWrite();
    return Send(bytes, n);
}

void CCommPort::WriteSettled(const uint8_t* bytes, size_t n)
{
    if (!StillTheOpenDevice()) {
        heard = true;  // a new device owes nothing for the old one's requests
        givenUpOwed = false;
        sharing = false;
        if (!Open())
            Pause(ReopenFailedPauseMs);
    }
    if (!IsOpen())
        return;
    PrepareWrite();
    Send(bytes, n);
    Pause(LineTimeMs(n, baudRate));
}

void CCommPort::ReadTimed(uint8_t* buffer, size_t n, size_t& received)
{
    received = 0;
    if (!IsOpen())
        return;
    StartRead();
    const CommTimeouts saved = timeouts;
    timeouts.readInterval = TimedReadMs;
    timeouts.readTotalMultiplier = 0;
    // On a line known to be slow the first byte is waited for as long as the
    // next request would wait for it, so that a late answer still counts.
    timeouts.readTotalConstant = uint32_t(timing.Slow() ? timing.WaitMs() : TimedReadMs);
    while (received < n) {
        const size_t remaining = n - received;
        const size_t want = remaining > 2 * TimedReadChunk ? TimedReadChunk : remaining;
        const size_t got = ReadOnce(buffer + received, want);
        if (got == 0)
            break;
        received += got;
    }
    timeouts = saved;
    EndRead();
}

void CCommPort::ReadDeadline(uint8_t* buffer, size_t n, size_t& received)
{
    received = 0;
    if (!IsOpen() || n == 0)
        return;
    const uint64_t allowance = (LineTimeMs(n, baudRate) + DeadlineSlackMs + timing.LatenessMs()) * UsPerMs;
    StartRead();
    const uint64_t start = line->NowUs();
    for (;;) {
        const size_t got = ReadOnce(buffer + received, n - received);
        received += got;
        const uint64_t now = line->NowUs();
        if (received >= n || Cancelled() || (got == 0 && now - start > allowance)) {
            EndRead();
            return;
        }
        WaitForRest(readBytes + n - received, now, start + allowance + 1);
    }
}

void CCommPort::NoAnswerOwed()
{
    heard = true;
}

uint32_t CCommPort::AnswerAllowanceMs() const
{
    return uint32_t(timing.AllowanceMs());
}

bool CCommPort::HearLateAnswer(uint64_t ms)
{
    answerRead = false;  // the line is listened to while idle: the next request rests in full
    const uint64_t now = line->NowUs();
    if (!IsOpen() || (heard && !GivenUpMayCome(now)))
        return false;
    if (!heard && now >= last.at + LateCeilingMs * UsPerMs)
        GiveUpOwedAnswer();
    const uint64_t allowance = timing.AllowanceMs();
    WaitForInput(now + ms * UsPerMs);
    if (InputWaiting() == 0)
        return false;
    const uint64_t at = line->NowUs();
    if (GivenUpMayCome(at))
        ForgetGivenUp(at);
    else if (!heard)
        TakeFirstBytes(at);
    DrainAnswer();
    return timing.AllowanceMs() > allowance;
}

void CCommPort::SetCancelFlag(const std::atomic<bool>* flag)
{
    cancel = flag;
}

// Stands in for asking the driver for the port's properties: an unplugged
// adapter hangs the descriptor up, and a plugged-in one is a new device node
// behind the entry.
bool CCommPort::StillTheOpenDevice() const
{
    if (!IsOpen())
        return false;
    if (line != device.get())
        return true;
    pollfd line{handle, 0, 0};
    if (poll(&line, 1, 0) > 0)
        return false;
    struct stat device;
    return stat(ComPortPath(portNumber).c_str(), &device) == 0 &&
           device.st_rdev == openedDevice && device.st_ino == openedInode;
}

// One read as the time-out record says: at once with what has arrived, or
// waiting for want bytes until one of its time-outs runs out.
size_t CCommPort::ReadOnce(uint8_t* buffer, size_t want)
{
    const uint64_t start = line->NowUs();
    uint64_t lastByte = start;
    size_t got = 0;
    for (;;) {
        const ssize_t count = line->Read(buffer + got, want - got);
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return got;
        if (count > 0) {
            got += size_t(count);
            lastByte = line->NowUs();
            readBytes += size_t(count);
            pace.Seen(lastByte, readBytes);
            if (!heard && !sharing) {
                TakeFirstBytes(lastByte);
                answerRead = heard;
            }
        }
        if (got == want || ReturnsAtOnce(timeouts) || Cancelled())
            return got;
        const uint64_t end = ReadEndsAt(timeouts, want, got, start, lastByte);
        const uint64_t now = line->NowUs();
        if (now >= end)
            return got;
        WaitForRest(readBytes + want - got, now, end);
    }
}

// Each read takes the pace from its own bytes. A read of an answer's rest
// after its head would rather wake once more for the rest's first byte than
// time it from the head's: the head's first byte, after the long wait since
// the request, is the one a loaded machine sees latest.
void CCommPort::StartRead()
{
    pace.Forget();
    readBytes = 0;
}

// The rest of a read's bytes cannot come sooner than the line's pace allows:
// one wake-up for all of them, not one a byte. An answer behind its pace has
// paused: a byte still missing is read as soon as it comes and sets the pace
// anew.
void CCommPort::WaitForRest(size_t total, uint64_t now, uint64_t end)
{
    if (pace.Known() && now < pace.DueUs(total)) {
        PauseUntil(std::min(end, pace.DueUs(total)));
        return;
    }
    pace.Forget();
    WaitForInput(end);
}

// Returns when input waits, at the deadline (monotonic us) or on cancel. A
// hung-up or failed line reports itself at once and for good, so the rest of
// the wait is slept out rather than spun.
void CCommPort::WaitForInput(uint64_t deadline) const
{
    while (!Cancelled()) {
        const uint64_t now = line->NowUs();
        if (now >= deadline)
            return;
        const CommLine::Input input = line->WaitInput(std::min(deadline, now + CancelSliceUs));
        if (input == CommLine::Input::None)
            continue;
        if (input == CommLine::Input::Broken)
            PauseUntil(deadline);
        return;
    }
}

void CCommPort::Pause(uint64_t ms) const
{
    PauseUntil(line->NowUs() + ms * UsPerMs);
}

// Sleeps to the absolute deadline (monotonic us), looking at the cancel flag
// between slices so that it ends the pause soon.
void CCommPort::PauseUntil(uint64_t deadline) const
{
    while (!Cancelled()) {
        const uint64_t now = line->NowUs();
        if (now >= deadline)
            return;
        line->SleepUntil(std::min(deadline, now + CancelSliceUs));
    }
}

// Earlier output goes out first, and the answer read next holds nothing that
// came before this request: an answer still owed for the last request is
// waited for as long as the line has shown it may take, and the line must
// have been quiet for a while, so that bytes of an answer given up on never
// count for this request.
void CCommPort::PrepareWrite()
{
    const uint64_t pauseEnd = PauseEnd();
    if (sharing) {
        sharing = false;
        DrainAnswer();  // the rest of the earlier request's answer
    }
    AwaitOwedAnswer(pauseEnd);
    WaitForQuiet(pauseEnd);
    line->DrainOutput();
    line->DiscardInput();
}

// The line rests 10 ms before each request. After the read of an answer it
// rests from that read's end, so that the station's work on the answer takes
// none of the line's time; any other write rests its full 10 ms from now: the
// first, one after a write, one after a lost answer or after the port was left
// alone for longer than the rest.
uint64_t CCommPort::PauseEnd() const
{
    const uint64_t now = line->NowUs();
    const uint64_t rest = WritePauseMs * UsPerMs;
    if (answerRead && now < readEnd + rest)
        return readEnd + rest;
    return now + rest;
}

// The read is over; after one of an answer the line rests from here.
void CCommPort::EndRead()
{
    if (answerRead)
        readEnd = line->NowUs();
}

// The last request had no byte back yet. On a line that has not answered late
// its answer is waited for during the pause alone; on a slow one up to the
// wait the lateness gives. An answer that comes is late and teaches the
// allowance; one that does not is given up on.
void CCommPort::AwaitOwedAnswer(uint64_t pauseEnd)
{
    while (!heard && !Cancelled()) {
        if (line->NowUs() >= last.at + LateCeilingMs * UsPerMs)
            break;
        // What bytes taken for an earlier answer taught is proved by the last
        // request's own answer, which may come as late as that one did.
        const uint64_t waitEnd = last.at + (guessed ? LateCeilingMs : timing.WaitMs()) * UsPerMs;
        WaitForInput(timing.Slow() ? std::max(pauseEnd, waitEnd) : pauseEnd);
        if (InputWaiting() == 0)
            break;
        const uint64_t at = line->NowUs();
        if (GivenUpMayCome(at))
            ForgetGivenUp(at);
        else
            TakeFirstBytes(at);
        DrainAnswer();
    }
    if (!heard)
        GiveUpOwedAnswer();
}

// The last request's answer is no longer waited for; unless an earlier one
// given up on may still come, it is the one bytes may yet be taken for. When
// bytes after it taught a line that had not answered late that it is slow,
// and its own answer did not come by the ceiling, they were its own answer
// after all, and what they taught is taken back.
void CCommPort::GiveUpOwedAnswer()
{
    heard = true;
    if (guessed && answeredEarlier)
        timing = beforeGuess;  // the bytes were its own answer: the line is as it was
    guessed = false;
    if (!answeredEarlier && !GivenUpMayCome(line->NowUs())) {
        givenUp = last;
        givenUpOwed = true;
    }
}

bool CCommPort::GivenUpMayCome(uint64_t now) const
{
    return givenUpOwed && now < givenUp.at + LateCeilingMs * UsPerMs;
}

// The first bytes back since the last request, at the given time: its answer,
// unless it asks again what a request given up on asked, whose answer may
// still come, and the line does not keep to a time they came at. Then they are
// taken for that answer (see ForgetGivenUp), which serves for the same question
// asked again, and the last request's own answer is still owed. (After a
// request of another kind the earlier one was the last of an exchange that
// failed: the panel is identified anew, and no answer of the exchanges that
// do so passes for another's.)
void CCommPort::TakeFirstBytes(uint64_t at)
{
    const uint64_t after = at - last.at;
    if (GivenUpMayCome(at) && SameAsGivenUp() && !timing.KeepsTo(after)) {
        ForgetGivenUp(at);
        sharing = true;
        return;
    }
    givenUpOwed = false;
    heard = true;
    guessed = false;
    timing.Answered(after);
}

bool CCommPort::SameAsGivenUp() const
{
    return givenUp.n == last.n && std::memcmp(givenUp.bytes, last.bytes, last.n) == 0;
}

// Bytes at the given time are taken for the answer given up on. A line that
// has not answered late shows by them that it has turned slow, the only way
// it can, since it is not waited for; on a line known to be slow they teach
// nothing, as they may be the last request's answer. Should the last
// request's own answer not come, they were most likely that.
void CCommPort::ForgetGivenUp(uint64_t at)
{
    givenUpOwed = false;
    answeredEarlier = true;
    if (!timing.Slow()) {
        beforeGuess = timing;
        guessed = true;
        timing.LateBy(at - givenUp.at);
    }
}

// Waits until no byte has come for the quiet gap and throws away what came.
void CCommPort::DrainAnswer()
{
    WaitForQuiet(line->NowUs() + QuietGapMs * UsPerMs);
    line->DiscardInput();
}

// Sleeps at least until notBefore, then on until no byte has come for the
// quiet gap, but no more than the ceiling longer, so that a line that never
// stops talking cannot hold the request for ever; what came is discarded.
// Bytes already there may have come a moment ago, after notBefore was set
// (which may have passed): the gap is counted from them too.
void CCommPort::WaitForQuiet(uint64_t notBefore)
{
    const uint64_t giveUp = notBefore + LateCeilingMs * UsPerMs;
    uint64_t until = notBefore;
    size_t waiting = InputWaiting();
    if (waiting > 0) {
        line->DiscardInput();
        until = std::max(notBefore, line->NowUs() + QuietGapMs * UsPerMs);
        waiting = InputWaiting();
    }
    for (;;) {
        PauseUntil(until);
        if (Cancelled())
            return;
        const size_t now = InputWaiting();
        if (now == waiting || line->NowUs() >= giveUp)
            return;
        line->DiscardInput();
        waiting = InputWaiting();
        until = line->NowUs() + QuietGapMs * UsPerMs;
    }
}

size_t CCommPort::InputWaiting() const
{
    return line->InputWaiting();
}

// The request goes out whole; from its end the port waits for its answer.
bool CCommPort::Send(const uint8_t* bytes, size_t n)
{
    const bool sent = WriteAll(bytes, n);
    last.at = line->NowUs();
    last.n = std::min(n, sizeof last.bytes);
    std::memcpy(last.bytes, bytes, last.n);
    heard = false;
    answerRead = false;
    sharing = false;
    answeredEarlier = false;
    guessed = false;
    return sent;
}

bool CCommPort::WriteAll(const uint8_t* bytes, size_t n)
{
    size_t sent = 0;
    while (sent < n) {
        const ssize_t count = line->Write(bytes + sent, n - sent);
        if (count > 0)
            sent += size_t(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && errno == EAGAIN && WaitWritable())
            continue;
        else
            return false;
    }
    return true;
}

// Writes have no time limit; only a broken line or the cancel flag end the wait.
bool CCommPort::WaitWritable() const
{
    while (!Cancelled()) {
        const CommLine::Input output = line->WaitWritable(line->NowUs() + CancelSliceUs);
        if (output != CommLine::Input::None)
            return output == CommLine::Input::Ready;
    }
    return false;
}

// Keeps the reason of a failed Open; the port stays closed.
bool CCommPort::Failed(int error)
{
    openError = error != 0 ? error : EIO;
    return false;
}

bool CCommPort::Cancelled() const
{
    return cancel != nullptr && cancel->load();
}
