#include "station/EventRow.h"

#include <cstdio>

#include "tree/Cp866.h"
#include "tree/Texts.h"

EventRow MakeEventRow(const EventRecord& record, const std::tm& local)
{
    const RowTime time{static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_mon + 1),
                       static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                       static_cast<uint8_t>(local.tm_sec)};
    return EventRow{record, time};
}

EventRow MakeEventRow(const EventRecord& record)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return MakeEventRow(record, local);
}

std::string TimeText(const EventRow& row)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d  %02d:%02d:%02d", row.time.day, row.time.month, row.time.hour,
                  row.time.minute, row.time.second);
    return text;
}

std::string SerialText(const EventRow& row)
{
    return std::to_string(static_cast<int>(row.record.serial));
}

std::string MessageText(const EventRow& row)
{
    char text[TextBufferSize] = "";
    FormatEvent(row.record, text, sizeof text);  // leaves the empty text when the record has none
    return text;
}

// The time and the serial are ASCII, which 866 keeps as it is.
std::string LogLine(const EventRow& row, const std::string& message)
{
    char head[48];
    const int length = std::snprintf(head, sizeof head, "%02d.%02d  %02d:%02d:%02d %d  ", row.time.day,
                                     row.time.month, row.time.hour, row.time.minute, row.time.second,
                                     static_cast<int>(row.record.serial));
    std::string line(head, static_cast<size_t>(length));
    line += Utf8ToCp866(message);
    line += '\n';
    return line;
}
