// The nine exchanges, run by the real port over a scripted line with a clock
// of its own: a panel answers each request as it should, but early, late
// (up to 900 ms), split, spoilt or not at all, as the input says. What must
// hold whatever the line does:
//   - nothing read for an accepted answer was sent for an earlier request;
//   - no request goes out less than 10 ms after the one before it, nor less
//     than 10 ms after the last byte that came in;
//   - no read asks for more than an answer buffer holds;
//   - the events come in the panel's order, none skipped, none twice (but
//     for the head the panel sends again after a new address).
//
// Input: a stream of bytes, taken as needed. Each step takes one byte for the
// exchange (and its arguments); each request the panel hears takes two or
// three for the way its answer comes. An exhausted input reads as zeros.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "FuzzCheck.h"
#include "comm/CommLine.h"
#include "protocol/Frames.h"
#include "protocol/P2bPoller.h"

namespace {

constexpr uint32_t Root = 10300000;
constexpr uint64_t Ms = 1000;
constexpr uint64_t ByteUs = 1042;  // 9600 baud, ten bits a byte
constexpr uint64_t MinGapUs = 10 * Ms;
constexpr size_t MaxSteps = 60;

class Stream {
public:
    Stream(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t Take() { return at < size ? data[at++] : 0; }
    bool Done() const { return at >= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

using Frame = std::vector<uint8_t>;

uint8_t XorOf(const Frame& f)
{
    uint8_t x = 0;
    for (uint8_t b : f)
        x ^= b;
    return x;
}

void Close(Frame& f) { f.push_back(XorOf(f) ^ 0xAA); }

// A panel with serial Root and an endless run of events, event i carrying
// index i; the head stays until a fetch with the other toggle.
class PanelModel {
public:
    Frame Answer(const Frame& request)
    {
        if (request.empty())
            return {};
        if (request[0] == 0x80)
            return SerialAnswer(request);
        if (request.size() < 3 || XorOf(request) != 0xAA || request[0] != 0x81)
            return {};
        const uint8_t code = request[1];
        Frame answer{0x81};
        if (code == 0x0C) {
            answer.push_back(1);
        } else if ((code & ~1) == 0x22) {
            answer.push_back(0x08 | 0x10);  // events wait, a write may come
        } else if ((code & ~1) == 0x20) {
            Fetch(code & 1, answer);
        } else {
            return request;  // command bits and writes are echoed
        }
        Close(answer);
        return answer;
    }

private:
    Frame SerialAnswer(const Frame& request)
    {
        uint8_t packed[5];
        PackSerialFrame(Root, 0, packed);
        if (request.size() == 6 && std::equal(packed, packed + 5, request.begin())) {
            headSent = false;  // a new address: the head goes out again
            return request;
        }
        if (request.size() != 5)
            return {};
        if (request[1] == 0 && request[2] == 0 && request[3] == 0 && request[4] == 0)
            return Frame(packed, packed + 5);  // the root's serial
        PackSerialFrame(Root, 0x78, packed);
        if (std::equal(packed, packed + 5, request.begin())) {
            Frame answer = request;
            answer.push_back(3);
            answer.push_back(1);
            return answer;
        }
        return {};  // the preamble
    }

    void Fetch(uint8_t toggle, Frame& answer)
    {
        if (headSent && toggle != headToggle)
            ++head;
        headSent = true;
        headToggle = toggle;
        const uint8_t event[8] = {Root & 0xFF, (Root >> 8) & 0xFF, Root >> 16, 1,
                                  uint8_t(head & 0xFF), uint8_t(head >> 8), 0x80, 0};
        answer.push_back(0x00);
        answer.insert(answer.end(), event, event + 8);
    }

    uint32_t head = 0;
    bool headSent = false;
    uint8_t headToggle = 0;
};

// The line: requests go to the panel model, answers come back on the line's
// clock as the input says, each byte tagged with the request it answers.
class ScriptedLine : public CommLine {
public:
    explicit ScriptedLine(Stream& input) : input(input) {}

    uint64_t NowUs() override { return now; }

    void SleepUntil(uint64_t us) override
    {
        now = std::max(now, us);
        Deliver();
    }

    Input WaitInput(uint64_t untilUs) override
    {
        Deliver();
        if (arrived.empty() && !coming.empty() && coming.front().at <= untilUs) {
            now = std::max(now, coming.front().at);
            Deliver();
        }
        if (!arrived.empty())
            return Input::Ready;
        now = std::max(now, untilUs);
        return Input::None;
    }

    ssize_t Read(uint8_t* buffer, size_t n) override
    {
        Require(n <= AnswerBufferSize, "no read asks for more than an answer buffer holds");
        Deliver();
        if (arrived.empty()) {
            errno = EAGAIN;
            return -1;
        }
        size_t count = 0;
        for (; count < n && !arrived.empty(); ++count) {
            buffer[count] = arrived.front().value;
            readFor.push_back(arrived.front().request);
            arrived.pop_front();
        }
        return ssize_t(count);
    }

    ssize_t Write(const uint8_t* bytes, size_t n) override
    {
        Deliver();
        Require(requests == 0 || now >= lastWrite + MinGapUs, "a request comes 10 ms after the one before");
        Require(now >= lastArrival + MinGapUs, "a request comes 10 ms after the last byte in");
        lastWrite = now;
        readFor.clear();
        const uint32_t request = requests++;
        Schedule(panel.Answer(Frame(bytes, bytes + n)), request, n);
        return ssize_t(n);
    }

    Input WaitWritable(uint64_t) override { return Input::Ready; }

    size_t InputWaiting() override
    {
        Deliver();
        return arrived.size();
    }

    void DiscardInput() override
    {
        Deliver();
        arrived.clear();
    }

    void DrainOutput() override {}

    // Every byte read since the last request was sent for it.
    bool ReadOnlyTheLastAnswer() const
    {
        return std::all_of(readFor.begin(), readFor.end(), [this](uint32_t r) { return r == requests - 1; });
    }
    uint32_t Requests() const { return requests; }

private:
    struct Byte {
        uint64_t at;
        uint8_t value;
        uint32_t request;
    };

    // Two or three input bytes say how the answer comes: early, in time, late
    // (but within 900 ms of the request), not at all, with a byte spoilt, or
    // split by a pause shorter than the quiet gap of 10 ms.
    void Schedule(Frame answer, uint32_t request, size_t requestLength)
    {
        const uint8_t how = input.Take() % 8;
        const uint8_t amount = input.Take();
        if (answer.empty() || how == 5)
            return;
        uint64_t at = now + requestLength * ByteUs;
        if (how == 0)
            at = now;  // early: before the request could even have reached the panel
        else if (how <= 3)
            at += amount * 200;  // up to 51 ms
        else if (how == 4)
            at += 100 * Ms + amount * 3 * Ms;  // 100 to 865 ms
        size_t splitAfter = answer.size();
        uint64_t splitGap = 0;
        if (how == 6) {
            // Bit 7 where a serial frame forbids it, any bit of a checked frame:
            // either way an answer the station must refuse.
            const uint8_t bit = answer[0] == 0x80 ? 0x80 : uint8_t(1u << (input.Take() % 8));
            answer[amount % answer.size()] ^= bit;
        }
        if (how == 7) {
            splitAfter = amount % answer.size();
            splitGap = (input.Take() % 9) * Ms;
        }
        for (size_t i = 0; i < answer.size(); ++i) {
            at += ByteUs + (i == splitAfter ? splitGap : 0);
            coming.push_back({at, answer[i], request});
        }
        std::stable_sort(coming.begin(), coming.end(), [](const Byte& a, const Byte& b) { return a.at < b.at; });
    }

    void Deliver()
    {
        while (!coming.empty() && coming.front().at <= now) {
            lastArrival = coming.front().at;
            arrived.push_back(coming.front());
            coming.pop_front();
        }
    }

    Stream& input;
    PanelModel panel;
    uint64_t now = 1000 * Ms;
    uint64_t lastWrite = 0;
    uint64_t lastArrival = 0;
    uint32_t requests = 0;
    std::deque<Byte> coming;
    std::deque<Byte> arrived;
    std::vector<uint32_t> readFor;  // the request each byte read since the last request was sent for
};

class ScriptedPoller : public CP2bPoller {
public:
    explicit ScriptedPoller(ScriptedLine& line) { port.SpeakOver(&line, 9600); }
};

// Runs one exchange chosen by the input, the toggles kept as the poll engine
// keeps them; true when it accepted an answer.
class Driver {
public:
    Driver(Stream& input, ScriptedLine& line, ScriptedPoller& poller) : input(input), line(line), poller(poller) {}

    void Step()
    {
        const uint32_t before = line.Requests();
        const bool accepted = Run(input.Take() % 9);
        if (accepted && line.Requests() > before)
            Require(line.ReadOnlyTheLastAnswer(), "an accepted answer holds only bytes sent for its own request");
    }

private:
    bool Run(uint8_t exchange)
    {
        uint32_t a = 0, b = 0;
        switch (exchange) {
        case 0:
            poller.SendPreamble();
            return false;  // its answer is not looked at
        case 1: {
            const bool ok = poller.QueryRootSerial(a);
            Require(!ok || a == Root, "the root's serial is the one it sent");
            return ok;
        }
        case 2: {
            // The panel hears it even when its answer is lost: the head may come again.
            resendMayCome = true;
            const bool ok = poller.AssignAddress(1, Root);
            if (ok)
                eventToggle = 1;
            return ok;
        }
        case 3: {
            const bool ok = poller.QueryIdentity(Root, a, b);
            Require(!ok || (a == 3 && b == 1), "the identity is the panel's");
            return ok;
        }
        case 4: {
            const bool ok = poller.QuerySettleFlag(1, a);
            Require(!ok || a == 1, "the settle flag is the panel's");
            return ok;
        }
        case 5: {
            const bool ok = poller.QueryStatus(1, input.Take() & 1, a, b);
            Require(!ok || a == 0x18, "the status is the panel's");
            return ok;
        }
        case 6:
            return Fetch();
        case 7:
            return poller.SendCommandBits(1, input.Take());
        default:
            return poller.SendWriteFrame(1, Root, input.Take() % 8, 1 + input.Take() % 7);
        }
    }

    bool Fetch()
    {
        bool present = false;
        uint8_t event[8] = {};
        if (!poller.FetchEvent(1, eventToggle, present, event))
            return false;
        Require(present, "the panel always has an event");
        const uint32_t index = event[4] | event[5] << 8;
        const bool next = index == expected;
        const bool resent = resendMayCome && expected > 0 && index == expected - 1;
        Require(next || resent, "events come in order, none skipped, none twice");
        if (next)
            ++expected;
        resendMayCome = false;
        eventToggle ^= 1;
        return true;
    }

    Stream& input;
    ScriptedLine& line;
    ScriptedPoller& poller;
    uint32_t eventToggle = 1;
    uint32_t expected = 0;
    bool resendMayCome = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Stream input(data, size);
    ScriptedLine line(input);
    ScriptedPoller poller(line);
    Driver driver(input, line, poller);
    for (size_t step = 0; step < MaxSteps && !input.Done(); ++step)
        driver.Step();
    return 0;
}
