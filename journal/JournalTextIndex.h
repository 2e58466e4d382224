#pragma once
#include <cstdint>
#include <string>

struct sqlite3;

// The index of the records' texts by their trigrams (SQLite FTS5), which
// finds the few rows that may hold a text without reading every row. It holds
// no text of its own: triggers keep it with the events table, and the rows a
// journal had before it gained the index are added in steps, newest first.
namespace JournalTextIndex {

// The statements that make it, run with the journal's schema; a journal that
// had rows before is marked to gain them in steps.
extern const char* const Schema;

// Adds up to step of the rows not yet indexed, newest first; the number of
// ids it went over, 0 once every row is in the index.
int IndexStep(sqlite3* db, int step);

// Every row is in the index, so that a search may rely on it alone.
bool Complete(sqlite3* db);

// The index's query for the rows that may hold folded, a text folded as the
// filter compares it: every trigram of it. Empty when it is too short for
// trigrams (under three letters), so that only reading the rows finds it.
std::string MatchOf(const std::string& folded);

}  // namespace JournalTextIndex
