#include "LogMatch.h"

#include <algorithm>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <unordered_map>

#include "tree/Texts.h"

namespace {

const char* const LinkTexts[] = {"связь потеряна", "связь восстановлена", "нет связи", "есть связь"};
constexpr size_t NotesPerKind = 5;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool Digits(const std::string& s, size_t at, size_t count, int low, int high) {
    if (at + count > s.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return value >= low && value <= high;
}

// "DD.MM  HH:MM:SS SERIAL  TEXT", without its line feed.
bool ParseLine(const std::string& line, LogKey& key) {
    if (!Digits(line, 0, 2, 1, 31) || line[2] != '.' || !Digits(line, 3, 2, 1, 12) || line.compare(5, 2, "  ") != 0)
        return false;
    if (!Digits(line, 7, 2, 0, 23) || line[9] != ':' || !Digits(line, 10, 2, 0, 59) || line[12] != ':' ||
        !Digits(line, 13, 2, 0, 59) || line.size() < 16 || line[15] != ' ')
        return false;
    size_t end = 16;
    uint64_t serial = 0;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9' && end - 16 < 9)
        serial = serial * 10 + static_cast<uint64_t>(line[end++] - '0');
    if (end == 16 || line.compare(end, 2, "  ") != 0 || serial > 0xFFFFFF) return false;
    key.serial = static_cast<uint32_t>(serial);
    key.text = line.substr(end + 2);
    return true;
}

std::string Position(const char* what, size_t at, const LogKey& key) {
    return std::string(what) + " #" + std::to_string(at) + ": " + std::to_string(key.serial) + "  " + key.text;
}

// Myers' greedy shortest edit script between a and b, as the pairs of
// positions it keeps. False when it needs more than maxD edits.
bool Align(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t maxD,
           std::vector<std::pair<size_t, size_t>>& kept) {
    const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
    const long limit = std::min<long>(static_cast<long>(maxD), n + m);
    const long offset = limit + 1;
    std::vector<long> v(static_cast<size_t>(2 * limit + 3), 0);
    std::vector<std::vector<int32_t>> trace;  // v over -d..d after step d: at most maxD² numbers
    long found = -1;
    for (long d = 0; d <= limit && found < 0; ++d) {
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset])) ? v[k + 1 + offset]
                                                                                     : v[k - 1 + offset] + 1;
            long y = x - k;
            while (x < n && y < m && a[x] == b[y]) ++x, ++y;
            v[k + offset] = x;
            if (x >= n && y >= m) found = d;
        }
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    if (found < 0) return false;
    kept.clear();
    long x = n, y = m;
    for (long d = found; d > 0; --d) {
        const std::vector<int32_t>& before = trace[d - 1];  // k from -(d - 1), at k + d - 1
        auto at = [&before, d](long k) { return before[k + d - 1]; };
        const long k = x - y;
        const long previousK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const long previousX = static_cast<long>(at(previousK));
        const long previousY = previousX - previousK;
        // The pairs kept after this step's one edit, then the edit itself.
        while (x > previousX && y > previousY) {
            kept.emplace_back(x - 1, y - 1);
            --x, --y;
        }
        x = previousX;
        y = previousY;
    }
    while (x > 0 && y > 0) {
        kept.emplace_back(x - 1, y - 1);
        --x, --y;
    }
    std::reverse(kept.begin(), kept.end());
    return true;
}

}  // namespace

bool DecodeCp866(const std::string& bytes, std::string& text) {
    iconv_t convert = iconv_open("UTF-8", "CP866");
    if (convert == reinterpret_cast<iconv_t>(-1)) return false;
    std::string out(bytes.size() * 3 + 1, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(convert, &in, &inLeft, &to, &outLeft);
    iconv_close(convert);
    out.resize(out.size() - outLeft);
    text = std::move(out);
    return result != static_cast<size_t>(-1) && inLeft == 0;
}

LogFile ParseLog(const std::string& bytes) {
    LogFile log;
    size_t whole = bytes.rfind('\n');
    whole = whole == std::string::npos ? 0 : whole + 1;
    log.partial = bytes.substr(whole);
    std::string text;
    log.decoded = DecodeCp866(bytes.substr(0, whole), text);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        start = end + 1;
        LogKey key;
        if (ParseLine(line, key))
            log.lines.push_back(std::move(key));
        else
            log.malformed.push_back(line);
    }
    return log;
}

LogFile ReadLog(const std::string& path) { return ParseLog(ReadBytes(path)); }

Recorded MakeRecorded(const EventRecord& record) {
    char text[TextBufferSize] = "";
    FormatEvent(record, text, sizeof text);  // the station logs an empty text for a record without one
    return {record, {record.serial, text}};
}

std::vector<Recorded> ParseRecords(const std::string& text, std::vector<std::string>* bad) {
    std::istringstream in(text.substr(0, text.rfind('\n') + 1));
    std::vector<Recorded> records;
    std::string line;
    while (std::getline(in, line)) {
        EventRecord r{};
        std::istringstream fields(line);
        std::string rest;
        if (fields >> r.serial >> r.type >> r.index >> r.value && !(fields >> rest))
            records.push_back(MakeRecorded(r));
        else if (bad)
            bad->push_back(line);
    }
    return records;
}

std::vector<Recorded> ReadRecords(const std::string& path, std::vector<std::string>* bad) {
    return ParseRecords(ReadBytes(path), bad);
}

bool IsLinkText(const std::string& text) {
    for (const char* link : LinkTexts) {
        if (text == link) return true;
    }
    return false;
}

std::vector<LogKey> PanelLines(const std::vector<LogKey>& lines) {
    std::vector<LogKey> panel;
    for (const LogKey& line : lines) {
        if (!IsLinkText(line.text)) panel.push_back(line);
    }
    return panel;
}

size_t CountText(const std::vector<LogKey>& lines, const std::string& text) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&text](const LogKey& line) { return line.text == text; }));
}

size_t RecordsToDeliver(const std::vector<Recorded>& records, const LogKey& firstScripted, size_t scripted,
                        size_t contacts) {
    auto first = std::find_if(records.begin(), records.end(),
                              [&firstScripted](const Recorded& r) { return r.key == firstScripted; });
    if (first == records.end()) return 0;
    const size_t report = static_cast<size_t>(first - records.begin());
    const size_t powerOn = static_cast<size_t>(std::count_if(records.begin(), first, [](const Recorded& r) {
        return r.record.type == 0 && r.record.value == 0;
    }));
    return report + scripted + (contacts > 1 ? (contacts - 1) * (report - powerOn) : 0);
}

size_t Contacts(const std::vector<LogKey>& lines) {
    return CountText(lines, "есть связь") + CountText(lines, "связь восстановлена");
}

std::vector<LogKey> KeysOf(const std::vector<Recorded>& records) {
    std::vector<LogKey> keys;
    keys.reserve(records.size());
    for (const Recorded& r : records) keys.push_back(r.key);
    return keys;
}

Tally Match(const std::vector<LogKey>& expected, const std::vector<LogKey>& lines, size_t maxDifferences) {
    Tally tally;
    tally.records = expected.size();
    tally.lines = lines.size();
    // Keys as small numbers, so that the alignment compares numbers.
    std::unordered_map<std::string, uint32_t> ids;
    auto idOf = [&ids](const LogKey& key) {
        std::string whole = std::to_string(key.serial) + '\x01' + key.text;
        return ids.emplace(whole, static_cast<uint32_t>(ids.size())).first->second;
    };
    std::vector<uint32_t> a, b;
    for (const LogKey& key : expected) a.push_back(idOf(key));
    for (const LogKey& key : lines) b.push_back(idOf(key));

    std::vector<std::pair<size_t, size_t>> kept;
    if (!Align(a, b, maxDifferences, kept)) {
        tally.aligned = false;
        tally.notes.push_back("more than " + std::to_string(maxDifferences) + " differences: not aligned");
        tally.lost = expected.size();
        return tally;
    }
    tally.inOrder = kept.size();
    std::vector<bool> recordKept(a.size()), lineKept(b.size());
    for (const auto& [i, j] : kept) {
        recordKept[i] = true;
        lineKept[j] = true;
    }
    std::unordered_map<uint32_t, std::vector<size_t>> spareLines;  // by key, in order
    for (size_t j = 0; j < b.size(); ++j) {
        if (!lineKept[j]) spareLines[b[j]].push_back(j);
    }
    std::vector<bool> recordKey(ids.size());
    for (uint32_t id : a) recordKey[id] = true;
    size_t notes[4] = {};
    auto note = [&tally, &notes](int kind, std::string text) {
        if (notes[kind]++ < NotesPerKind) tally.notes.push_back(std::move(text));
    };
    for (size_t i = 0; i < a.size(); ++i) {
        if (recordKept[i]) continue;
        std::vector<size_t>& spare = spareLines[a[i]];
        if (spare.empty()) {
            ++tally.lost;
            note(0, Position("lost: record", i, expected[i]));
            continue;
        }
        ++tally.reordered;
        note(1, Position("reordered: record", i, expected[i]) + " (at line #" + std::to_string(spare.front()) + ")");
        lineKept[spare.front()] = true;
        spare.erase(spare.begin());
    }
    for (size_t j = 0; j < b.size(); ++j) {
        if (lineKept[j]) continue;
        if (recordKey[b[j]]) {
            ++tally.doubled;
            note(2, Position("doubled: line", j, lines[j]));
        } else {
            ++tally.unexpected;
            note(3, Position("unexpected: line", j, lines[j]));
        }
    }
    return tally;
}

std::string Show(const std::vector<LogKey>& lines) {
    std::string text;
    for (const LogKey& line : lines) text += std::to_string(line.serial) + "  " + line.text + "\n";
    return text;
}

std::string Summary(const Tally& tally) {
    std::string text = "records " + std::to_string(tally.records) + ", panel lines " + std::to_string(tally.lines) +
                       ", in order " + std::to_string(tally.inOrder) + "; lost " + std::to_string(tally.lost) +
                       ", doubled " + std::to_string(tally.doubled) + ", reordered " +
                       std::to_string(tally.reordered) + ", unexpected " + std::to_string(tally.unexpected);
    for (const std::string& note : tally.notes) text += "\n  " + note;
    return text;
}
