#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "central/CentralStore.h"
#include "central/Sites.h"

// What comes from the broker, on the network's thread: records kept once by
// station, journal and id (the highest id taken per station and journal;
// one at or below it came before), in batches, each stored in one
// transaction; states and statuses handed to the sites.
class CIngest {
public:
    // Pending records at most while the store refuses them; past it the broker keeps them.
    static constexpr size_t PendingLimit = 200000;

    CIngest(CCentralStore& store, CSites& sites, std::string root);
    // The highest ids the store holds.
    bool Load();
    void Take(const std::string& topic, const std::string& payload, int64_t nowMs);
    // Stores what is pending; false when the store refused it, kept for the next try.
    bool Flush();
    size_t Pending() const { return pending.size(); }
    bool Full() const { return pending.size() >= PendingLimit; }
    uint64_t Refused() const { return refused; }

private:
    CCentralStore& store;
    CSites& sites;
    std::string root;
    CCentralStore::Highest highest;
    std::vector<CentralRecord> pending;
    uint64_t refused = 0;  // messages that fit no form
};
