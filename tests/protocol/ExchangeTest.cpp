// The nine exchanges over a real pseudo-terminal against the virtual panel.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "PanelLine.h"
#include "protocol/Frames.h"
#include "protocol/P2bPoller.h"

namespace {

class Exchange : public ::testing::Test {
protected:
    // After an answer the port counts the next request's rest from its read;
    // left alone longer than that, the next write rests its full 10 ms from
    // its call, which an exchange timed from its call then shows.
    static void LeaveTheLineAlone() { std::this_thread::sleep_for(std::chrono::milliseconds(11)); }

    void SetUp() override
    {
        ASSERT_TRUE(panel.IsReady());
        panel.SetSerial(RootSerial);
        ASSERT_TRUE(poller.OpenPort(1));
    }
    // Answers the next `count` requests with these bytes.
    void AnswerRaw(const Bytes& bytes, unsigned count)
    {
        panel.SetRawAnswer(bytes);
        panel.FaultNext(VirtualPanel::Fault::Raw, count);
    }
    Bytes LastRequest() const
    {
        auto r = panel.Requests();
        return r.empty() ? Bytes{} : r.back().bytes;
    }

    ConfigHome home;
    VirtualPanel panel{PortFolder(), 1};
    CP2bPoller poller;
};

TEST_F(Exchange, RequestBytes)
{
    struct Row { const char* name; std::function<void(CP2bPoller&)> call; Bytes request; };
    uint32_t u = 0, v = 0;
    bool present = false;
    uint8_t e[8];
    const Row rows[] = {
        {"SendPreamble", [](CP2bPoller& p) { p.SendPreamble(); }, {0x80, 0x01, 0x00, 0x00, 0x00}},
        {"QueryRootSerial", [&](CP2bPoller& p) { p.QueryRootSerial(u); }, {0x80, 0x00, 0x00, 0x00, 0x00}},
        {"AssignAddress", [](CP2bPoller& p) { p.AssignAddress(1, RootSerial); }, {0x80, 0x60, 0x2A, 0x1D, 0x04, 0x01}},
        {"QueryIdentity", [&](CP2bPoller& p) { p.QueryIdentity(RootSerial, u, v); }, {0x80, 0x60, 0x2A, 0x1D, 0x7C}},
        {"QuerySettleFlag", [&](CP2bPoller& p) { p.QuerySettleFlag(1, u); }, {0x81, 0x0C, 0x27}},
        {"QueryStatus t=1", [&](CP2bPoller& p) { p.QueryStatus(1, 1, u, v); }, {0x81, 0x23, 0x08}},
        {"FetchEvent t=0", [&](CP2bPoller& p) { p.FetchEvent(1, 0, present, e); }, {0x81, 0x20, 0x0B}},
        {"SendCommandBits", [](CP2bPoller& p) { p.SendCommandBits(1, 1); }, {0x81, 0x1B, 0x01, 0x00, 0x31}},
        {"SendWriteFrame click 5", [](CP2bPoller& p) { p.SendWriteFrame(1, RootSerial, 5, WriteKeyClick); },
         {0x81, 0x25, 0x60, 0x2A, 0x9D, 0x04, 0xDD}},
    };
    for (const Row& r : rows) {
        panel.ClearRequests();
        r.call(poller);
        ASSERT_TRUE(panel.WaitForRequests(1, 1000)) << r.name;
        EXPECT_EQ(Hex(panel.Requests().front().bytes), Hex(r.request)) << r.name;
    }
}

TEST_F(Exchange, AnswersOfAPanelThatAnswers)
{
    panel.SetKindCode(3);
    panel.SetIdentCode(9);
    panel.SetSettleFlag(1);
    uint32_t serial = 0, kind = 0, ident = 0, settle = 0;
    ASSERT_TRUE(poller.QueryRootSerial(serial));
    EXPECT_EQ(serial, RootSerial);
    ASSERT_TRUE(poller.AssignAddress(1, RootSerial));
    ASSERT_TRUE(poller.QueryIdentity(RootSerial, kind, ident));
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(ident, 9u);
    ASSERT_TRUE(poller.QuerySettleFlag(1, settle));
    EXPECT_EQ(settle, 1u);
    EXPECT_TRUE(poller.SendCommandBits(1, CmdResetSensors | CmdResetRelays));
    EXPECT_TRUE(poller.SendWriteFrame(1, RootSerial, 3, WriteBlockDevice));
}

TEST_F(Exchange, ShortStatusKeepsTheDataWord)
{
    AnswerRaw({0x81, 0x04, 0x2F}, 1);  // HasData, yet the short form
    uint32_t status = 0, data = 777;
    ASSERT_TRUE(poller.QueryStatus(1, 1, status, data));
    EXPECT_EQ(status, 0x04u);
    EXPECT_EQ(data, 777u);
    EXPECT_EQ(panel.Requests().size(), 1u);
}

TEST_F(Exchange, LongStatusIsReadInTheFirstAttempt)
{
    uint8_t a[7] = {0x81, 0x04, 0x78, 0x56, 0x34, 0x12};
    a[6] = CheckByte(a, 6);
    AnswerRaw(Bytes(a, a + 7), 1);
    uint32_t status = 0, data = 0;
    ASSERT_TRUE(poller.QueryStatus(1, 1, status, data));
    EXPECT_EQ(data, 0x12345678u);
    EXPECT_EQ(panel.Requests().size(), 1u);
}

TEST_F(Exchange, LongStatusWhoseHeadPassesTheCheckIsTakenShort)
{
    // 81 04 2F already XOR to 0xAA; the four data bytes and the check XOR to 0.
    AnswerRaw({0x81, 0x04, 0x2F, 0x11, 0x22, 0x33, 0x44 ^ 0x11 ^ 0x22 ^ 0x33}, 1);
    uint32_t status = 0, data = 5;
    ASSERT_TRUE(poller.QueryStatus(1, 1, status, data));
    EXPECT_EQ(data, 5u);
    EXPECT_EQ(panel.Requests().size(), 1u);
}

TEST_F(Exchange, EventTrapFailsFirstAttemptAndPassesSecond)
{
    // 81 00 2B passes the check on its own, so the first attempt gives up on it;
    // the second reads all eleven bytes.
    uint8_t a[11] = {0x81, 0x00, 0x2B, 0x60, 0x2A, 0x9D, 0x02, 0x07, 0x00, 0x01};
    a[10] = a[3] ^ a[4] ^ a[5] ^ a[6] ^ a[7] ^ a[8] ^ a[9];
    ASSERT_TRUE(CheckPasses(a, 11));
    AnswerRaw(Bytes(a, a + 11), 2);
    bool present = false;
    uint8_t e[8] = {};
    ASSERT_TRUE(poller.FetchEvent(1, 1, present, e));
    EXPECT_TRUE(present);
    EXPECT_EQ(Hex(Bytes(e, e + 8)), Hex(Bytes(a + 2, a + 10)));
    EXPECT_EQ(panel.Requests().size(), 2u);
}

TEST_F(Exchange, RejectedAnswersUseAllThreeAttempts)
{
    struct Row { const char* name; Bytes answer; std::function<bool(CP2bPoller&)> call; };
    uint32_t u = 0, v = 0;
    bool present = false;
    uint8_t e[8];
    const Row rows[] = {
        {"event byte 1 is 2", {0x81, 0x02, 0x29}, [&](CP2bPoller& p) { return p.FetchEvent(1, 1, present, e); }},
        {"identity kind with bit 7", {0x80, 0x60, 0x2A, 0x1D, 0x7C, 0x83, 0x01},
         [&](CP2bPoller& p) { return p.QueryIdentity(RootSerial, u, v); }},
        {"command echo differs", {0x81, 0x1B, 0x02, 0x00, 0x32},
         [](CP2bPoller& p) { return p.SendCommandBits(1, 1); }},
        {"write echo differs", {0x81, 0x25, 0x60, 0x2A, 0x9D, 0x05, 0xDC},
         [](CP2bPoller& p) { return p.SendWriteFrame(1, RootSerial, 5, WriteKeyClick); }},
        {"settle flag bad check", {0x81, 0x01, 0x2B}, [&](CP2bPoller& p) { return p.QuerySettleFlag(1, u); }},
        // Eleven bytes that pass the check, byte 1 not 0: no event form in any attempt.
        {"event form byte 1 is 1", {0x81, 0x01, 0x60, 0x2A, 0x9D, 0x02, 0x07, 0x00, 0x01, 0x00, 0xF9},
         [&](CP2bPoller& p) { return p.FetchEvent(1, 1, present, e); }},
    };
    for (const Row& r : rows) {
        panel.ClearRequests();
        AnswerRaw(r.answer, 3);
        EXPECT_FALSE(r.call(poller)) << r.name;
        EXPECT_EQ(panel.Requests().size(), 3u) << r.name;
    }
}

TEST_F(Exchange, OneAttemptExchanges)
{
    struct Row { const char* name; Bytes answer; std::function<bool(CP2bPoller&, uint32_t&)> call; bool cleared; };
    auto root = [](CP2bPoller& p, uint32_t& serial) { return p.QueryRootSerial(serial); };
    const Row rows[] = {
        {"root silent", {}, root, true},
        {"root short", {0x80, 0x60, 0x2A, 0x1D}, root, true},
        {"root byte 4 bit 3", {0x80, 0x60, 0x2A, 0x1D, 0x0C}, root, true},
        {"root packed byte bit 7", {0x80, 0xE0, 0x2A, 0x1D, 0x04}, root, true},
        {"root serial 2", {0x80, 0x02, 0x00, 0x00, 0x00}, root, false},
        {"address echo differs", {0x80, 0x60, 0x2A, 0x1D, 0x04, 0x02},
         [](CP2bPoller& p, uint32_t&) { return p.AssignAddress(1, RootSerial); }, false},
    };
    for (const Row& r : rows) {
        panel.ClearRequests();
        AnswerRaw(r.answer, 1);
        uint32_t serial = 99;
        EXPECT_FALSE(r.call(poller, serial)) << r.name;
        EXPECT_EQ(panel.Requests().size(), 1u) << r.name;
        if (r.cleared) {
            EXPECT_EQ(serial, 0u) << r.name;  // the output is cleared before the write
        }
    }
}

// Event frames written out here byte by byte: 0x81, 0x00, E0 to E7, and the
// byte that brings the XOR of all eleven to 0xAA.
TEST_F(Exchange, EventFormGivesItsEightBytesInOrder)
{
    const Bytes events[] = {
        {0x12, 0x34, 0x56, 0x05, 0x78, 0x02, 0x9A, 0xBC},
        {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8},
    };
    for (const Bytes& e : events) {
        Bytes frame(11, 0x00);
        frame[0] = 0x81;
        std::copy(e.begin(), e.end(), frame.begin() + 2);
        uint8_t x = 0xAA;
        for (int i = 0; i < 10; ++i)
            x ^= frame[i];
        frame[10] = x;
        AnswerRaw(frame, 1);
        bool present = false;
        uint8_t out[8] = {};
        ASSERT_TRUE(poller.FetchEvent(1, 1, present, out)) << Hex(e);
        EXPECT_TRUE(present) << Hex(e);
        EXPECT_EQ(Hex(Bytes(out, out + 8)), Hex(e));
    }
}

// At 9600 baud, ten bits a byte on the panel's side, every answer form is read
// whole in its first attempt, its rest as it comes: never sooner than the pause
// and the line time of the request and the answer, and not as late as a read's
// time-out.
TEST_F(Exchange, PacedAnswersAreReadWholeInTheirLineTime)
{
    panel.SetBaud(9600);
    struct Row {
        const char* name;
        size_t answerBytes;
        std::function<bool(CP2bPoller&, VirtualPanel&)> exchange;
    };
    const Row rows[] = {
        {"short status", 3,
         [](CP2bPoller& p, VirtualPanel&) {
             uint32_t status = 0, data = 0;
             return p.QueryStatus(1, 0, status, data) && !(status & StatusHasData);
         }},
        {"long status", 7,
         [](CP2bPoller& p, VirtualPanel& v) {
             v.SetStatusData(true, 0x12345678);
             uint32_t status = 0, data = 0;
             const bool ok = p.QueryStatus(1, 1, status, data);
             v.SetStatusData(false, 0);
             return ok && data == 0x12345678u;
         }},
        {"event", 11,
         [](CP2bPoller& p, VirtualPanel& v) {
             v.QueueEvent(RootSerial, 1, 0x0203, 0x81);
             bool present = false;
             uint8_t e[8] = {};
             return p.FetchEvent(1, 0, present, e) && present && e[3] == 1 && e[4] == 0x03 && e[5] == 0x02 &&
                    e[6] == 0x81;
         }},
    };
    for (const Row& row : rows) {
        panel.ClearRequests();
        LeaveTheLineAlone();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(row.exchange(poller, panel)) << row.name;
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(panel.Requests().size(), 1u) << row.name;
        const double lineMs = 10 + double(3 + row.answerBytes) * 10 * 1000 / 9600;
        EXPECT_GE(took, lineMs) << row.name;
        EXPECT_LE(took, lineMs + 50) << row.name;
    }
}

TEST_F(Exchange, WriteNumberAbove256SendsNothing)
{
    EXPECT_TRUE(poller.SendWriteFrame(1, RootSerial, 300, WriteBlockZone));
    EXPECT_FALSE(poller.SendWriteFrame(1, RootSerial, 3, 8));
    EXPECT_FALSE(panel.WaitForRequests(1, 150));
}

TEST_F(Exchange, NumberBytesOfWriteFrames)
{
    poller.SendWriteFrame(1, RootSerial, 0, WriteKeyPress);
    ASSERT_TRUE(panel.WaitForRequests(1, 1000));
    EXPECT_EQ(LastRequest()[5], 0xFF);
    poller.SendWriteFrame(1, RootSerial, 256, WriteBlockZone);
    ASSERT_TRUE(panel.WaitForRequests(2, 1000));
    EXPECT_EQ(LastRequest()[5], 0x00);
}

TEST_F(Exchange, SilentLineTiming)
{
    panel.SetSilent(true);
    uint32_t answer = 0;
    uint64_t t0 = NowMs();
    EXPECT_FALSE(poller.QuerySettleFlag(1, answer));
    const uint64_t three = NowMs() - t0;
    // A line that has never answered late: 10 + 100, then twice 10 + 3 + 100 ms.
    EXPECT_GE(three, 336u);
    EXPECT_LE(three, 336u + 150u);
    EXPECT_EQ(panel.Requests().size(), 3u);

    uint32_t serial = 0;
    t0 = NowMs();
    EXPECT_FALSE(poller.QueryRootSerial(serial));
    const uint64_t one = NowMs() - t0;
    EXPECT_GE(one, 116u);  // 10 + 6 + 100 ms
    EXPECT_LE(one, 116u + 60u);
}

TEST_F(Exchange, LaterAttemptsWaitForTheWholeDeadline)
{
    // The first attempt finds silence; the second is answered at once but its
    // deadline read still lasts its full 100 ms.
    panel.FaultNext(VirtualPanel::Fault::Silent, 1);
    uint32_t answer = 0;
    const uint64_t t0 = NowMs();
    ASSERT_TRUE(poller.QuerySettleFlag(1, answer));
    EXPECT_GE(NowMs() - t0, 190u);
    const auto r = panel.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_GE(r[1].timeMs - r[0].timeMs, 90u);
}

TEST_F(Exchange, ReplugUnderTheSameNumberIsReopened)
{
    uint32_t answer = 0;
    ASSERT_TRUE(poller.QuerySettleFlag(1, answer));
    panel.Unplug();
    ASSERT_TRUE(panel.Replug());
    panel.ClearRequests();
    EXPECT_TRUE(poller.QuerySettleFlag(1, answer));
}

TEST_F(Exchange, FindRoot)
{
    EXPECT_EQ(poller.FindRoot(), RootSerial);
    panel.SetSilent(true);
    EXPECT_EQ(poller.FindRoot(), 0u);
}
// A line that answers in time and loses answers now and then (noise, a loose
// contact): each lost one costs its read and the pause, not a wait for an
// answer that could come late, and the exchange after the one that lost an
// answer starts as it always does. Rows: which attempts lose their answers.
TEST_F(Exchange, LostAnswersOnALineThatAnswersInTimeCostTheReadAndThePause)
{
    uint32_t answer = 0;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(poller.QuerySettleFlag(1, answer));  // the line's own time is known
    struct Row {
        const char* name;
        unsigned lost;
        uint64_t exchangeMs;  // what the code waits, from the call to the last attempt's end
    };
    const Row rows[] = {{"first attempt's answer lost", 1, 10 + 100 + 10 + 3 + 100},
                        {"first two attempts' answers lost", 2, 10 + 100 + 2 * (10 + 3 + 100)}};
    for (const Row& row : rows) {
        panel.FaultNext(VirtualPanel::Fault::Silent, row.lost);
        LeaveTheLineAlone();
        const uint64_t t0 = NowMs();
        EXPECT_TRUE(poller.QuerySettleFlag(1, answer)) << row.name;
        const uint64_t took = NowMs() - t0;
        EXPECT_GE(took, row.exchangeMs) << row.name;
        EXPECT_LE(took, row.exchangeMs + 150) << row.name << ": waited for a late answer";
        const uint64_t t1 = NowMs();
        EXPECT_TRUE(poller.QuerySettleFlag(1, answer)) << row.name;
        EXPECT_LE(NowMs() - t1, 10u + 100u) << row.name << ": the next exchange waited for the lost answer";
    }
}

}  // namespace
