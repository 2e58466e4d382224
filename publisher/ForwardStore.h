#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/Sqlite.h"

struct sqlite3;

// The publisher's view of the journal, through a connection of its own: the
// records after an id in the order written, and the id of the last record the
// broker acknowledged, kept per topic prefix in a table of its own.
class CForwardStore {
public:
    CForwardStore() = default;
    ~CForwardStore();
    CForwardStore(const CForwardStore&) = delete;
    CForwardStore& operator=(const CForwardStore&) = delete;

    // False when there is no journal at path, or one without its identity yet;
    // it is never made here.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return db != nullptr; }
    // The open journal's identity, which every record published from it carries.
    uint64_t Identity() const { return identity; }

    // The highest id in the journal, 0 when it holds none.
    int64_t LastId();
    // The highest id before the latest run's records (the run of the station's
    // present start): where a prefix with nothing acknowledged yet begins.
    int64_t BeforeLatestRun();
    // At most limit records with an id above afterId, in the order written.
    bool After(int64_t afterId, int limit, std::vector<JournalEntry>& out);
    // None when nothing was ever acknowledged for this prefix.
    std::optional<int64_t> Acked(const std::string& prefix);
    bool StoreAcked(const std::string& prefix, int64_t id);

private:
    sqlite3* db = nullptr;
    uint64_t identity = 0;
    CStatement after, lastId, storeAcked;
};
