#include "sim/PanelFrames.h"

namespace virtual_panel {

uint8_t XorOf(const Frame& frame) {
    uint8_t total = 0;
    for (uint8_t b : frame) total ^= b;
    return total;
}

void AppendCheck(Frame& frame) { frame.push_back(XorOf(frame) ^ CheckTotal); }

uint32_t UnpackSerial(const Frame& frame) {
    uint32_t serial = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t high = (frame[4] >> i) & 1;
        serial |= (frame[1 + i] | high << 7) << (8 * i);
    }
    return serial;
}

void AppendPackedSerial(Frame& frame, uint32_t serial) {
    uint8_t highBits = 0;
    for (int i = 0; i < 3; ++i) {
        uint8_t b = static_cast<uint8_t>(serial >> (8 * i));
        frame.push_back(b & 0x7F);
        highBits |= (b >> 7) << i;
    }
    frame.push_back(highBits);
}

uint32_t FullSerial(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8 | bytes[2] << 16; }

bool IsAssignAddress(const Frame& frame) {
    return (frame[4] & SerialCommandMask) == 0 && UnpackSerial(frame) > 1;
}

size_t AddressFrameLength(uint8_t code) {
    if (code == CodeSettleFlag) return 3;
    if (code == CodeCommandBits) return 5;
    if (code >= CodeFetchEvent && code <= CodeQueryStatus + 1) return 3;
    if (code >= CodeWriteFirst && code <= CodeWriteLast) return 7;
    return 0;
}

}  // namespace virtual_panel
