#include "journal/JournalReader.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

#include "journal/JournalTextIndex.h"
#include "journal/PlainFile.h"
#include "journal/Sqlite.h"

namespace {

constexpr const char* Columns = "SELECT id, run, utc_ms, offset_s, serial, type, idx, value, text FROM events";
// Rows the index may name and still be read one by one in a few milliseconds,
// not much longer than walking the time's index takes to fill a page of a text many rows hold.
constexpr int FewRows = 2000;

void FoldFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const std::string folded = FoldCase(std::string(text, static_cast<size_t>(sqlite3_value_bytes(values[0]))));
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}


}  // namespace

JournalEntry EntryAt(const CStatement& row)
{
    JournalEntry e;
    e.id = row.Int(0);
    e.run = row.Int(1);
    e.record.utcMs = row.Int(2);
    e.record.offsetS = static_cast<int32_t>(row.Int(3));
    e.record.serial = static_cast<uint32_t>(row.Int(4));
    e.record.type = static_cast<uint32_t>(row.Int(5));
    e.record.index = static_cast<uint32_t>(row.Int(6));
    e.record.value = static_cast<uint32_t>(row.Int(7));
    e.record.text = row.Text(8);
    return e;
}

std::string FoldCase(const std::string& s)
{
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < out.size()) {
            auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x90 && d <= 0x9F) {  // А to П
                out[i + 1] = static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) {  // Р to Я
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(d - 0x20);
            } else if (d >= 0x80 && d <= 0x8F) {  // Ѐ to Џ, with Ё
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(d + 0x10);
            }
            ++i;
        }
    }
    return out;
}

CJournalReader::~CJournalReader()
{
    Close();
}

bool CJournalReader::Open(const std::string& path)
{
    Close();
    // SQLite would wait on a pipe for ever.
    // The station may be opening the journal meanwhile: its locks are waited for, from the first read on.
    if (InspectPlainFile(path) != PlainFile::Regular ||
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(db, 1000) != SQLITE_OK ||
        QueryInt(db, "PRAGMA application_id", 0) != CJournal::ApplicationId) {
        Close();
        return false;
    }
    LimitWork(workLimit);
    sqlite3_create_function(db, "p2b_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FoldFunction, nullptr,
                            nullptr);
    // A journal no station has opened since it gained an identity has no index of texts.
    if (JournalIdentity(db, identity))
        indexPath = CJournalTextIndex::PathOf(path);
    AttachIndex();
    return true;
}

void CJournalReader::TakeOver(CJournalReader&& opened)
{
    Close();
    db = std::exchange(opened.db, nullptr);
    indexPath = std::exchange(opened.indexPath, {});
    identity = opened.identity;
    attached = std::exchange(opened.attached, false);
    indexNode = opened.indexNode;
    gaveUp = false;
    LimitWork(workLimit);  // the handler counts this reader's work
}

void CJournalReader::Close()
{
    sqlite3_close(db);
    db = nullptr;
    indexPath.clear();
    attached = false;
}

// Read only, as the journal; a file that is not the journal's index is never asked.
void CJournalReader::AttachIndex()
{
    struct stat node {};
    const bool there = !indexPath.empty() && InspectPlainFile(indexPath) == PlainFile::Regular &&
                       stat(indexPath.c_str(), &node) == 0;
    const std::pair<uint64_t, uint64_t> now{node.st_dev, node.st_ino};
    if (attached && there && now == indexNode)
        return;
    if (attached)
        Execute(db, "DETACH DATABASE texts");
    attached = false;
    if (!there)
        return;
    CStatement attach(db, "ATTACH DATABASE ?1 AS texts");
    attach.Bind(1, indexPath);
    attached = attach.Step() == SQLITE_DONE;
    indexNode = now;
}

// The conditions come from fixed pieces, so that each combination may use its
// index; every value is bound.
bool CJournalReader::Query(const JournalFilter& f, const std::string& extra, const std::string& order,
                           const std::vector<int64_t>& extraValues, int limit, std::vector<JournalEntry>& out)
{
    out.clear();
    gaveUp = false;
    workDone = 0;
    if (db == nullptr)
        return false;
    if (f.text.empty())
        return QueryRows(f, extra, order, extraValues, limit, out);
    // The index's marks and what it names read as one moment of it: it may be made anew meanwhile.
    AttachIndex();
    if (Execute(db, "BEGIN") != SQLITE_OK)
        return false;
    bool done = QueryRows(f, extra, order, extraValues, limit, out);
    workDone = 0;  // the end of the reading is never given up
    if (Execute(db, "COMMIT") != SQLITE_OK)
        Execute(db, "ROLLBACK");
    if (!done && !gaveUp && attached) {  // a damaged index: the rows read without it
        Execute(db, "DETACH DATABASE texts");
        attached = false;
        out.clear();
        done = QueryRows(f, extra, order, extraValues, limit, out);
    }
    return done;
}

bool CJournalReader::QueryRows(const JournalFilter& f, const std::string& extra, const std::string& order,
                               const std::vector<int64_t>& extraValues, int limit, std::vector<JournalEntry>& out)
{
    // Without statistics the planner would walk the whole table in id order
    // rather than take an index and sort what it gives: it is told which.
    // A text that few rows may hold is looked for by their ids alone, with the rows not in the index.
    const std::string folded = FoldCase(f.text);
    int64_t below = 0, top = 0;
    const std::string match = f.text.empty() ? std::string() : FewCandidates(folded, below, top);
    const char* index = !match.empty()                               ? " NOT INDEXED"
                        : f.serial >= 0                              ? " INDEXED BY events_serial_time"
                        : f.sinceMs != JournalFilter{}.sinceMs ||
                                  f.untilMs != JournalFilter{}.untilMs ? " INDEXED BY events_time"
                                                                       : "";
    std::string sql = std::string(Columns) + index + " WHERE 1";
    std::vector<int64_t> values;
    if (f.sinceMs != JournalFilter{}.sinceMs) {
        sql += " AND utc_ms >= ?";
        values.push_back(f.sinceMs);
    }
    if (f.untilMs != JournalFilter{}.untilMs) {
        sql += " AND utc_ms < ?";
        values.push_back(f.untilMs);
    }
    if (f.serial >= 0) {
        sql += " AND serial = ?";
        values.push_back(f.serial);
    }
    if (f.type >= 0) {
        sql += " AND type = ?";
        values.push_back(f.type);
    }
    sql += extra;
    values.insert(values.end(), extraValues.begin(), extraValues.end());
    if (!match.empty())
        sql += " AND id IN (SELECT rowid FROM texts.events_text WHERE events_text MATCH ?"
               " UNION ALL SELECT id FROM events WHERE id > ? UNION ALL SELECT id FROM events WHERE id <= ?)";
    if (!f.text.empty())
        sql += " AND instr(p2b_fold(text), ?) > 0";
    sql += order + " LIMIT ?";
    CStatement query(db, sql.c_str());
    if (!query.Valid())
        return false;
    int at = 1;
    for (int64_t v : values)
        query.Bind(at++, v);
    if (!match.empty()) {
        query.Bind(at++, match);
        query.Bind(at++, top);
        query.Bind(at++, below);
    }
    if (!f.text.empty())
        query.Bind(at++, folded);
    query.Bind(at, static_cast<int64_t>(limit));
    int step;
    while ((step = query.Step()) == SQLITE_ROW)
        out.push_back(EntryAt(query));
    gaveUp = step == SQLITE_INTERRUPT;
    return step == SQLITE_DONE;
}

std::string CJournalReader::FewCandidates(const std::string& folded, int64_t& below, int64_t& top)
{
    const std::string match = CJournalTextIndex::MatchOf(folded);
    if (match.empty() || !attached || !CJournalTextIndex::Range(db, "texts", identity, below, top))
        return {};
    // The rows not in the index are read too: the newest, a few while the index keeps up, and the oldest while it is made.
    CStatement outside(db,
                       "SELECT (SELECT count(*) FROM (SELECT 1 FROM events WHERE id > ?1 LIMIT ?3)) +"
                       " (SELECT count(*) FROM (SELECT 1 FROM events WHERE id <= ?2 LIMIT ?3))");
    outside.Bind(1, top);
    outside.Bind(2, below);
    outside.Bind(3, static_cast<int64_t>(FewRows) + 1);
    if (outside.Step() != SQLITE_ROW || outside.Int(0) > FewRows)
        return {};
    const int64_t unindexed = outside.Int(0);
    CStatement count(db,
                     "SELECT count(*) FROM (SELECT rowid FROM texts.events_text WHERE events_text MATCH ?1 LIMIT ?2)");
    count.Bind(1, match);
    count.Bind(2, static_cast<int64_t>(FewRows) + 1);
    return count.Step() == SQLITE_ROW && count.Int(0) + unindexed <= FewRows ? match : std::string();
}

int CJournalReader::CountWork(void* self)
{
    auto* reader = static_cast<CJournalReader*>(self);
    return ++reader->workDone > reader->workLimit ? 1 : 0;
}

void CJournalReader::LimitWork(uint64_t thousands)
{
    workLimit = thousands;
    if (db != nullptr)
        sqlite3_progress_handler(db, thousands > 0 ? 1000 : 0, thousands > 0 ? CountWork : nullptr, this);
}

bool CJournalReader::Page(const JournalFilter& filter, const std::optional<JournalPosition>& after, int limit,
                          std::vector<JournalEntry>& out)
{
    if (!after)
        return Query(filter, "", " ORDER BY utc_ms DESC, id DESC", {}, limit, out);
    return Query(filter, " AND (utc_ms, id) < (?, ?)", " ORDER BY utc_ms DESC, id DESC", {after->utcMs, after->id},
                 limit, out);
}

bool CJournalReader::Since(const JournalFilter& filter, int64_t afterId, int limit, std::vector<JournalEntry>& out)
{
    return Query(filter, " AND id > ?", " ORDER BY id", {afterId}, limit, out);
}

bool CJournalReader::AcksSince(const JournalFilter& f, int64_t afterId, int limit, std::vector<JournalAckEntry>& out)
{
    return AckQuery(f, " AND id > ?", " ORDER BY id", {afterId}, limit, out);
}

bool CJournalReader::AcksPage(const JournalFilter& f, const std::optional<JournalPosition>& after, int limit,
                              std::vector<JournalAckEntry>& out)
{
    if (!after)
        return AckQuery(f, "", " ORDER BY utc_ms DESC, id DESC", {}, limit, out);
    return AckQuery(f, " AND (utc_ms, id) < (?, ?)", " ORDER BY utc_ms DESC, id DESC", {after->utcMs, after->id},
                    limit, out);
}

bool CJournalReader::AckQuery(const JournalFilter& f, const std::string& extra, const std::string& order,
                              const std::vector<int64_t>& extraValues, int limit, std::vector<JournalAckEntry>& out)
{
    out.clear();
    gaveUp = false;
    workDone = 0;
    if (db == nullptr)
        return false;
    if (QueryInt(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'acks'", 0) == 0)
        return true;
    // A journal not opened by a station since schema 3 lacks the who and why.
    const bool who = QueryInt(db, "SELECT count(*) FROM pragma_table_info('acks') WHERE name = 'user'", 0) > 0;
    const std::string sql =
        std::string("SELECT id, run, utc_ms, offset_s, serial, element, number, level, text, ") +
        (who ? "kind, user, comment, until_ms" : "'ack', '', '', 0") +
        " FROM acks WHERE utc_ms >= ? AND utc_ms < ? AND (? < 0 OR serial = ?) AND (instr(p2b_fold(text), ?) > 0" +
        (who ? " OR instr(p2b_fold(user), ?) > 0 OR instr(p2b_fold(comment), ?) > 0)" : ")") +
        extra + order + " LIMIT ?";
    CStatement query(db, sql.c_str());
    if (!query.Valid())
        return false;
    const std::string text = FoldCase(f.text);
    int at = 1;
    for (int64_t v : {f.sinceMs, f.untilMs, f.serial, f.serial})
        query.Bind(at++, v);
    for (int i = 0; i < (who ? 3 : 1); ++i)
        query.Bind(at++, text);
    for (int64_t v : extraValues)
        query.Bind(at++, v);
    query.Bind(at, static_cast<int64_t>(limit));
    int step;
    while ((step = query.Step()) == SQLITE_ROW) {
        JournalAckEntry e;
        e.id = query.Int(0);
        e.run = query.Int(1);
        e.ack.utcMs = query.Int(2);
        e.ack.offsetS = static_cast<int32_t>(query.Int(3));
        e.ack.serial = static_cast<uint32_t>(query.Int(4));
        e.ack.element = query.Text(5);
        e.ack.number = static_cast<uint32_t>(query.Int(6));
        e.ack.level = static_cast<int32_t>(query.Int(7));
        e.ack.text = query.Text(8);
        e.ack.kind = query.Text(9);
        e.ack.user = query.Text(10);
        e.ack.comment = query.Text(11);
        e.ack.untilMs = query.Int(12);
        out.push_back(e);
    }
    gaveUp = step == SQLITE_INTERRUPT;
    return step == SQLITE_DONE;
}

bool CJournalReader::Identity(uint64_t& identity)
{
    return db != nullptr && JournalIdentity(db, identity);
}

bool CJournalReader::Runs(std::vector<JournalRunEntry>& out)
{
    out.clear();
    if (db == nullptr)
        return false;
    CStatement query(db, "SELECT id, started, ended, port, device, version FROM runs ORDER BY id");
    int step;
    while ((step = query.Step()) == SQLITE_ROW) {
        JournalRunEntry r;
        r.id = query.Int(0);
        r.started = query.Int(1);
        if (!query.IsNull(2))
            r.ended = query.Int(2);
        r.run.port = static_cast<uint32_t>(query.Int(3));
        r.run.device = query.Text(4);
        r.run.version = query.Text(5);
        out.push_back(r);
    }
    return step == SQLITE_DONE;
}

// One index seek per panel, however many rows each has.
bool CJournalReader::Serials(std::vector<uint32_t>& out)
{
    out.clear();
    if (db == nullptr)
        return false;
    CStatement query(db,
                     "WITH RECURSIVE s(serial) AS (SELECT min(serial) FROM events"
                     " UNION ALL SELECT (SELECT min(serial) FROM events WHERE serial > s.serial) FROM s"
                     " WHERE s.serial IS NOT NULL)"
                     " SELECT serial FROM s WHERE serial IS NOT NULL");
    int step;
    while ((step = query.Step()) == SQLITE_ROW)
        out.push_back(static_cast<uint32_t>(query.Int(0)));
    return step == SQLITE_DONE;
}
