#pragma once
#include <cstdint>
#include <vector>

// What a request of the station asks of the site: the frames that make a panel
// do something beyond answering. Everything else the virtual panel answers alone.
struct StationRequest {
    enum class Kind { Other, AssignAddress, QueryStatus, CommandBits, Write };
    Kind kind = Kind::Other;
    uint32_t serial = 0;  // AssignAddress: the panel named; Write: the target
    uint8_t code = 0;  // Write: the command byte
    uint8_t value = 0;  // CommandBits: the bits; Write: the number byte
};

// address: the panel's short address; address frames to another one, or with
// a bad check byte, are Other.
StationRequest DecodeRequest(const std::vector<uint8_t>& frame, uint8_t address);
