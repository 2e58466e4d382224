#pragma once
#include <cstddef>
#include <cstdint>

// Frame building and answer acceptance, as pure functions on byte arrays, so
// that the exchanges, the tests and the fuzzers share one judgement per form.

constexpr size_t AnswerBufferSize = 16;

// The last byte of an address frame makes the XOR of the whole frame 0xAA.
uint8_t CheckByte(const uint8_t* bytes, size_t count);
bool CheckPasses(const uint8_t* bytes, size_t count);

// Serial frame: 0x80, the serial's three bytes with bit 7 cleared, then the
// three cleared bits in bits 0 to 2 of byte 4 and the command in bits 3 to 7.
void PackSerialFrame(uint32_t serial, uint8_t command, uint8_t out[5]);
// Reads the serial of a 5-byte serial frame; false when a packed byte has bit 7
// set or byte 4 carries anything above its three serial bits.
bool UnpackSerialFrame(const uint8_t frame[5], uint32_t& serial);

// Address frame: 0x80 + address, the body, the check byte. Gives its length.
size_t BuildAddressFrame(uint32_t address, const uint8_t* body, size_t bodyCount, uint8_t* out);

// Answer forms.
bool AcceptEcho(const uint8_t* request, size_t requestCount, const uint8_t* answer, size_t count);
bool AcceptRootSerial(const uint8_t* answer, size_t count, uint32_t& serial);
bool AcceptIdentity(const uint8_t request[5], const uint8_t* answer, size_t count,
                    uint32_t& kindCode, uint32_t& identCode);
// 3 bytes: the request's first byte, one value byte, the check byte.
bool AcceptShortAnswer(uint8_t head, const uint8_t* answer, size_t count, uint8_t& value);
// 7 bytes: head, status, four data bytes low first, check byte.
bool AcceptLongStatus(uint8_t head, const uint8_t* answer, size_t count, uint8_t& status, uint32_t& data);
// 3 bytes: head, 0x01, check byte.
bool AcceptNoEvent(uint8_t head, const uint8_t* answer, size_t count);
// 11 bytes: head, 0x00, eight event bytes, check byte.
bool AcceptEventForm(uint8_t head, const uint8_t* answer, size_t count);

// Command byte and number byte of a write frame; false for an unknown type.
bool WriteFrameCodes(uint32_t type, uint32_t number, uint8_t& command, uint8_t& numberByte);
