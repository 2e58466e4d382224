#pragma once
// What crossed the line, on both sides: the simulator's record file (every
// record the station acknowledged) and the station's log.txt, read and matched
// against each other. Shared by the end-to-end tests, the soak's counter and
// the end-to-end benchmark.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/P2bPoller.h"

// A panel's line of the log, or what a record should make of one.
struct LogKey {
    uint32_t serial = 0;
    std::string text;  // UTF-8
    bool operator==(const LogKey&) const = default;
};

struct Recorded {
    EventRecord record{};
    LogKey key;  // the serial and the text the station's texts give the record
};

struct LogFile {
    std::vector<LogKey> lines;  // every whole line that has the log's shape, in order
    std::vector<std::string> malformed;  // whole lines without it, decoded
    std::string partial;  // bytes after the last line feed: a line in the making
    bool decoded = true;  // false when the bytes are no code page 866
};

// Code page 866 to UTF-8 with iconv; false when the bytes cannot be decoded.
bool DecodeCp866(const std::string& bytes, std::string& text);

// Lines "DD.MM  HH:MM:SS SERIAL  TEXT\n".
LogFile ParseLog(const std::string& bytes);
LogFile ReadLog(const std::string& path);

// Lines "serial type index value"; a last line without its line feed is left
// for later, a line that is no record goes to bad.
std::vector<Recorded> ParseRecords(const std::string& text, std::vector<std::string>* bad = nullptr);
std::vector<Recorded> ReadRecords(const std::string& path, std::vector<std::string>* bad = nullptr);
Recorded MakeRecorded(const EventRecord& record);

// The station's own link lines: "связь потеряна", "связь восстановлена",
// "нет связи", "есть связь". The simulator never sends a link record.
bool IsLinkText(const std::string& text);
std::vector<LogKey> PanelLines(const std::vector<LogKey>& lines);
size_t CountText(const std::vector<LogKey>& lines, const std::string& text);

// How many records a run has to deliver when the site's reports and the
// scripted records are all it sends: the first report (the records before the
// first scripted one), the scripted records, and for each later contact the
// report again, without the panels' power-on records, which come once only.
// 0 while the first scripted record has not been acknowledged.
size_t RecordsToDeliver(const std::vector<Recorded>& records, const LogKey& firstScripted, size_t scripted,
                        size_t contacts);
// The station's first contacts and restored links in these lines.
size_t Contacts(const std::vector<LogKey>& lines);

// How a sequence of log lines stands against the records it should hold.
//
// The two sequences are aligned by a shortest edit script (Myers' diff on the
// (serial, text) keys), so the longest run of records that the log holds in
// their own order counts as delivered. What the script leaves over is sorted:
// a record left over whose key is also among the lines left over was logged
// elsewhere than its place, reordered (the two are paired off); a record left
// over without such a line is lost; a line left over with the key of some
// record is a second line for it, doubled; any other line left over is
// unexpected, a line no record accounts for.
struct Tally {
    size_t records = 0;
    size_t lines = 0;
    size_t inOrder = 0;
    size_t lost = 0;
    size_t doubled = 0;
    size_t reordered = 0;
    size_t unexpected = 0;
    bool aligned = true;  // false when the two differ in more places than were looked at
    std::vector<std::string> notes;  // the first few of each, with their positions
};

Tally Match(const std::vector<LogKey>& expected, const std::vector<LogKey>& lines, size_t maxDifferences = 4000);
std::vector<LogKey> KeysOf(const std::vector<Recorded>& records);

// One line per key, "SERIAL  TEXT", for messages.
std::string Show(const std::vector<LogKey>& lines);
std::string Summary(const Tally& tally);
