#include "ui/EventRow.h"

#include <cstdio>

#include "tree/Cp866.h"
#include "tree/Texts.h"

EventRow MakeEventRow(const EventRecord& record, const std::tm& local)
{
    char time[32];
    std::snprintf(time, sizeof time, "%02d.%02d  %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_hour,
                  local.tm_min, local.tm_sec);
    char text[TextBufferSize] = "";
    FormatEvent(record, text, sizeof text);  // leaves the empty text when the record has none
    return EventRow{time, std::to_string(static_cast<int>(record.serial)), text};
}

EventRow MakeEventRow(const EventRecord& record)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return MakeEventRow(record, local);
}

std::string LogLine(const EventRow& row)
{
    return Utf8ToCp866(row.time + " " + row.serial + "  " + row.text + "\n");
}
