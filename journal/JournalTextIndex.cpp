#include "journal/JournalTextIndex.h"

#include <algorithm>
#include <set>
#include <sqlite3.h>
#include <vector>

#include "journal/Sqlite.h"

namespace JournalTextIndex {

// Trigrams of letters folded to lower case (FTS5's own folding covers the
// Latin and Cyrillic letters the filter folds, with more), positions not kept:
// the rows it names are read and compared as before, so it only has to name
// every row that may hold the text.
const char* const Schema =
    "CREATE VIRTUAL TABLE IF NOT EXISTS events_text USING fts5("
    " text, content='', detail=none, columnsize=0, tokenize='trigram');"
    // The rows in the index: ids above text_below up to text_top. A journal
    // that gains the index has all its rows below; new rows come above.
    "INSERT OR IGNORE INTO meta(name, value) SELECT 'text_below', coalesce(max(id), 0) FROM events;"
    "INSERT OR IGNORE INTO meta(name, value) SELECT 'text_top', coalesce(max(id), 0) FROM events;"
    "CREATE TRIGGER IF NOT EXISTS events_text_out AFTER DELETE ON events"
    " WHEN old.id > (SELECT value FROM meta WHERE name = 'text_below')"
    " AND old.id <= (SELECT value FROM meta WHERE name = 'text_top') BEGIN"
    " INSERT INTO events_text(events_text, rowid, text) VALUES('delete', old.id, old.text); END;"
    // Its pieces merged by FTS5 itself, a little with each step that adds or
    // removes rows (its default; a journal may hold the 0 an earlier build set).
    "INSERT INTO events_text(events_text, rank) VALUES('automerge', 4);";

namespace {

// Indexes the rows with ids above from up to to, and moves the mark name to moved; the ids gone over.
int IndexIds(sqlite3* db, int64_t from, int64_t to, const char* name, int64_t moved)
{
    if (Execute(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return 0;
    CStatement add(db, "INSERT INTO events_text(rowid, text) SELECT id, text FROM events WHERE id > ?1 AND id <= ?2");
    add.Bind(1, from);
    add.Bind(2, to);
    CStatement mark(db, "UPDATE meta SET value = ?1 WHERE name = ?2");
    mark.Bind(1, moved);
    mark.Bind(2, std::string(name));
    if (add.Step() != SQLITE_DONE || mark.Step() != SQLITE_DONE) {
        Execute(db, "ROLLBACK");
        return 0;
    }
    return Execute(db, "COMMIT") == SQLITE_OK ? static_cast<int>(to - from) : 0;
}

}  // namespace

// The newest rows first, so that a search has few to read beside the index.
int IndexStep(sqlite3* db, int step)
{
    int64_t below = 0, top = 0;
    if (!Range(db, below, top))
        return 0;
    const int64_t newest = QueryInt(db, "SELECT coalesce(max(id), 0) FROM events", 0);
    if (newest > top) {
        const int64_t to = std::min(newest, top + step);
        return IndexIds(db, top, to, "text_top", to);
    }
    if (below > 0) {
        const int64_t from = below > step ? below - step : 0;
        return IndexIds(db, from, below, "text_below", from);
    }
    return 0;
}

bool Range(sqlite3* db, int64_t& below, int64_t& top)
{
    below = QueryInt(db, "SELECT value FROM meta WHERE name = 'text_below'", -1);
    top = QueryInt(db, "SELECT value FROM meta WHERE name = 'text_top'", -1);
    return below >= 0 && top >= 0;
}

namespace {

// The text's letters, each as its UTF-8 bytes.
std::vector<std::string> Letters(const std::string& utf8)
{
    std::vector<std::string> letters;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
            ++n;
        letters.push_back(utf8.substr(i, n));
        i += n;
    }
    return letters;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string MatchOf(const std::string& folded)
{
    const std::vector<std::string> letters = Letters(folded);
    std::set<std::string> trigrams;
    for (size_t i = 0; i + 3 <= letters.size(); ++i)
        trigrams.insert(letters[i] + letters[i + 1] + letters[i + 2]);
    std::string match;
    for (const std::string& t : trigrams)
        match += (match.empty() ? "" : " AND ") + Quoted(t);
    return match;
}

}  // namespace JournalTextIndex
