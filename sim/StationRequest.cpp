#include "sim/StationRequest.h"

#include <cstddef>

namespace {

constexpr uint8_t FrameStart = 0x80;
constexpr size_t AssignLength = 6;
constexpr uint8_t CheckTotal = 0xAA;
constexpr uint8_t CodeCommandBits = 0x1B;
constexpr uint8_t CodeQueryStatus = 0x22;  // | toggle
constexpr uint8_t CodeWriteFirst = 0x24;
constexpr uint8_t CodeWriteUnused = 0x28;
constexpr uint8_t CodeWriteLast = 0x2B;

using Kind = StationRequest::Kind;

// Bytes 1..3 carry the serial's bytes without bit 7, byte 4 those bits.
uint32_t PackedSerial(const std::vector<uint8_t>& frame) {
    uint32_t serial = 0;
    for (int i = 0; i < 3; ++i) serial |= (frame[1 + i] | ((frame[4] >> i) & 1) << 7) << (8 * i);
    return serial;
}

bool IsAssignAddress(const std::vector<uint8_t>& frame) {
    return frame.size() == AssignLength && frame[0] == FrameStart && (frame[4] & 0xF8) == 0;
}

bool ChecksOut(const std::vector<uint8_t>& frame) {
    uint8_t total = 0;
    for (uint8_t b : frame) total ^= b;
    return total == CheckTotal;
}

StationRequest DecodeAddressFrame(const std::vector<uint8_t>& frame) {
    uint8_t code = frame[1];
    if ((code & ~1) == CodeQueryStatus && frame.size() == 3) return {Kind::QueryStatus};
    if (code == CodeCommandBits && frame.size() == 5) return {Kind::CommandBits, 0, code, frame[2]};
    bool isWrite = code >= CodeWriteFirst && code <= CodeWriteLast && code != CodeWriteUnused;
    if (isWrite && frame.size() == 7) {
        uint32_t target = frame[2] | frame[3] << 8 | frame[4] << 16;
        return {Kind::Write, target, code, frame[5]};
    }
    return {};
}

}  // namespace

StationRequest DecodeRequest(const std::vector<uint8_t>& frame, uint8_t address) {
    if (IsAssignAddress(frame)) return {Kind::AssignAddress, PackedSerial(frame)};
    if (frame.size() < 3 || frame[0] != FrameStart + address || !ChecksOut(frame)) return {};
    return DecodeAddressFrame(frame);
}
