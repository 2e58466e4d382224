/*
 * Declares a central store kept in SQLite; the connection, the error text and the mutex are the
 * state its methods share.
 */
#pragma once
#include <mutex>

#include "central/CentralStore.h"

// Naming the type is enough for the pointer below, so users of this header need not include
// SQLite's own.
struct sqlite3;

// The store in one SQLite file in WAL mode: readers never wait for the writer.
class CSqliteStore : public CCentralStore {
public:
    ~CSqliteStore() override;
    bool Open(const std::string& path) override;
    bool Add(const std::vector<CentralRecord>& records) override;
    bool ReadHighest(Highest& highest) override;
    bool History(const HistoryQuery& query, std::vector<CentralRecord>& rows) override;
    bool Records(const std::string& station, const std::string& journal, std::vector<CentralRecord>& rows) override;
    bool AddAck(const CentralAck& ack) override;
    bool Acks(const std::string& station, int64_t limit, std::vector<CentralAck>& rows) override;
    int64_t Count() override;
    void Maintain() override;
    std::string Error() const override;

private:
    bool Failed();
    bool Select(const char* sql, const std::vector<std::string>& texts, const std::vector<int64_t>& numbers,
                std::vector<CentralRecord>& rows);

    // Mutable, so that Error, which is const, can lock it as well.
    mutable std::mutex lock;
    sqlite3* db = nullptr;
    std::string error;
};
