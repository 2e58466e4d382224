#include "sim/RequestDescription.h"

#include <cstdio>

namespace virtual_panel {

namespace {

struct WriteCode {
    uint8_t code;
    const char* name;
    const char* numberName;
    unsigned numberOffset;  // key numbers travel as N - 1
};

constexpr WriteCode WriteCodes[] = {
    {0x25, "WriteKeyClick", "key", 1},        {0x24, "WriteKeyPress", "key", 1},
    {0x26, "WriteKeyRelease", "key", 1},      {0x27, "WriteBlockZone", "zone", 0},
    {0x29, "WriteUnblockZone", "zone", 0},    {0x2A, "WriteBlockDevice", "device", 0},
    {0x2B, "WriteUnblockDevice", "device", 0},
};

std::string Hex(const Frame& frame) {
    std::string text;
    char digits[4];
    for (uint8_t b : frame) {
        std::snprintf(digits, sizeof digits, " %02X", b);
        text += digits;
    }
    return text;
}

std::string DescribeSerialFrame(const Frame& frame) {
    uint32_t serial = UnpackSerial(frame);
    std::string named = " S=" + std::to_string(serial);
    if (frame.size() == AssignFrameLength && IsAssignAddress(frame))
        return "AssignAddress" + named + " A=" + std::to_string(frame[5]);
    if (frame.size() != SerialFrameLength) return {};
    uint8_t command = frame[4] & SerialCommandMask;
    if (command == SerialCommandIdentity) return "QueryIdentity" + named;
    if (command == 0 && serial == 0) return "QueryRootSerial";
    if (command == 0 && serial == 1) return "Preamble";
    return {};
}

std::string DescribeWrite(const Frame& frame, const std::string& address) {
    for (const WriteCode& write : WriteCodes) {
        if (write.code != frame[1]) continue;
        return std::string("SendWriteFrame") + address + " " + write.name +
               " T=" + std::to_string(FullSerial(&frame[2])) + " " + write.numberName + "=" +
               std::to_string(frame[5] + write.numberOffset);
    }
    return {};
}

std::string DescribeAddressFrame(const Frame& frame) {
    if (frame.size() != AddressFrameLength(frame[1])) return {};
    std::string address = " A=" + std::to_string(frame[0] - SerialFrameStart);
    std::string toggle = " t=" + std::to_string(frame[1] & 1);
    std::string text;
    if (frame[1] == CodeSettleFlag) {
        text = "QuerySettleFlag" + address;
    } else if (frame[1] == CodeCommandBits) {
        text = "SendCommandBits" + address + " bits=" + std::to_string(frame[2]);
    } else if ((frame[1] & ~1) == CodeFetchEvent) {
        text = "FetchEvent" + address + toggle;
    } else if ((frame[1] & ~1) == CodeQueryStatus) {
        text = "QueryStatus" + address + toggle;
    } else {
        text = DescribeWrite(frame, address);
    }
    if (!text.empty() && XorOf(frame) != CheckTotal) text += " bad check";
    return text;
}

}  // namespace

std::string DescribeRequest(const Frame& frame) {
    std::string text;
    if (frame.size() >= SerialFrameLength && frame[0] == SerialFrameStart) {
        text = DescribeSerialFrame(frame);
    } else if (frame.size() >= 3 && frame[0] > SerialFrameStart) {
        text = DescribeAddressFrame(frame);
    }
    return text.empty() ? "Unknown" + Hex(frame) : text;
}

}  // namespace virtual_panel
