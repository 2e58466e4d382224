#include "journal/Sqlite.h"

#include <sqlite3.h>
#include <utility>

#include "journal/PlainFile.h"

CStatement::CStatement(sqlite3* db, const char* sql)
{
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
}

CStatement::~CStatement()
{
    sqlite3_finalize(statement);
}

CStatement::CStatement(CStatement&& other) noexcept : statement(std::exchange(other.statement, nullptr)) {}

CStatement& CStatement::operator=(CStatement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(statement);
        statement = std::exchange(other.statement, nullptr);
    }
    return *this;
}

void CStatement::Bind(int at, int64_t value)
{
    sqlite3_bind_int64(statement, at, value);
}

void CStatement::Bind(int at, const std::string& value)
{
    sqlite3_bind_text(statement, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

int CStatement::Step()
{
    return statement ? sqlite3_step(statement) : SQLITE_MISUSE;
}

void CStatement::Reset()
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

int64_t CStatement::Int(int column) const
{
    return sqlite3_column_int64(statement, column);
}

std::string CStatement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

bool CStatement::IsNull(int column) const
{
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

sqlite3* OpenExisting(const std::string& path, int busyMs)
{
    if (InspectPlainFile(path) != PlainFile::Regular)
        return nullptr;  // SQLite would wait on a pipe for ever
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);  // a failed open leaves a handle too
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyMs);
    return db;
}

int Execute(sqlite3* db, const char* sql)
{
    CStatement statement(db, sql);
    if (!statement.Valid())
        return sqlite3_errcode(db);
    int result;
    while ((result = statement.Step()) == SQLITE_ROW) {
    }
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

int64_t QueryInt(sqlite3* db, const char* sql, int64_t fallback)
{
    CStatement statement(db, sql);
    return statement.Step() == SQLITE_ROW ? statement.Int(0) : fallback;
}
