#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "protocol/P2bPoller.h"

// The local time a record came at, as far as its row shows it (no year).
struct RowTime {
    uint8_t day;
    uint8_t month;  // 1 to 12
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

// One row of the event list: the record and its time. Its texts are made
// when they are needed, so a kept row costs only these bytes.
struct EventRow {
    EventRecord record;
    RowTime time;
};

// The row of a record at the given local time.
EventRow MakeEventRow(const EventRecord& record, const std::tm& local);
// The row of a record at the present local time.
EventRow MakeEventRow(const EventRecord& record);

// The row's three texts, UTF-8: "dd.mm  hh:mm:ss", the panel's serial, and
// the message (empty for a record without a text).
std::string TimeText(const EventRow& row);
std::string SerialText(const EventRow& row);
std::string MessageText(const EventRow& row);
// The row's line of the log file, in code page 866, ended by a line feed;
// message: the row's MessageText, made once for the journal and the line.
std::string LogLine(const EventRow& row, const std::string& message);
