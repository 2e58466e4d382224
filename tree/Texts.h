#pragma once
#include <cstddef>
#include <cstdint>

#include "protocol/P2bPoller.h"

// Size of the text buffer every caller of FormatEvent gives.
constexpr size_t TextBufferSize = 512;

// All texts are UTF-8, written zero-terminated like snprintf and never past
// size; a text that does not fit is cut at a character boundary. Plain
// functions with no state, safe on any thread.

// The Russian message of one record. False when the record has no text; the
// buffer is then left exactly as it was, not even a zero is written.
bool FormatEvent(const EventRecord& record, char* buffer, size_t size);
// These give the number of bytes written, not counting the zero.
int FormatZoneState(uint32_t value, char* buffer, size_t size);
int FormatDeviceStatus(uint32_t code, char* buffer, size_t size);
// Never 0 when size > 1: an invalid position gives "?????".
int FormatElementName(char* buffer, size_t size, uint32_t serial, uint32_t index);
