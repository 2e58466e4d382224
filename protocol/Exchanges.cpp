// The nine panel exchanges. A three-attempt exchange sends its first request
// with Write and reads exactly the expected length (the cheap path that carries
// almost all traffic); the second and third use WriteSettled and a deadline read
// of up to 16 bytes, and judge the answer by its count.
#include "protocol/Frames.h"
#include "protocol/P2bPoller.h"

namespace {
constexpr unsigned Attempts = 3;
constexpr uint8_t PreambleCommand = 0x00;
constexpr uint8_t IdentityCommand = 0x78;
constexpr uint8_t SettleFlagCommand = 0x0C;
constexpr uint8_t CommandBitsCommand = 0x1B;
constexpr uint8_t FetchEventCommand = 0x20;
constexpr uint8_t QueryStatusCommand = 0x22;
constexpr uint32_t MaxWriteNumber = 256;

struct Answer {
    uint8_t bytes[AnswerBufferSize];
    size_t count = 0;
};

// One attempt's request and reading. The first attempt reads firstLength bytes.
void Ask(CCommPort& port, const uint8_t* request, size_t n, unsigned attempt, size_t firstLength, Answer& a)
{
    if (attempt == 0) {
        port.Write(request, n);
        port.ReadTimed(a.bytes, firstLength, a.count);
    } else {
        port.WriteSettled(request, n);
        port.ReadDeadline(a.bytes, AnswerBufferSize, a.count);
    }
}

// The first attempt's follow-up read: the rest of the longer answer form.
void ReadMore(CCommPort& port, Answer& a, size_t total)
{
    size_t more = 0;
    port.ReadTimed(a.bytes + a.count, total - a.count, more);
    a.count += more;
}
}  // namespace

bool CP2bPoller::SendPreamble()
{
    static const uint8_t request[5] = {0x80, 0x01, 0x00, 0x00, 0x00};
    Answer a;
    if (!Stopping())
        Ask(port, request, sizeof request, 1, 0, a);
    port.NoAnswerOwed();  // panels keep silent to it
    return true;
}

bool CP2bPoller::QueryRootSerial(uint32_t& serial)
{
    static const uint8_t request[5] = {0x80, 0x00, 0x00, 0x00, 0x00};
    serial = 0;
    if (Stopping())
        return false;
    Answer a;
    Ask(port, request, sizeof request, 1, 0, a);
    uint32_t s = 0;
    const bool ok = AcceptRootSerial(a.bytes, a.count, s);
    if (a.count == 5)
        serial = s;  // also the rejected 1 or 2
    return ok;
}

bool CP2bPoller::AssignAddress(uint32_t address, uint32_t serial)
{
    uint8_t request[6];
    PackSerialFrame(serial, PreambleCommand, request);
    request[5] = static_cast<uint8_t>(address & 0x7F);
    if (Stopping())
        return false;
    Answer a;
    Ask(port, request, sizeof request, 1, 0, a);
    return AcceptEcho(request, sizeof request, a.bytes, a.count);
}

bool CP2bPoller::QueryIdentity(uint32_t serial, uint32_t& kindCode, uint32_t& identCode)
{
    uint8_t request[5];
    PackSerialFrame(serial, IdentityCommand, request);
    for (unsigned attempt = 0; attempt < Attempts && !Stopping(); ++attempt) {
        Answer a;
        Ask(port, request, sizeof request, attempt, 7, a);
        if (AcceptIdentity(request, a.bytes, a.count, kindCode, identCode))
            return true;
    }
    return false;
}

bool CP2bPoller::QuerySettleFlag(uint32_t address, uint32_t& answer)
{
    uint8_t request[3];
    BuildAddressFrame(address, &SettleFlagCommand, 1, request);
    for (unsigned attempt = 0; attempt < Attempts && !Stopping(); ++attempt) {
        Answer a;
        Ask(port, request, sizeof request, attempt, 3, a);
        uint8_t value = 0;
        if (AcceptShortAnswer(request[0], a.bytes, a.count, value)) {
            answer = value;
            return true;
        }
    }
    return false;
}

bool CP2bPoller::QueryStatus(uint32_t address, uint32_t toggle, uint32_t& status, uint32_t& data)
{
    const uint8_t command = QueryStatusCommand + (toggle & 1);
    uint8_t request[3];
    BuildAddressFrame(address, &command, 1, request);
    for (unsigned attempt = 0; attempt < Attempts && !Stopping(); ++attempt) {
        Answer a;
        Ask(port, request, sizeof request, attempt, 3, a);
        uint8_t s = 0;
        uint32_t word = 0;
        if (attempt == 0 && a.count == 3 && a.bytes[0] == request[0] && (a.bytes[1] & StatusHasData) &&
            !CheckPasses(a.bytes, 3))
            ReadMore(port, a, 7);  // the long form, announced by its status
        if (AcceptShortAnswer(request[0], a.bytes, a.count, s)) {
            status = s;
            return true;
        }
        if (AcceptLongStatus(request[0], a.bytes, a.count, s, word)) {
            status = s;
            data = word;
            return true;
        }
    }
    return false;
}

bool CP2bPoller::FetchEvent(uint32_t address, uint32_t toggle, bool& present, uint8_t event[8])
{
    const uint8_t command = FetchEventCommand + (toggle & 1);
    uint8_t request[3];
    BuildAddressFrame(address, &command, 1, request);
    for (unsigned attempt = 0; attempt < Attempts && !Stopping(); ++attempt) {
        Answer a;
        Ask(port, request, sizeof request, attempt, 3, a);
        if (attempt == 0 && a.count == 3 && a.bytes[0] == request[0] && a.bytes[1] == 0x00) {
            // Three bytes that already pass the check cannot begin the event form.
            if (CheckPasses(a.bytes, 3))
                continue;
            ReadMore(port, a, 11);
        }
        if (AcceptNoEvent(request[0], a.bytes, a.count)) {
            present = false;
            return true;
        }
        if (AcceptEventForm(request[0], a.bytes, a.count)) {
            for (int i = 0; i < 8; ++i)
                event[i] = a.bytes[2 + i];
            present = true;
            return true;
        }
    }
    return false;
}

bool CP2bPoller::SendCommandBits(uint32_t address, uint32_t bits)
{
    const uint8_t body[3] = {CommandBitsCommand, static_cast<uint8_t>(bits & 0xFF), 0x00};
    uint8_t request[5];
    BuildAddressFrame(address, body, sizeof body, request);
    return EchoExchange(request, sizeof request);
}

bool CP2bPoller::SendWriteFrame(uint32_t address, uint32_t target, uint32_t number, uint32_t type)
{
    if (number > MaxWriteNumber)
        return true;  // the number byte cannot carry it; counts as sent
    uint8_t command = 0, numberByte = 0;
    if (!WriteFrameCodes(type, number, command, numberByte))
        return false;
    const uint8_t body[5] = {command, static_cast<uint8_t>(target & 0xFF), static_cast<uint8_t>((target >> 8) & 0xFF),
                             static_cast<uint8_t>((target >> 16) & 0xFF), numberByte};
    uint8_t request[7];
    BuildAddressFrame(address, body, sizeof body, request);
    return EchoExchange(request, sizeof request);
}

// Three attempts at a request that the panel accepts by echoing it whole.
bool CP2bPoller::EchoExchange(const uint8_t* request, size_t n)
{
    for (unsigned attempt = 0; attempt < Attempts && !Stopping(); ++attempt) {
        Answer a;
        Ask(port, request, n, attempt, n, a);
        if (AcceptEcho(request, n, a.bytes, a.count))
            return true;
    }
    return false;
}
