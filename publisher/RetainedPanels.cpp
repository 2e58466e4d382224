/*
 * Keeps a set in memory in step with an SQLite table. Open loads the set from the table, and later
 * lookups are answered from the set alone. Remember and Forget write the table first and change
 * the set only once that has succeeded, so after a failed write the same call can be made again.
 * No lock guards the set or the connection.
 */
#include "publisher/RetainedPanels.h"

#include <charconv>
#include <string_view>
#include <sqlite3.h>

#include "journal/Sqlite.h"

namespace {
constexpr int BusyMs = 1000;  // the journal's writer holds the lock for one record at a time
constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS mqtt_retained(prefix TEXT NOT NULL, serial INTEGER NOT NULL,"
    " PRIMARY KEY(prefix, serial)) WITHOUT ROWID";
constexpr const char* PanelFamily = "panel/";
}  // namespace

bool PanelSubtopic(const std::string& subtopic, uint32_t& serial)
{
    const std::string_view family(PanelFamily);
    if (subtopic.size() <= family.size() || subtopic.compare(0, family.size(), family) != 0)
        return false;
    const char* begin = subtopic.data() + family.size();
    const char* end = subtopic.data() + subtopic.size();
    const auto [at, error] = std::from_chars(begin, end, serial);
    // The number must reach the end of the text: "panel/12x" stops at the x and is refused, though
    // serial then already holds 12.
    return error == std::errc() && at == end;
}

std::string PanelSubtopic(uint32_t serial)
{
    return PanelFamily + std::to_string(serial);
}

CRetainedPanels::~CRetainedPanels()
{
    Close();
}

bool CRetainedPanels::Open(const std::string& path)
{
    Close();
    db = OpenExisting(path, BusyMs);
    if (db == nullptr || Execute(db, Schema) != SQLITE_OK) {
        Close();
        return false;
    }
    CStatement select(db, "SELECT prefix, serial FROM mqtt_retained");
    // Stays an error when the statement could not be prepared, so that this is not taken for an
    // empty table.
    int step = SQLITE_ERROR;
    while (select.Valid() && (step = select.Step()) == SQLITE_ROW)
        remembered.insert({select.Text(0), static_cast<uint32_t>(select.Int(1))});
    if (step != SQLITE_DONE) {
        Close();
        return false;
    }
    return true;
}

void CRetainedPanels::Close()
{
    if (db != nullptr)
        sqlite3_close(db);
    db = nullptr;
    // The set goes with the connection; otherwise Remember would report a panel as kept with no
    // database open.
    remembered.clear();
}

bool CRetainedPanels::Remember(const Panel& panel)
{
    if (remembered.count(panel) != 0)
        return true;
    if (db == nullptr)
        return false;
    CStatement insert(db, "INSERT OR IGNORE INTO mqtt_retained(prefix, serial) VALUES(?, ?)");
    if (!insert.Valid())
        return false;
    insert.Bind(1, panel.first);
    insert.Bind(2, static_cast<int64_t>(panel.second));
    if (insert.Step() != SQLITE_DONE)
        return false;
    remembered.insert(panel);
    return true;
}

bool CRetainedPanels::Forget(const Panel& panel)
{
    // A panel not in the set counts as forgotten, even with no database open.
    if (remembered.count(panel) == 0)
        return true;
    if (db == nullptr)
        return false;
    CStatement remove(db, "DELETE FROM mqtt_retained WHERE prefix = ? AND serial = ?");
    if (!remove.Valid())
        return false;
    remove.Bind(1, panel.first);
    remove.Bind(2, static_cast<int64_t>(panel.second));
    if (remove.Step() != SQLITE_DONE)
        return false;
    remembered.erase(panel);
    return true;
}
