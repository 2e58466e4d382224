#pragma once
#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement, finalized with its owner. Values are bound from 1.
class CStatement {
public:
    CStatement() = default;
    CStatement(sqlite3* db, const char* sql);
    ~CStatement();
    CStatement(CStatement&& other) noexcept;
    CStatement& operator=(CStatement&& other) noexcept;
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool Valid() const { return statement != nullptr; }
    void Bind(int at, int64_t value);
    void Bind(int at, const std::string& value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Makes the statement ready for new values; also ends its read.
    void Reset();
    int64_t Int(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* statement = nullptr;
};

// A database file that exists, to read and write, whose locks are waited for
// up to busyMs; nullptr when it cannot be opened. It is never made here.
sqlite3* OpenExisting(const std::string& path, int busyMs);
// Runs one statement without values; the SQLite result code.
int Execute(sqlite3* db, const char* sql);
// The single integer a statement gives, or fallback.
int64_t QueryInt(sqlite3* db, const char* sql, int64_t fallback);
