#pragma once
#include <cstdint>
#include <string>

struct sqlite3;

// The index of the records' texts by their trigrams (SQLite FTS5), which
// names the few rows that may hold a text without reading every row. It holds
// no text of its own, and the poll thread's write does not wait for it: rows
// join it in steps off that thread, the newest first, then those a journal
// held before it gained the index; a search reads the rows not yet in it.
namespace JournalTextIndex {

// The statements that make it, run with the journal's schema; a journal that
// had rows before is marked to gain them in steps.
extern const char* const Schema;

// Adds up to step of the rows not yet indexed; the number of ids it went
// over, 0 once every row is in the index.
int IndexStep(sqlite3* db, int step);

// Where the index ends: every row with an id above below and up to top is in
// it, and none other. False when the journal has no index.
bool Range(sqlite3* db, int64_t& below, int64_t& top);

// The index's query for the rows that may hold folded, a text folded as the
// filter compares it: every trigram of it. Empty when it is too short for
// trigrams (under three letters), so that only reading the rows finds it.
std::string MatchOf(const std::string& folded);

}  // namespace JournalTextIndex
