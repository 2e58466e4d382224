// Any bytes as the panel's answer to every exchange, judged by the acceptance
// routines the exchanges call.
//
// Input: 8 header bytes that choose the request, then the answer.
//   0     short address, 1 + byte % 127
//   1     command bits
//   2-4   the panel's serial, low byte first
//   5     write type (any byte, so unknown types are tried too)
//   6-7   write number, low byte first
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "protocol/Frames.h"

namespace {

constexpr size_t HeaderSize = 8;
constexpr uint8_t CheckTarget = 0xAA;

// The requests as the exchanges build them.
struct Requests {
    uint8_t head;  // the first byte of the status and event requests, answered back
    uint8_t assign[6];
    uint8_t identity[5];
    uint8_t commandBits[5];
    uint8_t write[7];
    bool writeKnown;
};

uint8_t XorOf(const uint8_t* bytes, size_t count)
{
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i)
        x ^= bytes[i];
    return x;
}

uint32_t Little(const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

Requests BuildRequests(const uint8_t* header)
{
    Requests r{};
    const uint32_t address = 1 + header[0] % 127;
    const uint32_t serial = Little(header + 2, 3);
    const uint32_t type = header[5];
    const uint32_t number = Little(header + 6, 2);

    // Status and event requests, either toggle: only their head comes back.
    uint8_t request[3];
    for (uint8_t command = 0x20; command <= 0x23; ++command) {
        Require(BuildAddressFrame(address, &command, 1, request) == 3, "an address frame of one byte is 3 long");
        Require(CheckPasses(request, 3), "a built address frame passes its check");
        Require(request[0] == (0x80 | address), "the head is 0x80 + address");
    }
    r.head = request[0];

    PackSerialFrame(serial, 0x00, r.assign);
    r.assign[5] = static_cast<uint8_t>(address);
    PackSerialFrame(serial, 0x78, r.identity);

    const uint8_t bits[3] = {0x1B, header[1], 0x00};
    Require(BuildAddressFrame(address, bits, 3, r.commandBits) == 5, "a command frame is 5 long");
    Require(CheckPasses(r.commandBits, 5), "a command frame passes its check");

    uint8_t command = 0, numberByte = 0;
    r.writeKnown = WriteFrameCodes(type, number, command, numberByte);
    Require(r.writeKnown == (type >= 1 && type <= 7), "write types 1 to 7 and no others have codes");
    if (r.writeKnown) {
        Require(command >= 0x24 && command <= 0x2B, "a write command is 0x24 to 0x2B");
        const uint32_t sent = type <= 3 ? number - 1 : number;  // keypad buttons travel less one
        Require(numberByte == (sent & 0xFF), "the number byte is the number's low byte");
        const uint8_t body[5] = {command, uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), numberByte};
        Require(BuildAddressFrame(address, body, 5, r.write) == 7, "a write frame is 7 long");
        Require(CheckPasses(r.write, 7), "a write frame passes its check");
    }
    return r;
}

void CheckSerialFrame(const uint8_t* answer, size_t count)
{
    if (count < 5)
        return;
    constexpr uint32_t Untouched = 0xDEADBEEF;
    uint32_t serial = Untouched;
    if (!UnpackSerialFrame(answer, serial)) {
        // QueryRootSerial relies on this to report 0 for a frame it cannot read.
        Require(serial == Untouched, "a refused serial frame leaves the serial as it was");
        return;
    }
    Require(serial <= 0xFFFFFF, "a serial has 24 bits");
    uint8_t repacked[5];
    PackSerialFrame(serial, 0x00, repacked);
    Require(std::memcmp(repacked, answer, 5) == 0, "an accepted serial frame packs back to the same bytes");
}

void CheckRootSerial(const uint8_t* answer, size_t count)
{
    uint32_t serial = 0;
    if (!AcceptRootSerial(answer, count, serial))
        return;
    Require(count == 5, "a root serial answer is 5 bytes");
    Require(serial > 2 && serial <= 0xFFFFFF, "a root serial is above 2 and has 24 bits");
    uint8_t repacked[5];
    PackSerialFrame(serial, 0x00, repacked);
    Require(std::memcmp(repacked, answer, 5) == 0, "an accepted root serial packs back to the same bytes");
}

void CheckEcho(const uint8_t* request, size_t requestCount, const uint8_t* answer, size_t count)
{
    if (!AcceptEcho(request, requestCount, answer, count))
        return;
    Require(count == requestCount && std::memcmp(request, answer, count) == 0, "an accepted echo is the request");
}

void CheckIdentity(const uint8_t request[5], const uint8_t* answer, size_t count)
{
    uint32_t kind = 0, ident = 0;
    if (!AcceptIdentity(request, answer, count, kind, ident))
        return;
    Require(count == 7 && std::memcmp(request, answer, 5) == 0, "an identity answer is the request and two bytes");
    Require(kind == answer[5] && ident == answer[6], "kind and identity codes are bytes 5 and 6");
    Require(kind < 0x80 && ident < 0x80, "identity codes have bit 7 clear");
}

void CheckShortAndLong(uint8_t head, const uint8_t* answer, size_t count)
{
    uint8_t value = 0;
    if (AcceptShortAnswer(head, answer, count, value)) {
        Require(count == 3 && answer[0] == head, "a short answer is 3 bytes after the head");
        Require(XorOf(answer, 3) == CheckTarget, "a short answer XORs to 0xAA");
        Require(value == answer[1], "a short answer's value is its second byte");
    }
    uint8_t status = 0;
    uint32_t data = 0;
    if (AcceptLongStatus(head, answer, count, status, data)) {
        Require(count == 7 && answer[0] == head, "a long status is 7 bytes after the head");
        Require(XorOf(answer, 7) == CheckTarget, "a long status XORs to 0xAA");
        Require(status == answer[1] && data == Little(answer + 2, 4), "status byte, then the word low first");
    }
}

void CheckEventAnswers(uint8_t head, const uint8_t* answer, size_t count)
{
    if (AcceptNoEvent(head, answer, count)) {
        Require(count == 3 && answer[0] == head && answer[1] == 0x01, "no event is head, 0x01, check");
        Require(XorOf(answer, 3) == CheckTarget, "a no-event answer XORs to 0xAA");
    }
    if (AcceptEventForm(head, answer, count)) {
        Require(count == 11 && answer[0] == head && answer[1] == 0x00, "an event form is head, 0x00, 8 bytes, check");
        Require(XorOf(answer, 11) == CheckTarget, "an event form XORs to 0xAA");
    }
}

void CheckCheckByte(const uint8_t* answer, size_t count)
{
    if (count == 0)
        return;
    const bool last = CheckByte(answer, count - 1) == answer[count - 1];
    Require(last == CheckPasses(answer, count), "the check byte is what makes the check pass");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HeaderSize)
        return 0;
    const Requests r = BuildRequests(data);
    // The answer in an allocation of exactly its count, so a read past the
    // count is a read past the end.
    const std::vector<uint8_t> copy(data + HeaderSize, data + size);
    const uint8_t* answer = copy.data();
    const size_t count = copy.size();

    uint32_t serial = 0;
    UnpackSerialFrame(r.assign, serial);
    Require(serial == Little(data + 2, 3), "a packed serial unpacks to itself");

    CheckSerialFrame(answer, count);
    CheckRootSerial(answer, count);
    CheckEcho(r.assign, sizeof r.assign, answer, count);
    CheckEcho(r.commandBits, sizeof r.commandBits, answer, count);
    if (r.writeKnown)
        CheckEcho(r.write, sizeof r.write, answer, count);
    CheckIdentity(r.identity, answer, count);
    CheckShortAndLong(r.head, answer, count);
    CheckEventAnswers(r.head, answer, count);
    CheckCheckByte(answer, count);
    return 0;
}
