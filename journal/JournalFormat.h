#pragma once
#include <cstdint>
#include <string>

#include "journal/Journal.h"
#include "journal/JsonText.h"

// The station's local time of a record, as it was where the record came:
// "2026-03-05 14:07:09 +0300".
std::string LocalTimeText(int64_t utcMs, int32_t offsetS);
// "2026-03-05T11:07:09.250Z".
std::string UtcTimeText(int64_t utcMs);

// A journal's identity as 16 hexadecimal digits: "04f3a2c19b7e5d60".
std::string IdentityText(uint64_t identity);
// A JSON string of UTF-8 text: quotes, backslashes and control characters
// escaped, each byte that is not valid UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& utf8);
// A record's own members, as exported and published: serial, type, index, value, text.
void PutRecordFields(JsonObject& json, const JournalRecord& record);
// Comma-separated, quoted where a field needs it, lines ended by CR LF.
std::string CsvHeader();
std::string CsvLine(const JournalEntry& entry);
// The same shapes for acknowledgements: their own header and fields.
std::string AckCsvHeader();
std::string CsvLine(const JournalAckEntry& entry);
std::string JsonLine(const JournalAckEntry& entry);
// "2026-03-05 14:07:09 +0300  10300000  zone 5  level 3  text  ack by ivan: comment";
// a shelving says "shelve until <time>", a silencing "silence  level 3 by ivan",
// a row without its user says no "by".
std::string TextLine(const JournalAckEntry& entry);
// One JSON object per line, texts as JsonString gives them.
std::string JsonLine(const JournalEntry& entry);
// "2026-03-05 14:07:09 +0300  10300000  text".
std::string TextLine(const JournalEntry& entry);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (a 'T' may stand
// for the blank) in the local time zone, or with "Z" in UTC; false for any
// other text or a date that does not exist.
bool ParseTime(const std::string& text, int64_t& utcMs);
// As ParseTime, and also "HH:MM" or "HH:MM:SS" today in the local time zone,
// and "-30m", "-2h", "-3d": that long before nowMs.
bool ParseTime(const std::string& text, int64_t nowMs, int64_t& utcMs);
