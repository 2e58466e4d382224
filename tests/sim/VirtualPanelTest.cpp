#include "sim/VirtualPanel.h"
#include "sim/Outbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Fault = VirtualPanel::Fault;
using Clock = std::chrono::steady_clock;

constexpr uint32_t RootSerial = 10300000;
constexpr int WaitMs = 20000;  // for what must come: only a stuck panel takes this long
const Bytes Preamble = {0x80, 0x01, 0x00, 0x00, 0x00};
const Bytes RootQuery = {0x80, 0x00, 0x00, 0x00, 0x00};
const Bytes RootAnswer = {0x80, 0x60, 0x2A, 0x1D, 0x04};
const Bytes AssignOne = {0x80, 0x60, 0x2A, 0x1D, 0x04, 0x01};
const Bytes Identity = {0x80, 0x60, 0x2A, 0x1D, 0x7C};
const Bytes SettleQuery = {0x81, 0x0C, 0x27};
const Bytes SettleAnswer0 = {0x81, 0x00, 0x2B};
const Bytes NoEvent = {0x81, 0x01, 0x2A};

Bytes WithCheck(Bytes frame) {
    uint8_t total = 0xAA;
    for (uint8_t b : frame) total ^= b;
    frame.push_back(total);
    return frame;
}

Bytes Fetch(uint8_t toggle) { return WithCheck({0x81, static_cast<uint8_t>(0x20 | toggle)}); }
Bytes Status(uint8_t toggle) { return WithCheck({0x81, static_cast<uint8_t>(0x22 | toggle)}); }

Bytes EventAnswer(const Bytes& event) {
    Bytes answer = {0x81, 0x00};
    answer.insert(answer.end(), event.begin(), event.end());
    return WithCheck(answer);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

int OpenRaw(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings;
    if (fd >= 0 && tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    return fd;
}

// Byte for byte, as a slow line would deliver them.
void Send(int fd, const Bytes& bytes) {
    for (uint8_t b : bytes) ASSERT_EQ(write(fd, &b, 1), 1);
}

// Reads until n bytes are in or the time is up.
Bytes ReadBytes(int fd, size_t n, int timeoutMs) {
    Bytes got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        uint8_t buffer[64];
        ssize_t count = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        if (count <= 0) break;
        got.insert(got.end(), buffer, buffer + count);
    }
    return got;
}

std::string TemporaryFolder() {
    char pattern[] = "/tmp/p2b_sim_XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
}

class VirtualPanelTest : public ::testing::Test {
protected:
    VirtualPanelTest() : folder(TemporaryFolder()), panel(folder + "/ports", 7) {}

    ~VirtualPanelTest() override {
        if (fd >= 0) close(fd);
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    void SetUp() override {
        ASSERT_TRUE(panel.IsReady());
        panel.SetSerial(RootSerial);
        fd = OpenRaw(panel.LinkPath());
        ASSERT_GE(fd, 0);
    }

    // Sends the request and then two root-serial queries as a marker; what comes
    // before the marker's answers is exactly the panel's answer to the request.
    // One root answer alone would not do: the echo of AssignAddress begins with it.
    Bytes AnswerTo(const Bytes& request) {
        const Bytes marker = RootAnswer + RootAnswer;
        Send(fd, request + RootQuery + RootQuery);
        Bytes got;
        auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs);
        while (Clock::now() < deadline) {
            Bytes next = ReadBytes(fd, 1, 100);
            got.insert(got.end(), next.begin(), next.end());
            if (got.size() >= marker.size() &&
                std::equal(marker.begin(), marker.end(), got.end() - marker.size())) {
                got.resize(got.size() - marker.size());
                return got;
            }
        }
        ADD_FAILURE() << "no answer to the marker after " << Hex(request) << "; got " << Hex(got);
        return got;
    }

    std::string folder;
    VirtualPanel panel;
    int fd = -1;
};

TEST_F(VirtualPanelTest, RootSerialAnswerCarriesThePackedSerial) {
    struct Row {
        uint32_t serial;
        Bytes answer;
    };
    const Row rows[] = {
        {10300000, {0x80, 0x60, 0x2A, 0x1D, 0x04}},
        {0x808080, {0x80, 0x00, 0x00, 0x00, 0x07}},
        {0x7F7F7F, {0x80, 0x7F, 0x7F, 0x7F, 0x00}},
        {0x000180, {0x80, 0x00, 0x01, 0x00, 0x01}},
    };
    for (const Row& row : rows) {
        panel.SetSerial(row.serial);
        Send(fd, RootQuery);
        EXPECT_EQ(ReadBytes(fd, 5, WaitMs), row.answer) << "serial " << row.serial;
    }
}

TEST_F(VirtualPanelTest, IdentifiesItselfOnlyForItsOwnSerial) {
    panel.SetKindCode(5);
    panel.SetIdentCode(9);
    panel.SetSettleFlag(1);
    EXPECT_EQ(AnswerTo(Preamble), Bytes{});
    EXPECT_EQ(AnswerTo(AssignOne), AssignOne);
    EXPECT_EQ(AnswerTo(Identity), (Identity + Bytes{0x05, 0x09}));
    EXPECT_EQ(AnswerTo({0x80, 0x61, 0x2A, 0x1D, 0x7C}), Bytes{}) << "another serial";
    EXPECT_EQ(AnswerTo(SettleQuery), (Bytes{0x81, 0x01, 0x2A}));
}

TEST_F(VirtualPanelTest, AnswersOnlyTheAddressItWasGiven) {
    const Bytes assignTwo = {0x80, 0x60, 0x2A, 0x1D, 0x04, 0x02};
    EXPECT_EQ(AnswerTo(assignTwo), assignTwo);
    EXPECT_EQ(panel.Address(), 2);
    EXPECT_EQ(AnswerTo(SettleQuery), Bytes{}) << "address 1 is no longer this panel";
    EXPECT_EQ(AnswerTo(WithCheck({0x82, 0x0C})), (Bytes{0x82, 0x00, 0x28}));

    const Bytes otherPanel = {0x80, 0x61, 0x2A, 0x1D, 0x04, 0x01};
    EXPECT_EQ(AnswerTo(otherPanel), Bytes{});
    EXPECT_EQ(panel.Address(), 2) << "an AssignAddress for another serial changed the address";
}

TEST_F(VirtualPanelTest, StatusShowsEventsWriteReadinessAndData) {
    EXPECT_EQ(AnswerTo(Status(1)), WithCheck({0x81, 0x10}));
    panel.QueueEvent(RootSerial, 1, 2, 3);
    EXPECT_EQ(AnswerTo(Status(0)), WithCheck({0x81, 0x18}));
    panel.SetWriteReady(false);
    EXPECT_EQ(AnswerTo(Status(1)), WithCheck({0x81, 0x08}));
    panel.SetStatusData(true, 0x04030201);
    EXPECT_EQ(AnswerTo(Status(1)), WithCheck({0x81, 0x0C, 0x01, 0x02, 0x03, 0x04}));
}

TEST_F(VirtualPanelTest, EventsFollowTheToggleHandshake) {
    const Bytes first = {0x60, 0x2A, 0x9D, 0x02, 0x34, 0x12, 0x07, 0x00};
    const Bytes second = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    panel.QueueEvent(RootSerial, 2, 0x1234, 7);
    panel.QueueRawEvent(second.data());

    EXPECT_EQ(AnswerTo(Fetch(1)), EventAnswer(first));
    EXPECT_EQ(AnswerTo(Fetch(1)), EventAnswer(first)) << "a retry gets the same event";
    EXPECT_EQ(panel.PendingEvents(), 2u);
    EXPECT_EQ(AnswerTo(Fetch(0)), EventAnswer(second)) << "a flipped toggle gets the next";
    EXPECT_EQ(panel.AcknowledgedEvents(), std::vector<Bytes>{first});

    // After re-identification the unacknowledged event comes again, whatever the toggle.
    EXPECT_EQ(AnswerTo(AssignOne), AssignOne);
    EXPECT_EQ(AnswerTo(Fetch(1)), EventAnswer(second));
    EXPECT_EQ(AnswerTo(Fetch(0)), NoEvent);
    EXPECT_EQ(panel.AcknowledgedEvents(), (std::vector<Bytes>{first, second}));
    EXPECT_EQ(panel.PendingEvents(), 0u);
    EXPECT_EQ(AnswerTo(Status(1)), WithCheck({0x81, 0x10}));
}

TEST_F(VirtualPanelTest, EchoesCommandBitsAndWriteFrames) {
    const Bytes resetSensors = {0x81, 0x1B, 0x01, 0x00, 0x31};
    const Bytes keyClick = {0x81, 0x25, 0x60, 0x2A, 0x9D, 0x04, 0xDD};
    EXPECT_EQ(AnswerTo(resetSensors), resetSensors);
    EXPECT_EQ(AnswerTo(keyClick), keyClick);
    EXPECT_EQ(AnswerTo(WithCheck({0x81, 0x28, 0x60, 0x2A, 0x9D, 0x04})), Bytes{})
        << "command byte 0x28 is no write";
}

TEST_F(VirtualPanelTest, BrokenRequestsGetNoAnswerAndDoNotHideTheNext) {
    struct Row {
        const char* what;
        Bytes junk;
        size_t framed;  // requests recorded from the junk
    };
    const Row rows[] = {
        {"bad check byte", {0x81, 0x0C, 0x26}, 1},
        {"bytes that start no frame", {0x05, 0x7F}, 0},
        {"unknown command byte", {0x81, 0x99}, 0},
        {"serial frame cut short", {0x80, 0x60, 0x2A}, 0},
        {"status for address 3", WithCheck({0x83, 0x22}), 1},
    };
    for (const Row& row : rows) {
        panel.ClearRequests();
        EXPECT_EQ(AnswerTo(row.junk + SettleQuery), SettleAnswer0) << row.what;
        std::vector<VirtualPanel::Request> requests = panel.Requests();
        ASSERT_EQ(requests.size(), row.framed + 3) << row.what;
        EXPECT_EQ(requests[row.framed].bytes, SettleQuery) << row.what;
    }
}

TEST_F(VirtualPanelTest, IncompleteRequestIsDroppedAfterAGap) {
    Send(fd, {0x81, 0x0C});
    // The gap on the line is what is tested here, not a wait for the panel.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(AnswerTo(SettleQuery), SettleAnswer0);
}

TEST_F(VirtualPanelTest, RecordsEveryRequestInOrderWithItsTime) {
    uint64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          Clock::now().time_since_epoch()).count();
    Send(fd, Preamble + AssignOne + Status(1));
    ASSERT_TRUE(panel.WaitForRequests(3, WaitMs));
    uint64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         Clock::now().time_since_epoch()).count();
    std::vector<VirtualPanel::Request> requests = panel.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const Bytes sent[] = {Preamble, AssignOne, Status(1)};
    uint64_t previous = before;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].bytes, sent[i]) << "request " << i;
        EXPECT_GE(requests[i].timeMs, previous) << "request " << i;
        EXPECT_LE(requests[i].timeMs, after) << "request " << i;
        previous = requests[i].timeMs;
    }
    panel.ClearRequests();
    EXPECT_TRUE(panel.Requests().empty());
}

TEST(VirtualPanelDescribe, NamesEachRequestAndItsFields) {
    struct Row {
        Bytes frame;
        const char* text;
    };
    const Row rows[] = {
        {Preamble, "Preamble"},
        {RootQuery, "QueryRootSerial"},
        {AssignOne, "AssignAddress S=10300000 A=1"},
        {Identity, "QueryIdentity S=10300000"},
        {SettleQuery, "QuerySettleFlag A=1"},
        {Status(1), "QueryStatus A=1 t=1"},
        {Fetch(0), "FetchEvent A=1 t=0"},
        {{0x81, 0x1B, 0x01, 0x00, 0x31}, "SendCommandBits A=1 bits=1"},
        {{0x81, 0x25, 0x60, 0x2A, 0x9D, 0x04, 0xDD}, "SendWriteFrame A=1 WriteKeyClick T=10300000 key=5"},
        {WithCheck({0x81, 0x2A, 0x60, 0x2A, 0x9D, 0x10}),
         "SendWriteFrame A=1 WriteBlockDevice T=10300000 device=16"},
        {{0x81, 0x0C, 0x26}, "QuerySettleFlag A=1 bad check"},
        {WithCheck({0x81, 0x28, 0x00, 0x00, 0x00, 0x00}), "Unknown 81 28 00 00 00 00 03"},
        {{0x80, 0x00, 0x00, 0x00, 0x08}, "Unknown 80 00 00 00 08"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VirtualPanel::Describe(row.frame), row.text) << Hex(row.frame);
    }
}

TEST_F(VirtualPanelTest, HookActsBeforeTheAnswer) {
    panel.SetRequestHook([this](const Bytes& request) {
        if (request == SettleQuery) panel.SetSettleFlag(1);
    });
    EXPECT_EQ(AnswerTo(SettleQuery), (Bytes{0x81, 0x01, 0x2A}));
}

TEST_F(VirtualPanelTest, FaultSpoilsOneAnswerAndTheNextIsWhole) {
    struct Row {
        Fault fault;
        Bytes answer;
    };
    const Row rows[] = {
        {Fault::Silent, {}},
        {Fault::BadCheck, {0x81, 0x00, 0x2A}},
        {Fault::WrongLength, {0x81, 0x00}},
        {Fault::Raw, {0x81, 0x02, 0x29}},
    };
    panel.SetRawAnswer({0x81, 0x02, 0x29});
    for (const Row& row : rows) {
        panel.FaultNext(row.fault);
        // The marker behind the request is the next request: it must be answered whole.
        EXPECT_EQ(AnswerTo(SettleQuery), row.answer) << "fault " << static_cast<int>(row.fault);
    }
}

TEST_F(VirtualPanelTest, FaultEveryHitsEveryKthRequest) {
    panel.FaultEvery(Fault::BadCheck, 2);
    Send(fd, SettleQuery + SettleQuery + SettleQuery + SettleQuery);
    const Bytes spoilt = {0x81, 0x00, 0x2A};
    EXPECT_EQ(ReadBytes(fd, 12, WaitMs), SettleAnswer0 + spoilt + SettleAnswer0 + spoilt);
    panel.FaultEvery(Fault::None, 0);
    EXPECT_EQ(AnswerTo(SettleQuery), SettleAnswer0);
}

TEST_F(VirtualPanelTest, SpoiltSerialFrameBreaksThePacking) {
    panel.FaultNext(Fault::BadCheck);
    Bytes spoilt = RootAnswer;
    spoilt.back() |= 0x80;
    EXPECT_EQ(AnswerTo(RootQuery), spoilt);
}

TEST_F(VirtualPanelTest, FaultEveryPlansOfTwoFaultsAddUp) {
    panel.FaultEvery(Fault::BadCheck, 2);
    panel.FaultEvery(Fault::Silent, 3);
    const Bytes spoilt = {0x81, 0x00, 0x2A};
    // Requests 2, 4 and 6 spoilt, 3 unanswered; on 6 both meet and the first set wins.
    Send(fd, SettleQuery + SettleQuery + SettleQuery + SettleQuery + SettleQuery + SettleQuery);
    EXPECT_EQ(ReadBytes(fd, 15, WaitMs), SettleAnswer0 + spoilt + spoilt + SettleAnswer0 + spoilt);
    panel.FaultEvery(Fault::Silent, 0);
    Send(fd, SettleQuery + SettleQuery + SettleQuery);
    EXPECT_EQ(ReadBytes(fd, 9, WaitMs), SettleAnswer0 + spoilt + SettleAnswer0) << "request 9 is no longer dropped";
}

TEST_F(VirtualPanelTest, AcknowledgedEventsFromAPosition) {
    const Bytes first = {1, 1, 1, 1, 1, 1, 1, 1};
    const Bytes second = {2, 2, 2, 2, 2, 2, 2, 2};
    panel.QueueRawEvent(first.data());
    panel.QueueRawEvent(second.data());
    AnswerTo(Fetch(1));
    AnswerTo(Fetch(0));
    AnswerTo(Fetch(1));
    EXPECT_EQ(panel.AcknowledgedEvents(0), (std::vector<Bytes>{first, second}));
    EXPECT_EQ(panel.AcknowledgedEvents(1), std::vector<Bytes>{second});
    EXPECT_TRUE(panel.AcknowledgedEvents(2).empty());
    EXPECT_TRUE(panel.AcknowledgedEvents(9).empty());
}

TEST_F(VirtualPanelTest, LostAnswerStillMovesTheHandshake) {
    const Bytes first = {1, 1, 1, 1, 1, 1, 1, 1};
    const Bytes second = {2, 2, 2, 2, 2, 2, 2, 2};
    panel.QueueRawEvent(first.data());
    panel.QueueRawEvent(second.data());
    EXPECT_EQ(AnswerTo(Fetch(1)), EventAnswer(first));
    panel.FaultNext(Fault::Silent);
    EXPECT_EQ(AnswerTo(Fetch(0)), Bytes{});
    EXPECT_EQ(panel.AcknowledgedEvents(), std::vector<Bytes>{first});
    EXPECT_EQ(AnswerTo(Fetch(0)), EventAnswer(second)) << "the station's retry";
}

TEST_F(VirtualPanelTest, LateAnswerComesAfterTheDelay) {
    panel.SetDelayMs(200);
    panel.FaultNext(Fault::Late);
    auto start = Clock::now();
    Send(fd, SettleQuery);
    EXPECT_EQ(ReadBytes(fd, 3, WaitMs), SettleAnswer0);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(elapsed.count(), 190);
    EXPECT_LT(elapsed.count(), 2000);
}

// At 300 baud a byte takes 33.3 ms: the 3-byte request is heard 100 ms after
// it came in, and the answer's bytes come whole 33.3 ms apart after that.
TEST_F(VirtualPanelTest, PacedLineTakesItsByteTimes) {
    panel.SetBaud(300);
    const auto start = Clock::now();
    Send(fd, SettleQuery);
    std::vector<double> at;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ReadBytes(fd, 1, 3000).size(), 1u);
        at.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double expected[] = {133.3, 166.7, 200.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(at[i], expected[i]) << "byte " << i;
        EXPECT_LE(at[i], expected[i] + 50) << "byte " << i;
    }
}

// Two answers falling due within one another's line time go one after the
// other, a byte time between every two bytes, as a real line carries them;
// neither goes between the other's bytes. The clock is the test's own.
TEST(PacedOutbox, AnAnswerDueWhileAnotherIsOnTheLineFollowsIt) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    constexpr uint64_t ByteUs = 1042;
    virtual_panel::Outbox outbox;
    outbox.Add({0xA0, 0xA1, 0xA2}, 1000);
    outbox.Add({0xB0, 0xB1, 0xB2}, 2000);
    std::vector<std::pair<uint64_t, uint8_t>> sent;
    for (uint64_t now = 0; now < 10000; ++now) {
        outbox.SendDue(ends[1], now, ByteUs);
        uint8_t byte;
        while (read(ends[0], &byte, 1) == 1) sent.push_back({now, byte});
    }
    close(ends[0]);
    close(ends[1]);
    const Bytes order = {0xA0, 0xA1, 0xA2, 0xB0, 0xB1, 0xB2};
    ASSERT_EQ(sent.size(), order.size());
    EXPECT_EQ(sent[0].first, 1000u);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(sent[i].second, order[i]) << "byte " << i;
        if (i > 0) {
            EXPECT_EQ(sent[i].first - sent[i - 1].first, ByteUs) << "byte " << i;
        }
    }
    EXPECT_EQ(outbox.UsUntilDue(10000), -1);
}

// Each late answer a further 0..J ms late, drawn anew: twenty of them spread
// over more than a third of the range, and none beyond it.
TEST_F(VirtualPanelTest, JitterDrawsEachAnswersLateness) {
    panel.SetDelayMs(0);
    panel.SetJitterMs(90);
    panel.FaultEvery(Fault::Late, 1);
    double least = 1e9, most = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        Send(fd, SettleQuery);
        ASSERT_EQ(ReadBytes(fd, 3, 3000), SettleAnswer0);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        least = std::min(least, ms);
        most = std::max(most, ms);
    }
    EXPECT_LE(most, 90 + 50.0);
    EXPECT_GT(most - least, 30.0);
}

TEST_F(VirtualPanelTest, SilentPanelAnswersNothing) {
    panel.SetSilent(true);
    // Silence ends when the status request arrives, before it is answered.
    panel.SetRequestHook([this](const Bytes& request) {
        if (request == Status(1)) panel.SetSilent(false);
    });
    Send(fd, SettleQuery + RootQuery + Identity);
    EXPECT_EQ(AnswerTo(Status(1)), WithCheck({0x81, 0x10}));
}

TEST_F(VirtualPanelTest, StationMayCloseAndReopenThePort) {
    close(fd);
    // The port stays closed for a while, as between two runs of the station.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fd = OpenRaw(panel.LinkPath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AnswerTo(SettleQuery), SettleAnswer0);
}

// As on a serial port, the exclusive mode ends with the station's last
// descriptor, also when the station was killed and could not give it up.
TEST_F(VirtualPanelTest, ExclusiveModeEndsWithTheStationsLastClose) {
    EXPECT_FALSE(panel.Exclusive());
    ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
    EXPECT_TRUE(panel.Exclusive());
    // A second program (one that may open an exclusive terminal at all) comes
    // and goes: the station still has the port, so the mode stays.
    int second = OpenRaw(panel.LinkPath());
    if (second >= 0) close(second);
    EXPECT_EQ(AnswerTo(SettleQuery), SettleAnswer0) << "the panel has seen the close by now";
    EXPECT_TRUE(panel.Exclusive()) << "the mode went while the station had the port";

    close(fd);  // as the end of a killed station does, without TIOCNXCL
    fd = -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs);
    while (panel.Exclusive() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(panel.Exclusive()) << "the terminal stays exclusive after the station's last close";
    fd = OpenRaw(panel.LinkPath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AnswerTo(SettleQuery), SettleAnswer0);
}

// The freed terminal number goes to the next terminal opened on the machine,
// here most likely the test's own: while unplugged, the entry stays but leads
// to no terminal, only into a folder that no one else may write to.
TEST_F(VirtualPanelTest, UnplugHangsUpAndReplugLinksANewTerminal) {
    panel.Unplug();
    pollfd hangUp = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&hangUp, 1, WaitMs), 1);
    EXPECT_TRUE(hangUp.revents & POLLHUP);
    EXPECT_FALSE(panel.IsReady());
    close(fd);  // as the station does on the hang-up: now the number is free
    fd = -1;
    const int other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(grantpt(other), 0);
    ASSERT_EQ(unlockpt(other), 0);
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(panel.LinkPath(), error);
    ASSERT_FALSE(error) << "the entry must stay while unplugged";
    EXPECT_NE(target.string().rfind("/dev/", 0), 0u) << "the entry leads to " << target;
    struct stat reached;
    EXPECT_NE(stat(panel.LinkPath().c_str(), &reached), 0) << "the entry leads to an existing " << target;
    struct stat folderOfTarget;
    ASSERT_EQ(stat(target.parent_path().c_str(), &folderOfTarget), 0) << target;
    EXPECT_EQ(folderOfTarget.st_uid, getuid());
    EXPECT_EQ(folderOfTarget.st_mode & 077, 0u) << "others may make " << target;

    ASSERT_TRUE(panel.Replug());
    EXPECT_TRUE(panel.IsReady());
    EXPECT_EQ(std::filesystem::read_symlink(panel.LinkPath(), error), panel.SlavePath());
    struct stat slave;
    ASSERT_EQ(stat(panel.SlavePath().c_str(), &slave), 0);
    ASSERT_EQ(stat(panel.LinkPath().c_str(), &reached), 0);
    EXPECT_EQ(reached.st_rdev, slave.st_rdev);
    close(other);
    fd = OpenRaw(panel.LinkPath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AnswerTo(SettleQuery), SettleAnswer0);
}

TEST_F(VirtualPanelTest, AnUnpluggedPanelTakesItsLinkAndFolderAway) {
    std::string link;
    std::filesystem::path target;
    {
        VirtualPanel unplugged(folder + "/ports", 9);
        ASSERT_TRUE(unplugged.IsReady());
        link = unplugged.LinkPath();
        unplugged.Unplug();
        target = std::filesystem::read_symlink(link);
    }
    std::error_code error;
    EXPECT_FALSE(std::filesystem::is_symlink(link, error));
    EXPECT_FALSE(std::filesystem::exists(target.parent_path(), error)) << target.parent_path();
}

TEST_F(VirtualPanelTest, RemovesOnlyALinkThatStillLeadsToIt) {
    std::string ports = folder + "/ports";
    std::string link;
    {
        VirtualPanel second(ports, 7);  // takes over COM7 from the fixture's panel
        ASSERT_TRUE(second.IsReady());
        link = second.LinkPath();
        EXPECT_EQ(link, panel.LinkPath());
        EXPECT_EQ(std::filesystem::read_symlink(link), second.SlavePath());
    }
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the second panel left its link";

    ASSERT_TRUE(panel.Replug());
    {
        VirtualPanel third(ports, 8);
        ASSERT_TRUE(third.IsReady());
        std::filesystem::remove(third.LinkPath());
        std::filesystem::create_symlink(panel.SlavePath(), third.LinkPath());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(ports + "/COM8")) << "a link of another was removed";
}

}  // namespace
