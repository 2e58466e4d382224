#include "comm/CommPort.h"
#include "comm/PseudoTerminal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <numeric>
#include <csignal>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using ReadOperation = void (CCommPort::*)(uint8_t*, size_t, size_t&);

uint64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// What reaches the station's side of a line, seen through a second
// descriptor on it: the far end's bytes get there through the
// pseudo-terminal's flush, which a loaded machine delays, so their times at
// the sender say little of when the port could see them. A byte counted at
// one look came after the look before it; stretches are bounded from above.
class PortSideWatch {
public:
    explicit PortSideWatch(const std::string& slavePath)
        : fd(open(slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK)), start(NowUs())
    {
        watcher = std::thread([this] { Watch(); });
    }
    ~PortSideWatch() { Stop(); }

    void Stop()
    {
        watching = false;
        if (watcher.joinable())
            watcher.join();
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    // After Stop: the line may have been quiet this long, from the start until
    // the latest byte seen, at most.
    uint64_t LongestGapUs() const { return longestGapUs; }
    // After Stop: the longest of those stretches that began before the moment given.
    uint64_t LongestGapBeganBeforeUs(uint64_t at) const
    {
        uint64_t longest = 0;
        for (const Stretch& stretch : stretches)
            if (stretch.fromUs < at)
                longest = std::max(longest, stretch.us);
        return longest;
    }
    // After Stop: the latest byte seen came after this moment.
    uint64_t LatestByteAfterUs() const { return latestAfter; }

private:
    void Watch()
    {
        int before = 0;
        uint64_t looked = start;
        while (watching) {
            int count = 0;
            if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0)
                return;
            const uint64_t now = NowUs();
            if (count > before) {
                stretches.push_back({latestAfter, now - latestAfter});
                longestGapUs = std::max(longestGapUs, now - latestAfter);
                latestAfter = looked;
            }
            before = count;
            looked = now;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    int fd;
    const uint64_t start;
    uint64_t latestAfter = start;
    uint64_t longestGapUs = 0;
    struct Stretch {
        uint64_t fromUs;
        uint64_t us;
    };
    std::vector<Stretch> stretches;
    std::atomic<bool> watching{true};
    std::thread watcher;
};

// The panel's side on COM1 and a station port opened on it at 9600 8N1.
class CommPortTest : public ScratchConfigHome {
protected:
    void SetUp() override
    {
        ScratchConfigHome::SetUp();
        ASSERT_TRUE(line.IsReady());
        Link(1, line.SlavePath());
    }

    void OpenAt(uint32_t baud)
    {
        ASSERT_TRUE(port.Configure(1, baud, 0));
    }

    PseudoTerminal line;
    CCommPort port;
    const std::vector<uint8_t> request{0x55, 0x0D, 0xAA};
};

TEST_F(CommPortTest, PortNumberOutOfRangeOpensCom1)
{
    struct Row {
        uint32_t number;
        bool opens;
        uint32_t numberAfter;
    };
    const Row rows[] = {{0, true, 1}, {256, true, 1}, {0xFFFFFFFF, true, 1}, {1, true, 1}, {7, false, 7}};
    for (const Row& row : rows) {
        CCommPort station;
        EXPECT_EQ(station.Configure(row.number, 9600, 0), row.opens) << row.number;
        EXPECT_EQ(station.IsOpen(), row.opens) << row.number;
        EXPECT_EQ(station.PortNumber(), row.numberAfter) << row.number;
    }
}

// The master of a pseudo-terminal reports the settings of its slave.
TEST_F(CommPortTest, LineSettingsFollowBaudAndParity)
{
    struct Row {
        uint32_t baud;
        uint8_t parity;
        bool opens;
        speed_t speed;
        tcflag_t parityFlags;
    };
    const Row rows[] = {
        {9600, 0, true, B9600, 0},          {19200, 1, true, B19200, PARENB | PARODD},
        {115200, 2, true, B115200, PARENB}, {14400, 0, false, 0, 0},
        {0, 0, false, 0, 0},                {9600, 3, false, 0, 0},
    };
    for (const Row& row : rows) {
        const std::string what = std::to_string(row.baud) + " parity " + std::to_string(row.parity);
        CCommPort station;
        ASSERT_EQ(station.Configure(1, row.baud, row.parity), row.opens) << what;
        EXPECT_EQ(station.IsOpen(), row.opens) << what;
        if (!row.opens)
            continue;
        termios settings;
        ASSERT_EQ(tcgetattr(line.Master(), &settings), 0) << what;
        EXPECT_EQ(cfgetospeed(&settings), row.speed) << what;
        EXPECT_EQ(cfgetispeed(&settings), row.speed) << what;
        // A pseudo-terminal always drops PARENB; PARODD tells odd from even.
        EXPECT_EQ(settings.c_cflag & (CSIZE | CSTOPB | PARODD | CRTSCTS), CS8 | (row.parityFlags & PARODD))
            << what;
        EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD)) << what;
        EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u) << what;
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u) << what;
        EXPECT_EQ(settings.c_oflag & OPOST, 0u) << what;
    }
}

// Held by another station port, or by a program that only locks the device
// (as one running as root would get past the exclusive mode).
TEST_F(CommPortTest, HeldPortIsRefusedUntilReleased)
{
    for (const bool byLockOnly : {false, true}) {
        SCOPED_TRACE(byLockOnly ? "locked descriptor" : "other station port");
        auto other = std::make_unique<CCommPort>();
        int locked = -1;
        if (byLockOnly) {
            locked = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(locked, 0);
            ASSERT_EQ(flock(locked, LOCK_EX | LOCK_NB), 0);
        } else {
            ASSERT_TRUE(other->Configure(1, 9600, 0));
        }
        CCommPort station;
        EXPECT_FALSE(station.Configure(1, 9600, 0));
        EXPECT_FALSE(station.IsOpen());

        other.reset();
        if (locked >= 0)
            close(locked);
        station.WriteSettled(request.data(), request.size());
        EXPECT_TRUE(station.IsOpen());
        EXPECT_EQ(line.Receive(request.size(), 2000), request);
    }
}

// A station killed outright leaves the terminal open to the next start: no
// exclusive mode is left behind (an ordinary user could not get past it), and
// the lock, which dies with its holder, kept the second station off meanwhile.
TEST_F(CommPortTest, KilledHolderLeavesThePortFreeForTheNext)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        CCommPort killed;
        const char opened = killed.Configure(1, 9600, 0) ? 'y' : 'n';
        if (write(ready[1], &opened, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    close(ready[0]);
    ASSERT_EQ(opened, 'y');

    CCommPort second;
    EXPECT_FALSE(second.Configure(1, 9600, 0));
    EXPECT_EQ(second.OpenError(), EWOULDBLOCK);

    ASSERT_EQ(kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    const int look = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(look, 0);
    int exclusive = -1;
    ASSERT_EQ(ioctl(look, TIOCGEXCL, &exclusive), 0);
    close(look);
    EXPECT_EQ(exclusive, 0) << "the killed station left the terminal exclusive";
    EXPECT_TRUE(second.Open());
    EXPECT_EQ(second.OpenError(), 0);
}

// The reason of a failed Open is kept, for the window to tell.
TEST_F(CommPortTest, FailedOpenKeepsItsReason)
{
    const std::string regular = home + "/plain-file";
    { std::ofstream(regular) << "x"; }
    Link(2, home + "/unplugged");  // an adapter's link, its device gone
    Link(3, regular);
    struct Row {
        const char* what;
        uint32_t number;
        int error;
    };
    const Row rows[] = {
        {"no entry", 7, ENOENT},
        {"link to nothing", 2, ENOENT},
        {"not a terminal", 3, ENOTTY},
        {"a terminal", 1, 0},
    };
    for (const Row& row : rows) {
        CCommPort station;
        EXPECT_EQ(station.Configure(row.number, 9600, 0), row.error == 0) << row.what;
        EXPECT_EQ(station.OpenError(), row.error) << row.what;
    }
    CCommPort station;
    EXPECT_FALSE(station.Configure(1, 14400, 0));
    EXPECT_EQ(station.OpenError(), EINVAL) << "a baud rate the line has not";
}

TEST_F(CommPortTest, EmptyReadOrClosedPortGivesNothingAtOnce)
{
    struct Row {
        const char* what;
        ReadOperation read;
        bool open;
        size_t n;
    };
    const Row rows[] = {
        {"timed, n 0", &CCommPort::ReadTimed, true, 0},
        {"deadline, n 0", &CCommPort::ReadDeadline, true, 0},
        {"timed, closed", &CCommPort::ReadTimed, false, 16},
        {"deadline, closed", &CCommPort::ReadDeadline, false, 16},
    };
    ASSERT_TRUE(line.Send({1, 2, 3, 4}));
    for (const Row& row : rows) {
        CCommPort station;
        if (row.open) {
            ASSERT_TRUE(station.Configure(1, 9600, 0)) << row.what;
        }
        uint8_t buffer[16] = {};
        size_t received = 99;
        const uint64_t start = NowMs();
        (station.*row.read)(buffer, row.n, received);
        EXPECT_EQ(received, 0u) << row.what;
        EXPECT_LT(NowMs() - start, 50u) << row.what;
    }
    CCommPort closed;
    EXPECT_FALSE(closed.Write(request.data(), request.size()));
}

// Waits are bounded from both sides: a read that ends early drops a late
// answer, one that ends late slows every exchange. The margin is what a
// loaded machine adds to a wake-up.
constexpr uint64_t WakeMarginMs = 60;

TEST_F(CommPortTest, TimedReadEndsAfterItsTimeOutOrAsSoonAsTheBytesAreIn)
{
    OpenAt(9600);
    uint8_t buffer[3];
    size_t received = 99;
    uint64_t start = NowMs();
    port.ReadTimed(buffer, 3, received);
    uint64_t elapsed = NowMs() - start;
    EXPECT_EQ(received, 0u);
    EXPECT_GE(elapsed, 100u);
    EXPECT_LE(elapsed, 100u + WakeMarginMs);

    ASSERT_TRUE(line.Send({1, 2, 3}));
    start = NowMs();
    port.ReadTimed(buffer, 3, received);
    elapsed = NowMs() - start;
    EXPECT_EQ(received, 3u);
    EXPECT_LE(elapsed, WakeMarginMs) << "every byte was in";
}

TEST_F(CommPortTest, SurplusBytesWaitUntilTheNextWrite)
{
    OpenAt(9600);
    ASSERT_TRUE(line.Send({1, 2, 3, 4, 5, 6, 7}));
    uint8_t buffer[8] = {};
    size_t received = 0;
    port.ReadTimed(buffer, 3, received);
    ASSERT_EQ(std::vector<uint8_t>(buffer, buffer + received), (std::vector<uint8_t>{1, 2, 3}));
    port.ReadTimed(buffer, 1, received);
    ASSERT_EQ(std::vector<uint8_t>(buffer, buffer + received), std::vector<uint8_t>{4});

    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    ASSERT_TRUE(line.Send({0x42, 0x43}));
    port.ReadTimed(buffer, 8, received);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), (std::vector<uint8_t>{0x42, 0x43}));
}

TEST_F(CommPortTest, DeadlineReadCollectsAShortAnswer)
{
    OpenAt(9600);
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    ASSERT_TRUE(line.Send({9, 8, 7}));
    uint8_t buffer[16] = {};
    size_t received = 0;
    const uint64_t start = NowMs();
    port.ReadDeadline(buffer, 16, received);
    const uint64_t elapsed = NowMs() - start;
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_GE(elapsed, 100u);
    EXPECT_LE(elapsed, 100u + WakeMarginMs);
}

// The deadline is the line time of 16 bytes and 80 ms, at any baud rate, and
// a timed read before it leaves the port's time-outs as they were, so that
// the deadline read's single reads still return at once.
TEST_F(CommPortTest, DeadlineReadOnASilentLineLastsItsDeadline)
{
    struct Row {
        uint32_t baud;
        bool timedReadFirst;
        uint64_t deadlineMs;
    };
    const Row rows[] = {{9600, false, 100}, {9600, true, 100}, {300, false, 720}, {1200, true, 240}};
    for (const Row& row : rows) {
        const std::string what = std::to_string(row.baud) + (row.timedReadFirst ? " after a timed read" : "");
        CCommPort station;
        ASSERT_TRUE(station.Configure(1, row.baud, 0)) << what;
        uint8_t buffer[16];
        size_t received = 99;
        if (row.timedReadFirst)
            station.ReadTimed(buffer, 3, received);
        const uint64_t start = NowMs();
        station.ReadDeadline(buffer, 16, received);
        const uint64_t elapsed = NowMs() - start;
        EXPECT_EQ(received, 0u) << what;
        EXPECT_GE(elapsed, row.deadlineMs) << what;
        EXPECT_LE(elapsed, row.deadlineMs + WakeMarginMs) << what;
    }
}

// A timed read that got all it asked for leaves the time-outs as they were
// too: the deadline read after it, on a silent line, ends at its own deadline
// (16 bytes at 4800 baud and 80 ms), not a timed read's 100 ms past it.
TEST_F(CommPortTest, DeadlineReadAfterACompleteTimedReadKeepsItsOwnTime)
{
    OpenAt(4800);
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    ASSERT_TRUE(line.Send({0x81, 0x10, 0x3B}));
    uint8_t buffer[16];
    size_t received = 0;
    port.ReadTimed(buffer, 3, received);
    ASSERT_EQ(received, 3u);
    const uint64_t start = NowMs();
    port.ReadDeadline(buffer, 16, received);
    const uint64_t elapsed = NowMs() - start;
    EXPECT_EQ(received, 0u);
    EXPECT_GE(elapsed, 120u);
    EXPECT_LE(elapsed, 120u + WakeMarginMs);
}

// The line rests at least 10 ms before each request, and not much more: the
// least of twenty shows it, whatever the load. After an answer the rest counts
// from the answer: the station's work on it (here a wait) falls inside the
// rest. Any other write rests its 10 ms from the call: after a write, and the
// first after opening, even with an answer read before it.
TEST_F(CommPortTest, WriteComesAfterItsPauseAndNoLater)
{
    struct Row {
        const char* name;
        bool answered;  // the request before was answered and the answer read
        unsigned workMs;
        bool reopened;  // the port was opened anew after that
    };
    const Row rows[] = {{"a write after a write", false, 0, false},
                        {"after an answer", true, 0, false},
                        {"after an answer and 5 ms of work on it", true, 5, false},
                        {"the first write after opening", true, 0, true}};
    const std::vector<uint8_t> answer{0x81, 0x10, 0x3B};
    for (const Row& row : rows) {
        OpenAt(9600);
        ASSERT_TRUE(port.Write(request.data(), request.size()));
        ASSERT_EQ(line.Receive(request.size(), 2000), request);
        uint64_t shortest = UINT64_MAX;
        for (int i = 0; i < 20; ++i) {
            uint64_t from = NowUs();  // before the answer went, or the call
            if (row.answered) {
                ASSERT_TRUE(line.Send(answer));
                uint8_t buffer[3];
                size_t received = 0;
                port.ReadTimed(buffer, 3, received);
                ASSERT_EQ(received, 3u);
                std::this_thread::sleep_for(std::chrono::milliseconds(row.workMs));
            }
            if (row.reopened) {
                OpenAt(9600);
                from = NowUs();
            }
            ASSERT_TRUE(port.Write(request.data(), request.size()));
            ASSERT_EQ(line.Receive(request.size(), 2000), request);
            const uint64_t gap = NowUs() - from;
            EXPECT_GE(gap, 10000u) << row.name << ", write " << i;
            shortest = std::min(shortest, gap);
        }
        EXPECT_LE(shortest, 12000u) << row.name;
    }
}

// A line that answers in time and loses answers (noise, a loose contact): a
// lost answer costs the timed read and the pause, 110 ms from the read's start
// to the next request, however many are lost in a row, and teaches nothing.
TEST_F(CommPortTest, LostAnswerOnALineThatAnswersInTimeCostsTheReadAndThePause)
{
    OpenAt(9600);
    const std::vector<uint8_t> answer{0x81, 0x00, 0x2B};
    uint8_t buffer[3];
    size_t received = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(port.Write(request.data(), request.size()));
        ASSERT_EQ(line.Receive(request.size(), 2000), request);
        ASSERT_TRUE(line.Send(answer));
        port.ReadTimed(buffer, 3, received);
        ASSERT_EQ(received, 3u);
    }
    for (const unsigned lostInARow : {1u, 2u, 3u}) {
        for (unsigned i = 0; i < lostInARow; ++i) {
            ASSERT_TRUE(port.Write(request.data(), request.size()));
            ASSERT_EQ(line.Receive(request.size(), 2000), request);
            const uint64_t start = NowUs();
            port.ReadTimed(buffer, 3, received);
            ASSERT_EQ(received, 0u);
            ASSERT_TRUE(port.Write(request.data(), request.size()));
            const uint64_t gap = NowUs() - start;
            EXPECT_GE(gap, 110000u) << lostInARow << " lost, the " << i + 1 << ". of them";
            EXPECT_LE(gap, 110000u + WakeMarginMs * 1000) << lostInARow << " lost, the " << i + 1 << ". of them";
            ASSERT_EQ(line.Receive(request.size(), 2000), request);
            if (i + 1 < lostInARow)
                continue;
            ASSERT_TRUE(line.Send(answer));
            port.ReadTimed(buffer, 3, received);
            ASSERT_EQ(received, 3u);
        }
        EXPECT_EQ(port.AnswerAllowanceMs(), 100u);
    }
}

// Once the line has answered late, a lost answer is waited for as long again
// as the line has been late, and no longer: not for the ceiling of a second.
// The first attempt's own read waits that long, so a late answer still counts.
TEST_F(CommPortTest, OnASlowLineALostAnswerIsWaitedForAsLateAgainNotForTheCeiling)
{
    OpenAt(9600);
    const std::vector<uint8_t> answer{0x81, 0x00, 0x2B};
    uint8_t buffer[16];
    size_t received = 0;
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    const uint64_t asked = NowMs();
    port.ReadTimed(buffer, 3, received);
    ASSERT_EQ(received, 0u);
    std::thread panel([&] {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(asked + 150 - NowMs()));
        line.Send(answer);
    });
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    const uint64_t askedAgain = NowMs();
    // The second request's own answer comes later still, after the next
    // request is due: it is waited for, and proves the line slow.
    std::thread ownAnswer([&] {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(askedAgain + 250 - NowMs()));
        line.Send(answer);
    });
    port.ReadTimed(buffer, 3, received);
    panel.join();
    EXPECT_GE(port.AnswerAllowanceMs(), 190u) << "the late answer taught the allowance";
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(port.Write(request.data(), request.size()));
        ASSERT_EQ(line.Receive(request.size(), 2000), request);
        ASSERT_TRUE(line.Send(answer));
        port.ReadTimed(buffer, 3, received);
        ASSERT_EQ(received, 3u);
    }
    ownAnswer.join();
    ASSERT_GE(port.AnswerAllowanceMs(), 290u) << "the second late answer raised the allowance";

    const uint64_t allowance = port.AnswerAllowanceMs();
    const uint64_t waitMs = 2 * allowance - 100;
    ASSERT_LT(waitMs, 700u);
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    const uint64_t start = NowUs();
    port.ReadTimed(buffer, 3, received);
    ASSERT_EQ(received, 0u);
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    const uint64_t gap = NowUs() - start;
    EXPECT_GE(gap, (waitMs + 10) * 1000) << "allowance " << allowance;
    EXPECT_LE(gap, (waitMs + 10 + WakeMarginMs) * 1000) << "allowance " << allowance;
    ASSERT_EQ(line.Receive(request.size(), 2000), request);

    // An answer later than the allowance but within that wait is the first
    // attempt's own.
    const uint64_t askedLate = NowMs();
    std::thread latePanel([&] {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(askedLate + allowance + 20 - NowMs()));
        line.Send(answer);
    });
    port.ReadTimed(buffer, 3, received);
    latePanel.join();
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), answer);
}

// Exclusive mode is kept on real serial devices only: on a pseudo-terminal it
// would outlive a killed station (see the test above).
TEST_F(CommPortTest, ExclusiveModeOnRealSerialDevicesOnly)
{
    struct stat terminal{};
    ASSERT_EQ(stat(line.SlavePath().c_str(), &terminal), 0);
    EXPECT_FALSE(KeepsExclusive(terminal.st_rdev)) << line.SlavePath();
    struct Row {
        const char* name;
        unsigned major, minor;
        bool exclusive;
    };
    const Row rows[] = {{"ttyS0", 4, 64, true},    {"ttyUSB0", 188, 0, true}, {"ttyACM0", 166, 0, true},
                        {"ttyAMA0", 204, 64, true}, {"pts/0", 136, 0, false},  {"pts/1048575", 143, 255, false},
                        {"ttyp0", 3, 0, false}};
    for (const Row& row : rows)
        EXPECT_EQ(KeepsExclusive(makedev(row.major, row.minor)), row.exclusive) << row.name;

    OpenAt(9600);
    const int look = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(look, 0) << "a second opening of the terminal is refused";
    int exclusive = -1;
    ASSERT_EQ(ioctl(look, TIOCGEXCL, &exclusive), 0);
    close(look);
    EXPECT_EQ(exclusive, 0);
}

// A line that has never answered late is not waited for: an answer that
// comes after its read gave up lands after the next request. Coming for the
// same request asked again, it serves as the answer to both and teaches the
// allowance; the second request's own answer is then waited for and thrown
// away before the next request goes out, so the next read sees only its own
// answer.
TEST_F(CommPortTest, LateAnswerIsDrainedBeforeTheNextRequestAndTeachesTheAllowance)
{
    OpenAt(9600);
    EXPECT_EQ(port.AnswerAllowanceMs(), 100u);
    const std::vector<uint8_t> late{0x81, 0x01, 0x2A}, next{0x81, 0x00, 0x2B};
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    const uint64_t asked = NowMs();
    uint8_t buffer[16];
    size_t received = 99;
    port.ReadTimed(buffer, 3, received);
    ASSERT_EQ(received, 0u);
    std::thread panel([&] {
        // The far end answers 300 ms after the request: the stimulus, not a wait for the port.
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(asked + 300 - NowMs()));
        line.Send(late);
    });
    uint64_t sharedAt = 0;
    for (int i = 0; i < 4 && received == 0; ++i) {
        ASSERT_TRUE(port.Write(request.data(), request.size()));
        ASSERT_EQ(line.Receive(request.size(), 2000), request);
        sharedAt = NowMs();
        port.ReadTimed(buffer, 3, received);
    }
    panel.join();
    EXPECT_GE(port.AnswerAllowanceMs(), 340u);
    EXPECT_LE(port.AnswerAllowanceMs(), 700u) << "well short of the ceiling, however late the far end ran";
    // Should a loaded machine have held the far end back into a pause, the
    // answer came while no later request was out: thrown away, it taught the
    // allowance all the same, and no answer is owed.
    if (received != 0) {
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), late);
        std::thread ownAnswer([&] {
            std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                          std::chrono::milliseconds(sharedAt + 300 - NowMs()));
            line.Send(late);
        });
        ASSERT_TRUE(port.Write(request.data(), request.size()));
        const uint64_t written = NowMs();
        ownAnswer.join();
        EXPECT_GE(written, sharedAt + 300) << "the request went out before the late answer";
    } else {
        ASSERT_TRUE(port.Write(request.data(), request.size()));
    }
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    ASSERT_TRUE(line.Send(next));
    port.ReadTimed(buffer, 3, received);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), next);

    // On a line known to be slow, an answer in time but near the end of the
    // wait raises it as well: the next one may come later still.
    const uint32_t learnt = port.AnswerAllowanceMs();
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    const uint64_t askedAgain = NowMs();
    std::thread slowPanel([&] {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(askedAgain + learnt - 30 - NowMs()));
        line.Send(next);
    });
    port.ReadTimed(buffer, 3, received);
    slowPanel.join();
    if (received == 0) {
        // A loaded machine held the far end back past the wait: its answer
        // came late, and drained before the next request it raises the
        // allowance too.
        ASSERT_TRUE(port.Write(request.data(), request.size()));
        ASSERT_EQ(line.Receive(request.size(), 2000), request);
        ASSERT_TRUE(line.Send(next));
        port.ReadTimed(buffer, 3, received);
    }
    ASSERT_EQ(received, 3u);
    EXPECT_GE(port.AnswerAllowanceMs(), learnt + 15) << "from " << learnt;

    // Answers in time bring it down again.
    const uint32_t raised = port.AnswerAllowanceMs();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(port.Write(request.data(), request.size()));
        ASSERT_EQ(line.Receive(request.size(), 2000), request);
        ASSERT_TRUE(line.Send(next));
        port.ReadTimed(buffer, 3, received);
        ASSERT_EQ(received, 3u);
    }
    EXPECT_LT(port.AnswerAllowanceMs(), 100 + (raised - 100) / 2);
}

// Bytes still coming in when the next request is due are waited out: the
// request goes when the line has been quiet for 10 ms, and what came is
// thrown away. The far end sends a byte every 2 ms for 50 ms; the port is
// judged by what reached its side (see PortSideWatch): should a loaded
// machine hold a byte back there for the quiet gap, the line really went
// quiet, and a request sent then is no fault.
TEST_F(CommPortTest, WriteWaitsForTheLineToGoQuiet)
{
    OpenAt(9600);
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    ASSERT_TRUE(line.Send({0x81}));
    uint8_t buffer[3];
    size_t received = 0;
    port.ReadTimed(buffer, 1, received);
    ASSERT_EQ(received, 1u);
    PortSideWatch watch(line.SlavePath());
    std::thread chatter([&] {
        for (int i = 0; i < 25; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            line.Send({0x55});
        }
    });
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    const uint64_t written = NowUs();  // the request went before this
    chatter.join();
    ASSERT_EQ(line.Receive(request.size(), 2000), request);
    watch.Stop();
    if (watch.LongestGapBeganBeforeUs(written) >= 10000)
        return;  // the port's side fell quiet for a while before the request
    EXPECT_GE(written, watch.LatestByteAfterUs() + 10000)
        << "the request went " << int64_t(written - watch.LatestByteAfterUs()) << " us after a byte at most";
    ASSERT_TRUE(line.Send({0x42}));
    port.ReadTimed(buffer, 3, received);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), std::vector<uint8_t>{0x42}) << "the chatter was discarded";
}

// A line of the test's own whose clock moves a microsecond at every look, as
// each call takes a moment on a real machine; bytes come at the times given.
// It keeps when each request went out and when the last byte before it came.
class TickingLine : public CommLine {
public:
    void Arrive(uint64_t at, uint8_t byte) { coming.push_back({at, byte}); }
    uint64_t Peek() const { return now; }
    uint64_t NowUs() override { return now++; }
    void SleepUntil(uint64_t us) override
    {
        wakeUps += us > now;
        now = std::max(now, us);
    }

    Input WaitInput(uint64_t untilUs) override
    {
        if (InputWaiting() == 0 && next < coming.size() && coming[next].at <= untilUs) {
            ++wakeUps;
            now = std::max(now, std::min(untilUs, coming[next].at + inputWakeLateUs));
        }
        if (InputWaiting() > 0)
            return Input::Ready;
        wakeUps += untilUs > now;
        now = std::max(now, untilUs);
        return Input::None;
    }

    ssize_t Read(uint8_t* buffer, size_t n) override
    {
        size_t count = 0;
        for (; count < n && InputWaiting() > 0; ++count)
            buffer[count] = coming[next++].byte;
        if (count == 0)
            errno = EAGAIN;
        return count == 0 ? -1 : ssize_t(count);
    }

    ssize_t Write(const uint8_t*, size_t n) override
    {
        uint64_t lastIn = 0;
        for (const Byte& b : coming)
            if (b.at <= now)
                lastIn = std::max(lastIn, b.at);
        writes.push_back({now, lastIn});
        return ssize_t(n);
    }

    Input WaitWritable(uint64_t) override { return Input::Ready; }

    size_t InputWaiting() override
    {
        size_t count = 0;
        for (size_t i = next; i < coming.size() && coming[i].at <= now; ++i)
            ++count;
        return count;
    }

    void DiscardInput() override { next += InputWaiting(); }
    void DrainOutput() override {}

    struct Written {
        uint64_t at;
        uint64_t lastIn;  // the last byte that had come by then; 0: none
    };
    std::vector<Written> writes;
    unsigned wakeUps = 0;          // sleeps and waits for input that let time pass
    uint64_t inputWakeLateUs = 0;  // how late a wait for input sees the byte it waited for

private:
    struct Byte {
        uint64_t at;
        uint8_t byte;
    };
    uint64_t now = 1000000;
    std::vector<Byte> coming;  // in time order
    size_t next = 0;           // the first not yet read or thrown away
};

// A late answer on a line that answers in time, its first byte coming just as
// the pause after the lost answer ends, at any microsecond about then: it is
// waited out like bytes that come later, and the next request goes 10 ms
// after its last byte. Looked at only once the pause was over, a byte already
// there seemed old, and the rest of the answer came after the request.
TEST(QuietLine, ALateAnswerBeginningAsThePauseEndsIsWaitedOut)
{
    const uint8_t request[3] = {0x81, 0x22, 0x09};
    for (uint64_t offset = 0; offset < 200; ++offset) {
        TickingLine line;
        CCommPort port;
        port.SpeakOver(&line, 9600);
        uint8_t buffer[3];
        size_t received = 0;
        ASSERT_TRUE(port.Write(request, sizeof request));
        port.ReadTimed(buffer, 3, received);
        ASSERT_EQ(received, 0u);
        // The pause ends 10 ms after the write is called; the sweep starts 100 us before.
        const uint64_t pauseEnd = line.Peek() + 10000;
        for (uint64_t i = 0; i < 3; ++i)
            line.Arrive(pauseEnd - 100 + offset + i * 1042, 0x81);
        ASSERT_TRUE(port.Write(request, sizeof request));
        ASSERT_EQ(line.writes.size(), 2u);
        const TickingLine::Written& second = line.writes[1];
        EXPECT_GE(second.at, second.lastIn + 10000)
            << "first byte " << int64_t(offset) - 100 << " us from the pause's end; the request went "
            << int64_t(second.at - second.lastIn) << " us after the last byte, before "
            << int64_t(pauseEnd - 100 + offset + 2084 - second.at) << " us of the answer's rest";
    }
}

// An answer of 11 bytes at 9600 baud read as the fetch reads it, its head of 3
// and then its rest: each read is woken once for its first byte and once for
// the rest of it, which ends as its last byte comes, or as late as a wait for
// input saw that read's first byte. An answer that pauses inside a read is
// followed at its new pace, not a wake-up a byte. Rows: when the bytes come.
TEST(PacedLine, TheRestOfAReadUnderWayIsWaitedForOnce)
{
    constexpr uint64_t ByteNs = 1041667;  // ten bits at 9600 baud
    struct Row {
        const char* name;
        uint64_t seenLateUs;  // a wait for input sees its byte this late
        size_t pausedFrom;    // the first byte after a pause of 5 ms
        unsigned wakeUps;
    };
    const Row rows[] = {{"at the line's pace", 0, 11, 4},
                        {"every first byte seen late", 300, 11, 4},
                        {"a pause after the head", 0, 3, 4},
                        {"a pause inside the rest", 0, 7, 6}};
    const uint8_t request[3] = {0x81, 0x20, 0x0B};
    for (const Row& row : rows) {
        TickingLine line;
        CCommPort port;
        port.SpeakOver(&line, 9600);
        ASSERT_TRUE(port.Write(request, sizeof request));
        line.wakeUps = 0;
        line.inputWakeLateUs = row.seenLateUs;
        const uint64_t begin = line.Peek() + 4 * ByteNs / 1000;  // the first byte's end
        uint64_t last = 0;
        for (uint64_t i = 0; i < 11; ++i) {
            last = begin + (i * ByteNs + 999) / 1000 + (i >= row.pausedFrom ? 5000 : 0);
            line.Arrive(last, uint8_t(0x40 + i));
        }
        uint8_t buffer[11] = {};
        size_t head = 0, rest = 0;
        port.ReadTimed(buffer, 3, head);
        port.ReadTimed(buffer + 3, 8, rest);
        EXPECT_EQ(head + rest, 11u) << row.name;
        EXPECT_EQ(buffer[10], 0x4A) << row.name;
        EXPECT_EQ(line.wakeUps, row.wakeUps) << row.name;
        EXPECT_GE(line.Peek(), last) << row.name;
        EXPECT_LE(line.Peek(), last + row.seenLateUs + 30) << row.name << ": "
            << int64_t(line.Peek() - last) << " us after the last byte";
    }
}

// On a line of its own clock: the request after an answer goes 10 ms after
// the read that took the answer's last byte, however long the station worked
// on it within those 10 ms; any other request 10 ms after its call: the first,
// one after work longer than the rest, after a lost answer or after a write.
TEST(RestingLine, TheRestBeforeARequestCountsFromTheAnswersRead)
{
    enum class Before { Answer, LaterAttemptAnswer, LostAnswer, Write };
    struct Row {
        const char* name;
        Before before;
        uint64_t workUs;  // between the read, if any, and the next write
        bool fromCall;    // the rest counts from the next write's call, else from the read
    };
    const Row rows[] = {{"an answer", Before::Answer, 0, false},
                        {"an answer and 4 ms of work", Before::Answer, 4000, false},
                        {"an answer and 9.9 ms of work", Before::Answer, 9900, false},
                        {"a later attempt's answer and 4 ms of work", Before::LaterAttemptAnswer, 4000, false},
                        {"an answer and work longer than the rest", Before::Answer, 15000, true},
                        {"a lost answer and 4 ms of work", Before::LostAnswer, 4000, true},
                        {"a write and 4 ms", Before::Write, 4000, true}};
    const uint8_t request[3] = {0x81, 0x22, 0x09};
    for (const Row& row : rows) {
        TickingLine line;
        CCommPort port;
        port.SpeakOver(&line, 9600);
        const uint64_t firstCall = line.Peek();
        if (row.before == Before::LaterAttemptAnswer)
            port.WriteSettled(request, sizeof request);
        else
            ASSERT_TRUE(port.Write(request, sizeof request));
        const uint64_t sent = line.Peek();
        if (row.before == Before::Answer || row.before == Before::LaterAttemptAnswer)
            for (uint64_t i = 0; i < 3; ++i)
                line.Arrive(sent + 4000 + i * 1042, 0x81);
        uint8_t buffer[16];
        size_t received = 0;
        if (row.before == Before::LaterAttemptAnswer)
            port.ReadDeadline(buffer, 16, received);
        else if (row.before != Before::Write)
            port.ReadTimed(buffer, 3, received);
        EXPECT_EQ(received, row.before == Before::LostAnswer || row.before == Before::Write ? 0u : 3u) << row.name;
        const uint64_t readOver = line.Peek();
        line.SleepUntil(readOver + row.workUs);
        const uint64_t call = line.Peek();
        ASSERT_TRUE(port.Write(request, sizeof request));
        ASSERT_EQ(line.writes.size(), 2u) << row.name;
        const TickingLine::Written& first = line.writes[0];
        const TickingLine::Written& next = line.writes[1];
        EXPECT_GE(first.at, firstCall + 10000) << row.name << ": the first write";
        EXPECT_LE(first.at, firstCall + 10050) << row.name << ": the first write";
        EXPECT_GE(next.at, (row.fromCall ? call : next.lastIn) + 10000) << row.name;
        EXPECT_LE(next.at, (row.fromCall ? call : readOver) + 10050)
            << row.name << ": " << int64_t(next.at - readOver) << " us after the read";
    }
}

// A later attempt's deadline read of 16 bytes at 9600 baud, a 7-byte answer
// coming at the line's pace: it lasts its 100 ms and holds the answer, and
// the answer's bytes wake it once, when all 16 could be in, not once each.
TEST(PacedLine, ADeadlineReadIsWokenOnceForTheAnswerUnderWay)
{
    const uint8_t request[5] = {0x80, 0x60, 0x2A, 0x1D, 0x7C};
    TickingLine line;
    CCommPort port;
    port.SpeakOver(&line, 9600);
    port.WriteSettled(request, sizeof request);
    line.wakeUps = 0;
    const uint64_t start = line.Peek();
    for (uint64_t i = 0; i < 7; ++i)
        line.Arrive(start + 1042 + (i * 1041667 + 999) / 1000, uint8_t(0x40 + i));
    uint8_t buffer[16] = {};
    size_t received = 0;
    port.ReadDeadline(buffer, 16, received);
    EXPECT_EQ(received, 7u);
    EXPECT_EQ(buffer[6], 0x46);
    EXPECT_GE(line.Peek(), start + 100000);
    EXPECT_LE(line.Peek(), start + 100100);
    // The first byte, the answer's rest, then the deadline in slices of 20 ms.
    EXPECT_EQ(line.wakeUps, 2u + 5u);
}

// A line that never goes quiet holds the request no longer than a second:
// not for ever, nor for a second counted twice or from the latest byte. The
// far end sends a byte every 2 ms; should a loaded machine hold its bytes back
// from the port's side for the quiet gap, the line really went quiet there,
// and a request sent then is no fault. The upper bound leaves room for such a
// machine over so long a hold.
TEST_F(CommPortTest, ChatteringLineHoldsTheWriteOnlySoLong)
{
    OpenAt(9600);
    std::atomic<bool> chatting{true};
    const uint64_t start = NowMs();
    std::thread chatter([&] {
        while (chatting && NowMs() - start < 3000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            line.Send({0x55});
        }
    });
    PortSideWatch watch(line.SlavePath());
    const bool written = port.Write(request.data(), request.size());
    const uint64_t elapsed = NowMs() - start;
    watch.Stop();
    const uint64_t quietUs = std::max(watch.LongestGapUs(), NowUs() - watch.LatestByteAfterUs());
    chatting = false;
    chatter.join();
    EXPECT_TRUE(written);
    if (elapsed < 1000) {
        EXPECT_GE(quietUs, 10000u) << "sent after " << elapsed << " ms of a line that never went quiet";
    }
    EXPECT_LT(elapsed, 1500u);
}

// The same hold on a far end with a clock of its own, a byte every 2 ms for
// five seconds: no load comes between its bytes and the port, so the request
// goes after the pause and the ceiling, neither sooner nor later.
class ChatteringLine : public CommLine {
public:
    uint64_t NowUs() override { return now; }
    void SleepUntil(uint64_t us) override { now = std::max(now, us); }
    Input WaitInput(uint64_t untilUs) override
    {
        if (InputWaiting() == 0)
            now = std::max(now, untilUs);
        return InputWaiting() > 0 ? Input::Ready : Input::None;
    }
    ssize_t Read(uint8_t* buffer, size_t n) override
    {
        const size_t count = std::min(n, InputWaiting());
        std::fill_n(buffer, count, 0x55);
        taken += count;
        return ssize_t(count);
    }
    ssize_t Write(const uint8_t*, size_t n) override
    {
        writtenAt = now;
        return ssize_t(n);
    }
    Input WaitWritable(uint64_t) override { return Input::Ready; }
    size_t InputWaiting() override { return Sent() - taken; }
    void DiscardInput() override { taken = Sent(); }
    void DrainOutput() override {}

    static constexpr uint64_t StartUs = 1000000;
    uint64_t writtenAt = 0;

private:
    size_t Sent() const { return size_t((std::min(now, StartUs + 5000000) - StartUs) / 2000); }

    uint64_t now = StartUs;
    size_t taken = 0;
};

TEST_F(CommPortTest, ChatteringLineOnItsOwnClockHoldsTheWriteForTheCeiling)
{
    ChatteringLine far;
    port.SpeakOver(&far, 9600);
    ASSERT_TRUE(port.Write(request.data(), request.size()));
    const uint64_t heldMs = (far.writtenAt - ChatteringLine::StartUs) / 1000;
    EXPECT_GE(heldMs, 1010u);  // the pause, then the ceiling
    EXPECT_LE(heldMs, 1020u);  // and one quiet gap's look
}

// Every byte value both ways: no translation, no flow-control characters eaten;
// the timed read takes more than 200 bytes in parts.
TEST_F(CommPortTest, EveryByteValuePassesUnchanged)
{
    OpenAt(9600);
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_TRUE(port.Write(all.data(), all.size()));
    EXPECT_EQ(line.Receive(all.size(), 2000), all);

    ASSERT_TRUE(line.Send(all));
    std::vector<uint8_t> buffer(all.size() + 1, 0xEE);
    size_t received = 0;
    port.ReadTimed(buffer.data(), all.size(), received);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + received), all);
    EXPECT_EQ(buffer.back(), 0xEE);
}

TEST_F(CommPortTest, SettledWritePausesForTheLineTime)
{
    OpenAt(300);
    const std::vector<uint8_t> frame(10, 0x5A);  // 10 x 12000 / 300 = 400 ms
    const uint64_t start = NowMs();
    port.WriteSettled(frame.data(), frame.size());
    const uint64_t elapsed = NowMs() - start;
    EXPECT_EQ(line.Receive(frame.size(), 2000), frame);
    EXPECT_GE(elapsed, 400u);
    EXPECT_LE(elapsed, 2000u);
}

// An adapter unplugged and plugged in again: the entry leads to a new device,
// with the old one gone or still there.
TEST_F(CommPortTest, SettledWriteReopensAReplacedDevice)
{
    for (const bool oldGone : {true, false}) {
        SCOPED_TRACE(oldGone ? "old device gone" : "old device still there");
        auto old = std::make_unique<PseudoTerminal>();
        ASSERT_TRUE(old->IsReady());
        Link(1, old->SlavePath());
        ASSERT_TRUE(port.Configure(1, 9600, 0));
        if (oldGone)
            old->CloseMaster();

        PseudoTerminal replacement;
        ASSERT_TRUE(replacement.IsReady());
        Link(1, replacement.SlavePath());
        port.WriteSettled(request.data(), request.size());
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(replacement.Receive(request.size(), 2000), request);
        port.Close();
    }
}

// The far end gone for good while the entry still leads to the same node:
// only the hang-up shows it, and the reopen fails.
TEST_F(CommPortTest, SettledWriteOnAVanishedDeviceClosesThePort)
{
    OpenAt(9600);
    line.CloseMaster();
    const uint64_t start = NowMs();
    port.WriteSettled(request.data(), request.size());
    const uint64_t elapsed = NowMs() - start;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_GE(elapsed, 100u);
    EXPECT_LE(elapsed, 1000u);
}

TEST_F(CommPortTest, CancelFlagEndsWaitsAtOnce)
{
    struct Row {
        const char* what;
        void (*run)(CCommPort&);
    };
    const Row rows[] = {
        {"timed read", [](CCommPort& p) { uint8_t b[3]; size_t r; p.ReadTimed(b, 3, r); }},
        {"deadline read", [](CCommPort& p) { uint8_t b[16]; size_t r; p.ReadDeadline(b, 16, r); }},
        {"settled write", [](CCommPort& p) { const uint8_t b[100] = {}; p.WriteSettled(b, 100); }},
    };
    OpenAt(300);  // deadline read 720 ms, settled write pause 4000 ms
    const std::atomic<bool> cancelled{true};
    port.SetCancelFlag(&cancelled);
    for (const Row& row : rows) {
        const uint64_t start = NowMs();
        row.run(port);
        EXPECT_LT(NowMs() - start, 80u) << row.what;
    }
}

TEST_F(CommPortTest, CancelFlagStopsAReadUnderWay)
{
    OpenAt(300);  // the deadline read would last 720 ms
    std::atomic<bool> cancelled{false};
    port.SetCancelFlag(&cancelled);
    std::thread stopper([&cancelled] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancelled = true;
    });
    uint8_t buffer[16];
    size_t received = 99;
    const uint64_t start = NowMs();
    port.ReadDeadline(buffer, 16, received);
    const uint64_t elapsed = NowMs() - start;
    stopper.join();
    EXPECT_EQ(received, 0u);
    EXPECT_LT(elapsed, 400u);
}

// The wait for the rest of an answer under way ends soon on cancel too: at
// 300 baud the rest of a 3-byte answer is due 67 ms after its first byte.
TEST_F(CommPortTest, CancelFlagStopsTheWaitForTheRestOfAnAnswer)
{
    OpenAt(300);
    std::atomic<bool> cancelled{false};
    port.SetCancelFlag(&cancelled);
    ASSERT_TRUE(line.Send({0x81}));
    std::thread stopper([&cancelled] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancelled = true;
    });
    uint8_t buffer[3];
    size_t received = 0;
    const uint64_t start = NowMs();
    port.ReadTimed(buffer, 3, received);
    const uint64_t elapsed = NowMs() - start;
    stopper.join();
    EXPECT_EQ(received, 1u);
    EXPECT_LT(elapsed, 55u);
}

}  // namespace
