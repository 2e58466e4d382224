#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "central/CentralRecord.h"

// The centre's lasting store: every record once by station, journal and id,
// and the acknowledgements made at the centre. One connection, guarded, so
// that any thread may use it. Errors are results: false, nothing changed.
class CCentralStore {
public:
    using Highest = std::map<std::pair<std::string, std::string>, int64_t>;

    virtual ~CCentralStore() = default;
    // Opens the store and makes its tables when they are not there.
    virtual bool Open(const std::string& where) = 0;
    // In one transaction; a record already kept is left as it is.
    virtual bool Add(const std::vector<CentralRecord>& records) = 0;
    // The highest id kept per station and journal.
    virtual bool ReadHighest(Highest& highest) = 0;
    // Newest first.
    virtual bool History(const HistoryQuery& query, std::vector<CentralRecord>& rows) = 0;
    // Every record of a station and journal, by id; for the checks of the tests and the figures.
    virtual bool Records(const std::string& station, const std::string& journal, std::vector<CentralRecord>& rows) = 0;
    virtual bool AddAck(const CentralAck& ack) = 0;
    // Newest first; an empty station: all.
    virtual bool Acks(const std::string& station, int64_t limit, std::vector<CentralAck>& rows) = 0;
    virtual int64_t Count() = 0;
    // Housekeeping, called now and then off the network's thread: SQLite's
    // checkpoint, so that the writer never waits for it.
    virtual void Maintain() {}
    // Why the last call failed, as the database said it.
    virtual std::string Error() const = 0;
};

// SQLite at a file path (WAL), or PostgreSQL when where is a libpq connection
// string ("postgresql://..." or "host=... dbname=...").
std::unique_ptr<CCentralStore> MakeStore(bool postgres);
