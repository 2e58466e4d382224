#pragma once
#include <cstddef>
#include <cstdint>

#include "protocol/P2bPoller.h"

// Size of the text buffer every caller of FormatEvent gives.
constexpr size_t TextBufferSize = 512;

// The Russian message of one record, UTF-8, zero-terminated. False when the
// record has no text; the buffer is then left exactly as it was.
bool FormatEvent(const EventRecord& record, char* buffer, size_t size);
// The texts below write a zero-terminated UTF-8 text and give its length in bytes.
int FormatZoneState(uint32_t value, char* buffer, size_t size);
int FormatDeviceStatus(uint32_t code, char* buffer, size_t size);
// Never 0: an invalid position gives "?????".
int FormatElementName(char* buffer, size_t size, uint32_t serial, uint32_t index);
