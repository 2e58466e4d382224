#include "journal/JournalTextIndex.h"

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
    // Rows up to this id are not yet indexed: all a journal held when it gained the index.
    "INSERT OR IGNORE INTO meta(name, value) SELECT 'text_unindexed', coalesce(max(id), 0) FROM events;"
    "CREATE TRIGGER IF NOT EXISTS events_text_in AFTER INSERT ON events BEGIN"
    " INSERT INTO events_text(rowid, text) VALUES(new.id, new.text); END;"
    "CREATE TRIGGER IF NOT EXISTS events_text_out AFTER DELETE ON events"
    " WHEN old.id > (SELECT value FROM meta WHERE name = 'text_unindexed') BEGIN"
    " INSERT INTO events_text(events_text, rowid, text) VALUES('delete', old.id, old.text); END;";

int IndexStep(sqlite3* db, int step)
{
    const int64_t below = QueryInt(db, "SELECT value FROM meta WHERE name = 'text_unindexed'", 0);
    if (below <= 0)
        return 0;
    const int64_t to = below > step ? below - step : 0;
    if (Execute(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return 0;
    CStatement add(db, "INSERT INTO events_text(rowid, text) SELECT id, text FROM events WHERE id > ?1 AND id <= ?2");
    add.Bind(1, to);
    add.Bind(2, below);
    CStatement mark(db, "UPDATE meta SET value = ?1 WHERE name = 'text_unindexed'");
    mark.Bind(1, to);
    if (add.Step() != SQLITE_DONE || mark.Step() != SQLITE_DONE) {
        Execute(db, "ROLLBACK");
        return 0;
    }
    return Execute(db, "COMMIT") == SQLITE_OK ? static_cast<int>(below - to) : 0;
}

bool Complete(sqlite3* db)
{
    return QueryInt(db, "SELECT value FROM meta WHERE name = 'text_unindexed'", -1) == 0;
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
