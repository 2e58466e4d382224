#include "protocol/Frames.h"

#include <cstring>
#include <iterator>

namespace {
constexpr uint8_t CheckTarget = 0xAA;
constexpr uint8_t SerialFrameHead = 0x80;

uint8_t XorOf(const uint8_t* bytes, size_t count)
{
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i)
        x ^= bytes[i];
    return x;
}
}  // namespace

uint8_t CheckByte(const uint8_t* bytes, size_t count)
{
    return XorOf(bytes, count) ^ CheckTarget;
}

bool CheckPasses(const uint8_t* bytes, size_t count)
{
    return XorOf(bytes, count) == CheckTarget;
}

void PackSerialFrame(uint32_t serial, uint8_t command, uint8_t out[5])
{
    uint8_t high = 0;
    out[0] = SerialFrameHead;
    for (int i = 0; i < 3; ++i) {
        const uint8_t b = (serial >> (8 * i)) & 0xFF;
        out[1 + i] = b & 0x7F;
        high |= (b >> 7) << i;
    }
    out[4] = static_cast<uint8_t>((command & 0xF8) | high);
}

bool UnpackSerialFrame(const uint8_t frame[5], uint32_t& serial)
{
    if (frame[0] != SerialFrameHead || (frame[4] & 0xF8) != 0)
        return false;
    uint32_t s = 0;
    for (int i = 0; i < 3; ++i) {
        if (frame[1 + i] & 0x80)
            return false;
        const uint32_t high = (frame[4] >> i) & 1;
        s |= (frame[1 + i] | (high << 7)) << (8 * i);
    }
    serial = s;
    return true;
}

size_t BuildAddressFrame(uint32_t address, const uint8_t* body, size_t bodyCount, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(0x80 | (address & 0x7F));
    std::memcpy(out + 1, body, bodyCount);
    out[1 + bodyCount] = CheckByte(out, 1 + bodyCount);
    return bodyCount + 2;
}

bool AcceptEcho(const uint8_t* request, size_t requestCount, const uint8_t* answer, size_t count)
{
    return count == requestCount && std::memcmp(request, answer, count) == 0;
}

bool AcceptRootSerial(const uint8_t* answer, size_t count, uint32_t& serial)
{
    if (count != 5 || !UnpackSerialFrame(answer, serial))
        return false;
    return serial > 2;  // 0, 1 and 2 are never panels
}

bool AcceptIdentity(const uint8_t request[5], const uint8_t* answer, size_t count,
                    uint32_t& kindCode, uint32_t& identCode)
{
    if (count != 7 || std::memcmp(request, answer, 5) != 0)
        return false;
    if ((answer[5] & 0x80) || (answer[6] & 0x80))
        return false;
    kindCode = answer[5];
    identCode = answer[6];
    return true;
}

bool AcceptShortAnswer(uint8_t head, const uint8_t* answer, size_t count, uint8_t& value)
{
    if (count != 3 || answer[0] != head || !CheckPasses(answer, 3))
        return false;
    value = answer[1];
    return true;
}

bool AcceptLongStatus(uint8_t head, const uint8_t* answer, size_t count, uint8_t& status, uint32_t& data)
{
    if (count != 7 || answer[0] != head || !CheckPasses(answer, 7))
        return false;
    status = answer[1];
    data = answer[2] | (answer[3] << 8) | (answer[4] << 16) | (static_cast<uint32_t>(answer[5]) << 24);
    return true;
}

bool AcceptNoEvent(uint8_t head, const uint8_t* answer, size_t count)
{
    return count == 3 && answer[0] == head && answer[1] == 0x01 && CheckPasses(answer, 3);
}

bool AcceptEventForm(uint8_t head, const uint8_t* answer, size_t count)
{
    return count == 11 && answer[0] == head && answer[1] == 0x00 && CheckPasses(answer, 11);
}

bool WriteFrameCodes(uint32_t type, uint32_t number, uint8_t& command, uint8_t& numberByte)
{
    // By write type 1 to 7. Keypad buttons travel less one; zones and
    // devices as themselves.
    struct Code { uint8_t command; bool lessOne; };
    static const Code codes[] = {
        {0x25, true},   // WriteKeyClick
        {0x24, true},   // WriteKeyPress
        {0x26, true},   // WriteKeyRelease
        {0x27, false},  // WriteBlockZone
        {0x29, false},  // WriteUnblockZone
        {0x2A, false},  // WriteBlockDevice
        {0x2B, false},  // WriteUnblockDevice
    };
    if (type == 0 || type > std::size(codes))
        return false;
    const Code& c = codes[type - 1];
    command = c.command;
    numberByte = static_cast<uint8_t>((c.lessOne ? number - 1 : number) & 0xFF);
    return true;
}
