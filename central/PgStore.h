#pragma once
#include <mutex>

#include "central/CentralStore.h"

struct pg_conn;

// The store in PostgreSQL through libpq, with the same tables as SQLite's.
// A lost connection is made again at the next call.
class CPgStore : public CCentralStore {
public:
    ~CPgStore() override;
    bool Open(const std::string& connection) override;
    bool Add(const std::vector<CentralRecord>& records) override;
    bool ReadHighest(Highest& highest) override;
    bool History(const HistoryQuery& query, std::vector<CentralRecord>& rows) override;
    bool Records(const std::string& station, const std::string& journal, std::vector<CentralRecord>& rows) override;
    bool AddAck(const CentralAck& ack) override;
    bool Acks(const std::string& station, int64_t limit, std::vector<CentralAck>& rows) override;
    int64_t Count() override;
    std::string Error() const override;

private:
    bool Connected();
    // Runs sql with its parameters as text; the rows as text, false on an error.
    bool Run(const char* sql, const std::vector<std::string>& values, std::vector<std::vector<std::string>>* rows);
    bool SelectRecords(const char* sql, const std::vector<std::string>& values, std::vector<CentralRecord>& rows);

    mutable std::mutex lock;
    pg_conn* db = nullptr;
    std::string connection;
    std::string error;
};
