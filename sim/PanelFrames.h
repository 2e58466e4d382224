#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The virtual panel's own reading of the frame tables: codes, lengths, the
// packed serial and the check byte. Internal to p2b_sim.
namespace virtual_panel {

using Frame = std::vector<uint8_t>;

constexpr uint8_t SerialFrameStart = 0x80;
constexpr uint8_t SerialCommandMask = 0xF8;  // bits 3..7 of byte 4
constexpr uint8_t SerialCommandIdentity = 0x78;
constexpr size_t SerialFrameLength = 5;
constexpr size_t AssignFrameLength = 6;

constexpr uint8_t CodeSettleFlag = 0x0C;
constexpr uint8_t CodeCommandBits = 0x1B;
constexpr uint8_t CodeFetchEvent = 0x20;  // | toggle
constexpr uint8_t CodeQueryStatus = 0x22;  // | toggle
constexpr uint8_t CodeWriteFirst = 0x24;
constexpr uint8_t CodeWriteUnused = 0x28;
constexpr uint8_t CodeWriteLast = 0x2B;
constexpr uint8_t CheckTotal = 0xAA;

constexpr uint8_t StatusHasData = 0x04;
constexpr uint8_t StatusHasEvents = 0x08;
constexpr uint8_t StatusWriteReady = 0x10;
constexpr uint8_t EventPresent = 0x00;
constexpr uint8_t EventNone = 0x01;

uint8_t XorOf(const Frame& frame);

void AppendCheck(Frame& frame);

// Bytes 1..3 carry the serial's bytes without bit 7; byte 4 bits 0..2 carry those bits.
uint32_t UnpackSerial(const Frame& frame);

void AppendPackedSerial(Frame& frame, uint32_t serial);

uint32_t FullSerial(const uint8_t* bytes);

bool IsAssignAddress(const Frame& frame);

// Length of an address frame by its command byte; 0 when the byte starts none.
size_t AddressFrameLength(uint8_t code);

}  // namespace virtual_panel
