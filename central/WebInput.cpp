/*
 * Checks request parameters and JSON bodies and turns them into typed values, refusing at the
 * first thing that does not fit. TakeParams turns a request's multimap into a map of single
 * values, CountParam reads numbers from that map, and HistoryParams builds on both;
 * ParseAckRequest does the same job for a JSON body. On false, why holds the reason for the caller
 * to send back, while the other outputs may be partly filled and must not be used.
 */
#include "central/WebInput.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "central/CentralMessages.h"
#include "journal/JournalFormat.h"

using nlohmann::json;

namespace {
constexpr size_t SearchBytes = 200;
constexpr size_t UserBytes = 64;
constexpr uint64_t HistoryLimit = 1000;
constexpr uint64_t DefaultLimit = 200;
constexpr size_t DigitsMax = 19;

bool Digits(const std::string& text, uint64_t max, uint64_t& value)
{
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so std::stoull cannot overflow and throw. Signs and blanks, which it
    // would accept, are refused here.
    if (text.empty() || text.size() > DigitsMax || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return value <= max;
}
}  // namespace

bool TakeParams(const WebParams& params, const std::vector<std::string>& names, std::map<std::string, std::string>& values,
                std::string& why)
{
    values.clear();
    for (const auto& [name, value] : params) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            why = "unknown parameter";
            return false;
        }
        if (!values.emplace(name, value).second) {
            why = "parameter given twice: " + name;
            return false;
        }
        if (!PlainText(value, 1024)) {
            why = "parameter not plain text: " + name;
            return false;
        }
    }
    return true;
}

bool CountParam(const std::map<std::string, std::string>& values, const std::string& name, uint64_t max,
                uint64_t fallback, uint64_t& value, std::string& why)
{
    const auto found = values.find(name);
    if (found == values.end()) {
        value = fallback;
        return true;
    }
    if (Digits(found->second, max, value))
        return true;
    why = "bad number: " + name;
    return false;
}

bool HistoryParams(const WebParams& params, HistoryQuery& q, std::string& why)
{
    std::map<std::string, std::string> v;
    if (!TakeParams(params, {"station", "serial", "from", "to", "text", "limit"}, v, why))
        return false;
    q = HistoryQuery{};
    // An empty station, serial, from or to counts as not given. An empty limit is refused further
    // down, because Digits takes no empty text.
    if (v.count("station") && !v["station"].empty()) {
        if (!ValidStationName(v["station"])) {
            why = "bad station";
            return false;
        }
        q.station = v["station"];
    }
    uint64_t serial = 0, limit = 0;
    if (v.count("serial") && !v["serial"].empty()) {
        if (!CountParam(v, "serial", UINT32_MAX, 0, serial, why))
            return false;
        q.serial = static_cast<int64_t>(serial);
    }
    for (const auto& [name, bound] : {std::pair<const char*, int64_t*>{"from", &q.fromMs}, {"to", &q.toMs}})
        if (v.count(name) && !v[name].empty() && !ParseTime(v[name], *bound)) {
            why = std::string("bad time: ") + name;
            return false;
        }
    if (v.count("text")) {
        if (!PlainText(v["text"], SearchBytes)) {
            why = "bad text";
            return false;
        }
        q.text = v["text"];
    }
    // Without a limit 200 rows are asked for; 1000 passes, 1001 and 0 are refused. The reason is
    // set again below because CountParam accepts a 0 and then leaves why untouched.
    if (!CountParam(v, "limit", HistoryLimit, DefaultLimit, limit, why) || limit == 0) {
        why = "bad number: limit";
        return false;
    }
    q.limit = static_cast<int64_t>(limit);
    return true;
}

bool ParseAckRequest(const std::string& body, AckRequest& r, std::string& why)
{
    // With exceptions off, a broken body gives a discarded value, which is not an object and so
    // fails the next test instead of throwing.
    const json o = json::parse(body, nullptr, false);
    why = "bad request";
    if (!o.is_object())
        return false;
    for (const auto& [key, value] : o.items())
        if (key != "station" && key != "element" && key != "serial" && key != "number" && key != "user")
            return false;
    const auto text = [&](const char* name, std::string& out) {
        const auto f = o.find(name);
        if (f == o.end() || !f->is_string())
            return false;
        out = f->get<std::string>();
        return true;
    };
    const auto number = [&](const char* name, uint32_t& out) {
        const auto f = o.find(name);
        // Refuses -1, 1.0 and a quoted 5. The range is tested on 64 bits before the cast, which
        // would turn 4294967296 into 0.
        if (f == o.end() || !f->is_number_unsigned() || f->get<uint64_t>() > UINT32_MAX)
            return false;
        out = static_cast<uint32_t>(f->get<uint64_t>());
        return true;
    };
    if (!text("station", r.station) || !ValidStationName(r.station) || !text("element", r.element) ||
        !number("serial", r.serial) || !number("number", r.number))
        return false;
    if (o.contains("user") && (!text("user", r.user) || !PlainText(r.user, UserBytes)))
        return false;
    why.clear();
    return true;
}
