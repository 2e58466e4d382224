#include "sim/RequestFramer.h"

namespace virtual_panel {

namespace {

// A request takes about 8 ms on the line at 9600 baud; a gap of 50 ms ends it.
constexpr uint64_t FrameGapMs = 50;

}  // namespace

bool RequestFramer::Feed(uint8_t byte, uint64_t nowMs, Frame& frame) {
    bool inSerialFrame = !partial.empty() && partial[0] == SerialFrameStart;
    // Only byte 0 of a serial frame has bit 7 set, so such a byte starts anew.
    if (partial.empty() || (inSerialFrame && (byte & 0x80))) {
        partial.clear();
        if (!(byte & 0x80)) return false;
        startMs = nowMs;
    }
    partial.push_back(byte);
    size_t expected = ExpectedLength();
    if (expected == NoRequest) {
        partial.clear();
        return Feed(byte, nowMs, frame);  // the unknown command byte may start a request
    }
    if (expected == 0 || partial.size() < expected) return false;
    frame.swap(partial);
    partial.clear();
    return true;
}

void RequestFramer::Expire(uint64_t nowMs) {
    if (!partial.empty() && nowMs > startMs + FrameGapMs) partial.clear();
}

int RequestFramer::MsUntilExpiry(uint64_t nowMs) const {
    if (partial.empty()) return -1;
    uint64_t due = startMs + FrameGapMs + 1;
    return due > nowMs ? static_cast<int>(due - nowMs) : 0;
}

size_t RequestFramer::ExpectedLength() const {
    if (partial[0] == SerialFrameStart) {
        if (partial.size() < SerialFrameLength) return 0;
        return IsAssignAddress(partial) ? AssignFrameLength : SerialFrameLength;
    }
    if (partial.size() < 2) return 0;
    size_t length = AddressFrameLength(partial[1]);
    return length ? length : NoRequest;
}

}  // namespace virtual_panel
