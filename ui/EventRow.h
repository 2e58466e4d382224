#pragma once
#include <ctime>
#include <string>

#include "protocol/P2bPoller.h"

// One row of the event list, UTF-8: local time, the panel's serial, the text.
struct EventRow {
    std::string time;
    std::string serial;
    std::string text;
};

// The row of a record at the given local time. A record without a text gets
// an empty one.
EventRow MakeEventRow(const EventRecord& record, const std::tm& local);
// The row of a record at the present local time.
EventRow MakeEventRow(const EventRecord& record);
// The row's line of the log file, in code page 866, ended by a line feed.
std::string LogLine(const EventRow& row);
