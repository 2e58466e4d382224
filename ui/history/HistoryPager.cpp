/*
 * Merges two newest-first streams, records and acts, through one queue each. Next has Fill top up
 * both queues before each comparison and then takes the newer front. Each side remembers the time
 * and id of its last row read, and its next page continues from there.
 */
#include "ui/history/HistoryPager.h"

// A side that is not wanted starts as ended, so Fill never queries it.
CHistoryPager::CHistoryPager(CJournalReader& reader, const JournalFilter& filter, HistoryRows which, int pageRows)
    : reader(reader),
      filter(filter),
      pageRows(pageRows),
      recordsEnded(which == HistoryRows::Acts),
      actsEnded(which == HistoryRows::Records)
{
}

bool CHistoryPager::Fill(bool fromActs)
{
    std::deque<HistoryRow>& rows = fromActs ? acts : records;
    bool& ended = fromActs ? actsEnded : recordsEnded;
    if (!rows.empty() || ended)
        return true;
    bool read = false;
    if (fromActs) {
        std::vector<JournalAckEntry> page;
        read = reader.AcksPage(filter, actsAfter, pageRows, page);
        for (const JournalAckEntry& e : page)
            rows.push_back({true, {}, e});
        if (!page.empty())
            actsAfter = JournalPosition{page.back().ack.utcMs, page.back().id};
        // A short page means the end. A side of exactly pageRows rows is not yet known to be
        // finished, so More stays true and the next read comes back empty. Failed acts count as
        // ended and are not tried again by this pager.
        ended = !read || static_cast<int>(page.size()) < pageRows;
    } else {
        std::vector<JournalEntry> page;
        read = reader.Page(filter, recordsAfter, pageRows, page);
        for (const JournalEntry& e : page)
            rows.push_back({false, e, {}});
        if (!page.empty())
            recordsAfter = JournalPosition{page.back().record.utcMs, page.back().id};
        ended = !read || static_cast<int>(page.size()) < pageRows;
    }
    // Kept with an or, since one Next may read several pages from both sides.
    gaveUp = gaveUp || reader.GaveUp();
    // The acts stand beside the records: acts that cannot be read now leave the records shown.
    return read || fromActs;
}

bool CHistoryPager::Next(int limit, std::vector<HistoryRow>& out)
{
    gaveUp = false;
    for (int taken = 0; taken < limit; ++taken) {
        if (!Fill(false) || !Fill(true))
            return false;
        if (records.empty() && acts.empty())
            break;
        // An act and a record of the same millisecond: the act after it, so above it.
        const bool act = records.empty() || (!acts.empty() && acts.front().UtcMs() >= records.front().UtcMs());
        std::deque<HistoryRow>& from = act ? acts : records;
        out.push_back(from.front());
        from.pop_front();
    }
    return true;
}

bool CHistoryPager::More() const
{
    return !records.empty() || !acts.empty() || !recordsEnded || !actsEnded;
}
