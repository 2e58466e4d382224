#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "journal/JournalReader.h"

// One row of the history: a record, or one of the operator's acts on the calls.
struct HistoryRow {
    bool act = false;
    JournalEntry record;  // when not an act
    JournalAckEntry acted;  // when an act
    int64_t UtcMs() const { return act ? acted.ack.utcMs : record.record.utcMs; }
};

// Which rows a filter's kind gives: records, the operator's acts, or both.
enum class HistoryRows { Records, Acts, Both };

// The records and the operator's acts that a filter gives, merged newest
// first, a page at a time from each: rows are handed out only while both
// sides' next rows are known, so the merge never puts a later page's row
// above an earlier one's.
class CHistoryPager {
public:
    CHistoryPager(CJournalReader& reader, const JournalFilter& filter, HistoryRows which, int pageRows);

    // Up to limit more rows; false when the reader failed.
    bool Next(int limit, std::vector<HistoryRow>& out);
    bool More() const;
    // A query of the last Next gave up at the reader's limit.
    bool GaveUp() const { return gaveUp; }

private:
    // Reads the side's next page when it has no row in hand; false when the records could not be read.
    bool Fill(bool acts);

    CJournalReader& reader;
    JournalFilter filter;
    int pageRows;
    std::deque<HistoryRow> records, acts;
    std::optional<JournalPosition> recordsAfter, actsAfter;
    bool recordsEnded, actsEnded;
    bool gaveUp = false;
};
