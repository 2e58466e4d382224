#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "central/CentralRecord.h"

// The checks of every request's input: a request that does not fit is
// refused whole, with the reason, before anything is looked up.

using WebParams = std::multimap<std::string, std::string>;

// Each parameter at most once and only those named; their values.
bool TakeParams(const WebParams& params, const std::vector<std::string>& names, std::map<std::string, std::string>& values,
                std::string& why);
// Decimal digits only, at most max; an absent value is fallback.
bool CountParam(const std::map<std::string, std::string>& values, const std::string& name, uint64_t max,
                uint64_t fallback, uint64_t& value, std::string& why);
// station, serial, from, to (as the journal's tool takes them), text, limit.
bool HistoryParams(const WebParams& params, HistoryQuery& query, std::string& why);

struct AckRequest {
    std::string station;
    std::string element;
    uint32_t serial = 0;
    uint32_t number = 0;
    std::string user;  // who, when no login names them
};
// {"station","element","serial","number","user"}: a JSON object of those only.
bool ParseAckRequest(const std::string& body, AckRequest& request, std::string& why);
