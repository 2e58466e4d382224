#include "journal/JournalTextIndex.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sqlite3.h>
#include <vector>

#include "journal/PlainFile.h"
#include "journal/Sqlite.h"

namespace {

// Trigrams of letters folded to lower case (FTS5's own folding covers the
// Latin and Cyrillic letters the filter folds, with more), positions not kept:
// the rows it names are read and compared as before, so it only has to name
// every row that may hold the text. The rows in it: ids above below up to top.
constexpr const char* Schema =
    "DROP TABLE IF EXISTS events_text; DROP TABLE IF EXISTS meta;"
    "CREATE VIRTUAL TABLE events_text USING fts5(text, content='', detail=none, columnsize=0, tokenize='trigram');"
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value NOT NULL);";

constexpr int BusyMs = 200;  // a reader's checkpoint, another station's index: never long

bool AboutContent(int code)
{
    return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
}

int64_t Mark(sqlite3* db, const char* name)
{
    CStatement select(db, "SELECT value FROM meta WHERE name = ?1 AND typeof(value) = 'integer'");
    select.Bind(1, std::string(name));
    return select.Step() == SQLITE_ROW ? select.Int(0) : -1;
}

void RemoveFiles(const std::string& path)
{
    for (const char* end : {"", "-wal", "-shm"})
        std::remove((path + end).c_str());
}

}  // namespace

std::string CJournalTextIndex::PathOf(const std::string& journalPath)
{
    const std::string extension = ".sqlite";
    const bool sqlite = journalPath.size() > extension.size() &&
                        journalPath.compare(journalPath.size() - extension.size(), extension.size(), extension) == 0;
    return (sqlite ? journalPath.substr(0, journalPath.size() - extension.size()) : journalPath) + ".texts.sqlite";
}

CJournalTextIndex::~CJournalTextIndex()
{
    Close();
}

bool CJournalTextIndex::Open(const std::string& journalPath, uint64_t identity)
{
    Close();
    path = PathOf(journalPath);
    journal = OpenExisting(journalPath, BusyMs);
    if (journal == nullptr)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const PlainFile place = InspectPlainFile(path);
        if (place != PlainFile::Regular && place != PlainFile::Missing)
            break;
        const int code = OpenFile();
        if (code != SQLITE_OK) {
            if (!AboutContent(code))
                break;
            RemoveFiles(path);
            continue;
        }
        const Found found = Inspect(identity);
        if (found == Found::Sound || (found == Found::Renew && Make(identity)))
            return true;
        if (found == Found::Foreign)
            break;
        CloseFile();
        RemoveFiles(path);  // damaged: made anew, a step at a time as a missing one
    }
    Close();
    return false;
}

int CJournalTextIndex::OpenFile()
{
    sqlite3* opened = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(opened, BusyMs);
        CStatement mode(opened, "PRAGMA journal_mode=WAL");
        const int step = mode.Step();
        code = step != SQLITE_ROW ? sqlite3_extended_errcode(opened) : mode.Text(0) == "wal" ? SQLITE_OK : SQLITE_CANTOPEN;
    }
    if (code == SQLITE_OK)
        code = Execute(opened, "PRAGMA synchronous=NORMAL");
    if (code != SQLITE_OK) {
        sqlite3_close(opened);
        return code;
    }
    std::lock_guard<std::mutex> g(interruptLock);
    db = opened;
    return SQLITE_OK;
}

CJournalTextIndex::Found CJournalTextIndex::Inspect(uint64_t identity)
{
    const int64_t application = QueryInt(db, "PRAGMA application_id", -1);
    const int64_t tables = QueryInt(db, "SELECT count(*) FROM sqlite_master", -1);
    if (application < 0 || tables < 0)
        return AboutContent(sqlite3_extended_errcode(db)) ? Found::Remove : Found::Foreign;
    if (application == 0 && tables == 0)
        return Found::Renew;  // a new file
    if (application != ApplicationId)
        return Found::Foreign;
    CStatement check(db, "PRAGMA quick_check");
    if (check.Step() != SQLITE_ROW || check.Text(0) != "ok")
        return Found::Remove;
    check = CStatement();
    const int64_t below = Mark(db, "below"), top = Mark(db, "top");
    const int64_t newest = QueryInt(journal, "SELECT coalesce(max(id), 0) FROM events", -1);
    CStatement texts(db, "SELECT rowid FROM events_text LIMIT 0");
    // Ahead of the journal: its ids may be given again, to other texts.
    if (static_cast<uint64_t>(Mark(db, "journal")) != identity || below < 0 || top < 0 || top > newest ||
        !texts.Valid())
        return Found::Renew;
    return Found::Sound;
}

// Empty, to be given the journal's rows newest first: every id there is now is below.
bool CJournalTextIndex::Make(uint64_t identity)
{
    const int64_t newest = QueryInt(journal, "SELECT coalesce(max(id), 0) FROM events", -1);
    if (newest < 0 || Execute(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return false;
    if (sqlite3_exec(db, Schema, nullptr, nullptr, nullptr) == SQLITE_OK) {
        CStatement marks(db, "INSERT INTO meta(name, value) VALUES('journal', ?1), ('below', ?2), ('top', ?2)");
        marks.Bind(1, static_cast<int64_t>(identity));
        marks.Bind(2, newest);
        if (marks.Step() == SQLITE_DONE &&
            Execute(db, ("PRAGMA application_id=" + std::to_string(ApplicationId)).c_str()) == SQLITE_OK &&
            Execute(db, "COMMIT") == SQLITE_OK)
            return true;
    }
    Execute(db, "ROLLBACK");
    return false;
}

void CJournalTextIndex::Close()
{
    CloseFile();
    sqlite3_close(journal);
    journal = nullptr;
}

void CJournalTextIndex::CloseFile()
{
    std::lock_guard<std::mutex> g(interruptLock);
    sqlite3_close(db);
    db = nullptr;
}

void CJournalTextIndex::Interrupt()
{
    std::lock_guard<std::mutex> g(interruptLock);
    if (db != nullptr)
        sqlite3_interrupt(db);
}

// The newest rows first, so that a search has few to read beside the index.
int CJournalTextIndex::Step(int step, int64_t batch)
{
    if (db == nullptr)
        return -1;
    const int64_t below = Mark(db, "below"), top = Mark(db, "top");
    const int64_t newest = QueryInt(journal, "SELECT coalesce(max(id), 0) FROM events", -1);
    if (below < 0 || top < 0 || newest < 0)
        return -1;
    waiting = newest - top;
    if (waiting > 0 && waiting >= batch) {
        const int64_t to = std::min(newest, top + step);
        const int added = AddIds(top, to, "top", to);
        if (added > 0)
            waiting = newest - to;
        return added;
    }
    if (below > 0) {
        const int64_t from = below > step ? below - step : 0;
        return AddIds(from, below, "below", from);
    }
    return 0;
}

// The rows with ids above from up to to, read from the journal and written to
// the index with the mark moved, in one transaction of the index's own.
int CJournalTextIndex::AddIds(int64_t from, int64_t to, const char* mark, int64_t moved)
{
    std::vector<JournalRemoved> rows;
    CStatement read(journal, "SELECT id, text FROM events WHERE id > ?1 AND id <= ?2");
    read.Bind(1, from);
    read.Bind(2, to);
    int step;
    while ((step = read.Step()) == SQLITE_ROW)
        rows.push_back({read.Int(0), read.Text(1)});
    read = CStatement();  // the journal's read ends here, before the index's write
    if (step != SQLITE_DONE || Execute(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return -1;
    CStatement add(db, "INSERT INTO events_text(rowid, text) VALUES(?1, ?2)");
    bool written = add.Valid();
    for (size_t i = 0; written && i < rows.size(); ++i) {
        add.Bind(1, rows[i].id);
        add.Bind(2, rows[i].text);
        written = add.Step() == SQLITE_DONE;
        add.Reset();
    }
    CStatement move(db, "UPDATE meta SET value = ?1 WHERE name = ?2");
    move.Bind(1, moved);
    move.Bind(2, std::string(mark));
    if (written && move.Step() == SQLITE_DONE && Execute(db, "COMMIT") == SQLITE_OK)
        return static_cast<int>(to - from);
    RollBack();
    return -1;
}

// A damaged index is closed, for the next opening to make it anew.
void CJournalTextIndex::RollBack()
{
    const int code = sqlite3_extended_errcode(db);
    Execute(db, "ROLLBACK");
    if (AboutContent(code))
        Close();
}

// Only the ids in the index: FTS5 takes a removal of a row it never had for a damage.
bool CJournalTextIndex::Drop(const std::vector<JournalRemoved>& removed)
{
    if (db == nullptr)
        return false;
    if (removed.empty())
        return true;
    if (Execute(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return false;
    const int64_t below = Mark(db, "below"), top = Mark(db, "top");
    CStatement drop(db, "INSERT INTO events_text(events_text, rowid, text) VALUES('delete', ?1, ?2)");
    bool written = below >= 0 && top >= 0 && drop.Valid();
    for (size_t i = 0; written && i < removed.size(); ++i) {
        if (removed[i].id <= below || removed[i].id > top)
            continue;
        drop.Bind(1, removed[i].id);
        drop.Bind(2, removed[i].text);
        written = drop.Step() == SQLITE_DONE;
        drop.Reset();
    }
    if (written && Execute(db, "COMMIT") == SQLITE_OK)
        return true;
    RollBack();
    return false;
}

bool CJournalTextIndex::Range(sqlite3* db, const std::string& schema, uint64_t identity, int64_t& below,
                              int64_t& top)
{
    const std::string meta = schema + ".meta";
    CStatement select(db, ("SELECT (SELECT value FROM " + meta + " WHERE name = 'journal'), (SELECT value FROM " +
                           meta + " WHERE name = 'below'), (SELECT value FROM " + meta + " WHERE name = 'top')")
                              .c_str());
    if (!select.Valid() || select.Step() != SQLITE_ROW || select.IsNull(0) || select.IsNull(1) || select.IsNull(2) ||
        static_cast<uint64_t>(select.Int(0)) != identity)
        return false;
    below = select.Int(1);
    top = select.Int(2);
    return below >= 0 && top >= below;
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

std::string CJournalTextIndex::MatchOf(const std::string& folded)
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
