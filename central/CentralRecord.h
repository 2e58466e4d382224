#pragma once
#include <cstdint>
#include <string>

// One station's journal record as the centre keeps it: station, journal and
// id name it for good.
struct CentralRecord {
    std::string station;
    std::string journal;
    int64_t id = 0;
    int64_t run = 0;
    std::string time;  // the station's local time with its offset
    int64_t utcMs = 0;
    int64_t serial = 0;
    int64_t type = 0;
    int64_t index = 0;
    int64_t value = 0;
    std::string text;
    int64_t receivedMs = 0;  // when the centre took it
    bool operator==(const CentralRecord&) const = default;
};

// An acknowledgement made at the centre: who, when, and the call as the list showed it.
struct CentralAck {
    int64_t atMs = 0;
    std::string station;
    int64_t serial = 0;
    std::string element;  // "station", "zone", "device", "lines" or "mode"
    int64_t number = 0;
    std::string level;    // the condition's word: "fire", "attention", "fault"...
    std::string text;
    std::string user;
    bool operator==(const CentralAck&) const = default;
};

// What the history is searched by; an empty text or station, or serial < 0, is no filter.
struct HistoryQuery {
    std::string station;
    int64_t serial = -1;
    int64_t fromMs = INT64_MIN;
    int64_t toMs = INT64_MAX;
    std::string text;  // a part of the record's text, as written
    int64_t limit = 200;
};
