#pragma once
// A consumer of the station's records that follows the documented rule: per
// station and journal the highest id taken, and a record whose id is not
// above it dropped as one it already has.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Broker.h"
#include "journal/JournalFormat.h"

struct TakenRecord {
    std::string journal;
    int64_t id = 0;
    bool operator==(const TakenRecord&) const = default;
};

inline void PrintTo(const TakenRecord& t, std::ostream* out)
{
    *out << t.journal << ":" << t.id;
}

// The records taken from the messages, in the order they came.
inline std::vector<TakenRecord> Consume(const std::vector<Message>& messages)
{
    static const std::string Events = "/events";
    std::map<std::pair<std::string, std::string>, int64_t> highest;
    std::vector<TakenRecord> taken;
    for (const Message& m : messages) {
        if (m.topic.size() <= Events.size() || m.topic.compare(m.topic.size() - Events.size(), Events.size(), Events) != 0)
            continue;
        const std::string station = m.topic.substr(0, m.topic.size() - Events.size());
        const TakenRecord record{JsonField(m.payload, "journal"), std::stoll(JsonField(m.payload, "id"))};
        int64_t& kept = highest[{station, record.journal}];
        if (record.id <= kept)
            continue;
        kept = record.id;
        taken.push_back(record);
    }
    return taken;
}

// The records of one journal, ids first to last.
inline std::vector<TakenRecord> JournalRecords(uint64_t journal, int64_t first, int64_t last)
{
    std::vector<TakenRecord> records;
    for (int64_t id = first; id <= last; ++id)
        records.push_back({IdentityText(journal), id});
    return records;
}
