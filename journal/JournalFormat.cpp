#include "journal/JournalFormat.h"

#include <cstdio>
#include <ctime>

namespace {

std::tm Broken(int64_t utcMs, int32_t offsetS)
{
    const int64_t ms = utcMs - ((utcMs % 1000) + 1000) % 1000;
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 + offsetS);
    std::tm t{};
    gmtime_r(&seconds, &t);
    return t;
}

std::string CsvField(const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::string IdentityText(uint64_t identity)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(identity));
    return text;
}

std::string JsonString(const std::string& utf8)
{
    return JsonText(utf8);
}

void PutRecordFields(JsonObject& json, const JournalRecord& r)
{
    json["serial"] = r.serial;
    json["type"] = r.type;
    json["index"] = r.index;
    json["value"] = r.value;
    json["text"] = r.text;
}

namespace {
// The first members of an exported row: its id and its times.
JsonObject ExportedRow(int64_t id, int64_t utcMs, int32_t offsetS)
{
    JsonObject json;
    json["id"] = id;
    json["time"] = LocalTimeText(utcMs, offsetS);
    json["utc"] = UtcTimeText(utcMs);
    return json;
}
}  // namespace

std::string LocalTimeText(int64_t utcMs, int32_t offsetS)
{
    const std::tm t = Broken(utcMs, offsetS);
    const int32_t minutes = (offsetS < 0 ? -offsetS : offsetS) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offsetS < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::string UtcTimeText(int64_t utcMs)
{
    const std::tm t = Broken(utcMs, 0);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(((utcMs % 1000) + 1000) % 1000));
    return text;
}

std::string CsvHeader()
{
    return "time,utc,serial,type,index,value,text,run\r\n";
}

std::string CsvLine(const JournalEntry& e)
{
    const JournalRecord& r = e.record;
    return LocalTimeText(r.utcMs, r.offsetS) + "," + UtcTimeText(r.utcMs) + "," + std::to_string(r.serial) + "," +
           std::to_string(r.type) + "," + std::to_string(r.index) + "," + std::to_string(r.value) + "," +
           CsvField(r.text) + "," + std::to_string(e.run) + "\r\n";
}

std::string JsonLine(const JournalEntry& e)
{
    JsonObject json = ExportedRow(e.id, e.record.utcMs, e.record.offsetS);
    PutRecordFields(json, e.record);
    json["run"] = e.run;
    return JsonText(json) + "\n";
}

std::string TextLine(const JournalEntry& e)
{
    return LocalTimeText(e.record.utcMs, e.record.offsetS) + "  " + std::to_string(e.record.serial) + "  " +
           e.record.text + "\n";
}

std::string AckCsvHeader()
{
    return "time,utc,serial,element,number,level,text,run,kind,user,comment,until\r\n";
}

std::string CsvLine(const JournalAckEntry& e)
{
    const JournalAcknowledgement& a = e.ack;
    return LocalTimeText(a.utcMs, a.offsetS) + "," + UtcTimeText(a.utcMs) + "," + std::to_string(a.serial) + "," +
           CsvField(a.element) + "," + std::to_string(a.number) + "," + std::to_string(a.level) + "," +
           CsvField(a.text) + "," + std::to_string(e.run) + "," + CsvField(a.kind) + "," + CsvField(a.user) + "," +
           CsvField(a.comment) + "," + (a.untilMs != 0 ? UtcTimeText(a.untilMs) : std::string()) + "\r\n";
}

std::string JsonLine(const JournalAckEntry& e)
{
    const JournalAcknowledgement& a = e.ack;
    JsonObject json = ExportedRow(e.id, a.utcMs, a.offsetS);
    json["serial"] = a.serial;
    json["element"] = a.element;
    json["number"] = a.number;
    json["level"] = a.level;
    json["text"] = a.text;
    json["run"] = e.run;
    json["kind"] = a.kind;
    json["user"] = a.user;
    json["comment"] = a.comment;
    json["until_ms"] = a.untilMs;
    return JsonText(json) + "\n";
}

std::string TextLine(const JournalAckEntry& e)
{
    const JournalAcknowledgement& a = e.ack;
    const std::string level = "level " + std::to_string(a.level);
    std::string line = LocalTimeText(a.utcMs, a.offsetS) + "  ";
    if (a.element.empty())
        line += a.kind + "  " + level;  // a silencing, of every call
    else
        line += std::to_string(a.serial) + "  " + a.element + " " + std::to_string(a.number) + "  " + level + "  " +
                a.text + "  " + a.kind;
    if (a.untilMs != 0)
        line += " until " + LocalTimeText(a.untilMs, a.offsetS);
    if (!a.user.empty())
        line += " by " + a.user;
    if (!a.comment.empty())
        line += ": " + a.comment;
    return line + "\n";
}

bool ParseTime(const std::string& text, int64_t& utcMs)
{
    std::tm t{};
    char separator = ' ', zone = 0, rest = 0;
    int consumed = 0;
    const char* s = text.c_str();
    if (std::sscanf(s, "%4d-%2d-%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &consumed) != 3 || consumed != 10)
        return false;
    s += consumed;
    if (*s != 0 && *s != 'Z') {
        int fields = std::sscanf(s, "%c%2d:%2d%n", &separator, &t.tm_hour, &t.tm_min, &consumed);
        if (fields != 3 || consumed != 6 || (separator != ' ' && separator != 'T'))
            return false;
        s += consumed;
        if (*s == ':') {
            if (std::sscanf(s, ":%2d%n", &t.tm_sec, &consumed) != 1 || consumed != 3)
                return false;
            s += consumed;
        }
    }
    if (*s == 'Z')
        zone = *s++;
    if (std::sscanf(s, "%c", &rest) == 1)
        return false;
    const std::tm asked = t;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    const std::time_t seconds = zone == 'Z' ? timegm(&t) : std::mktime(&t);
    // A day or hour beyond its range comes back normalised into another one.
    if (seconds == -1 || t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon - 1 || t.tm_min != asked.tm_min ||
        t.tm_sec != asked.tm_sec || asked.tm_hour > 23)
        return false;
    utcMs = static_cast<int64_t>(seconds) * 1000;
    return true;
}

namespace {
// "-2h": the minutes, hours or days before now.
bool ParseBefore(const std::string& text, int64_t nowMs, int64_t& utcMs)
{
    constexpr int64_t Minute = 60000;
    if (text.size() < 3 || text.size() > 8 || text[0] != '-')
        return false;
    const std::string count = text.substr(1, text.size() - 2);
    if (count.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const char unit = text.back();
    const int64_t unitMs = unit == 'm' ? Minute : unit == 'h' ? 60 * Minute : unit == 'd' ? 24 * 60 * Minute : 0;
    if (unitMs == 0)
        return false;
    utcMs = nowMs - std::stoll(count) * unitMs;
    return true;
}
}  // namespace

bool ParseTime(const std::string& text, int64_t nowMs, int64_t& utcMs)
{
    if (ParseBefore(text, nowMs, utcMs))
        return true;
    if (text.size() == 5 || text.size() == 8) {
        const std::time_t now = static_cast<std::time_t>(nowMs / 1000);
        std::tm local{};
        localtime_r(&now, &local);
        char today[16];
        std::strftime(today, sizeof today, "%Y-%m-%d ", &local);
        return text[2] == ':' && ParseTime(today + text, utcMs);
    }
    return ParseTime(text, utcMs);
}
