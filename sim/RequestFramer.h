#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/PanelFrames.h"

namespace virtual_panel {

// Cuts the byte stream of the station into requests by their structure.
class RequestFramer {
public:
    // Adds one byte; true, with frame filled, when the byte completes a request.
    bool Feed(uint8_t byte, uint64_t nowMs, Frame& frame);

    void Expire(uint64_t nowMs);

    // Milliseconds until Expire drops the incomplete request; -1 when there is none.
    int MsUntilExpiry(uint64_t nowMs) const;

private:
    static constexpr size_t NoRequest = SIZE_MAX;

    // 0 while the length is not known yet.
    size_t ExpectedLength() const;

    Frame partial;
    uint64_t startMs = 0;
};

}  // namespace virtual_panel
