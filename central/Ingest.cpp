/*
 * Sorts broker messages by topic: records are checked for repeats and queued, while statuses and
 * panel states go straight to the sites. Load has to run before the first Take, or records the
 * store already holds would be queued and shown again. Flush writes the whole queue, and only then
 * passes it to the sites.
 */
#include "central/Ingest.h"

CIngest::CIngest(CCentralStore& store, CSites& sites, std::string root) : store(store), sites(sites), root(std::move(root))
{
}

bool CIngest::Load()
{
    return store.ReadHighest(highest);
}

void CIngest::Take(const std::string& topic, const std::string& payload, int64_t nowMs)
{
    const StationTopic t = ParseTopic(root, topic);
    switch (t.kind) {
    case TopicKind::Events: {
        CentralRecord r;
        if (!ParseRecord(payload, r)) {
            ++refused;
            return;
        }
        r.station = t.station;
        r.receivedMs = nowMs;
        // A station and journal met for the first time start at 0, so the first id has to be above
        // 0.
        int64_t& top = highest[{r.station, r.journal}];
        if (r.id <= top)
            return;  // came before
        // The mark moves on queueing, not on storing, so a repeat that arrives before Flush is
        // dropped too.
        top = r.id;
        pending.push_back(std::move(r));
        return;
    }
    case TopicKind::Status: {
        StationStatus s;
        if (payload.empty() || !ParseStatus(payload, s)) {
            ++refused;
            return;
        }
        sites.Status(t.station, s, nowMs);
        return;
    }
    case TopicKind::Panel: {
        if (payload.empty()) {
            sites.Panel(t.station, t.serial, nullptr, nowMs);
            return;
        }
        PanelState p;
        if (!ParsePanel(payload, p) || p.serial != t.serial) {
            ++refused;
            return;
        }
        sites.Panel(t.station, t.serial, &p, nowMs);
        return;
    }
    case TopicKind::Other:
        ++refused;
        return;
    }
}

bool CIngest::Flush()
{
    if (pending.empty())
        return true;
    if (!store.Add(pending)) {
        sites.Store(false, store.Error());
        return false;
    }
    sites.Store(true, {});
    sites.Stored(pending);
    pending.clear();
    return true;
}
