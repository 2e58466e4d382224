// The centre's store, the same cases against SQLite and against a PostgreSQL of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Postgres.h"
#include "central/CentralStore.h"

namespace {

// Fills a record from the fields the tests vary and fixes the others. The last field is utcMs + 5,
// so 1000 gives 1005, while the written local time stays the same whatever utcMs is.
CentralRecord Record(const std::string& station, const std::string& journal, int64_t id, int64_t utcMs, int64_t serial,
                     const std::string& text)
{
    return {station, journal, id, 1, "2025-12-17T22:33:20.124+03:00", utcMs, serial, 4, 1, 1, text, utcMs + 5};
}

// Two journal identities, so that one station can hold the same id twice, once in each journal.
constexpr const char* J1 = "5663a9b63639fb04";
constexpr const char* J2 = "b1e0c7d24f9a3365";

// Runs each test once per backend: the parameter is true for PostgreSQL and false for SQLite.
// SetUp reduces the difference to the text in where, so the tests themselves need not know which
// store they use.
class StoreTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (Postgres()) {
            ASSERT_TRUE(server.Start()) << server.Log();
            where = server.Database("central");
        } else {
            char pattern[] = "/tmp/p2b_store_XXXXXX";
            // mkdtemp writes the real name over the six X in place, which is why pattern is an
            // array and not a pointer to a literal.
            ASSERT_NE(mkdtemp(pattern), nullptr);
            folder = pattern;
            where = folder + "/central.sqlite";
        }
        Reopen();
    }
    void TearDown() override
    {
        // The store is closed before its folder is removed. With PostgreSQL folder stays empty and
        // nothing is removed here.
        store.reset();
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    bool Postgres() const { return GetParam(); }
    void Reopen()
    {
        // The assignment destroys the former store before Open runs, so what a test reads after
        // Reopen comes from the database and not from memory.
        store = MakeStore(Postgres());
        ASSERT_TRUE(store->Open(where)) << store->Error();
    }
    std::vector<int64_t> Ids(const std::string& station, const std::string& journal)
    {
        std::vector<CentralRecord> rows;
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // function that returns one.
        EXPECT_TRUE(store->Records(station, journal, rows)) << store->Error();
        std::vector<int64_t> ids;
        for (const CentralRecord& r : rows)
            ids.push_back(r.id);
        return ids;
    }

    // Declared before store and so destroyed after it: the server outlives the connection even if
    // TearDown did not reset the store.
    TestPostgres server;
    std::string folder, where;
    std::unique_ptr<CCentralStore> store;
};

// A record's key is station, journal and id together. Sending the same key again must succeed
// without adding a row, while a change in any one of the three makes a new record.
TEST_P(StoreTest, EveryRecordIsKeptOnceByStationJournalAndIdAndOutlivesTheProgram)
{
    const CentralRecord first = Record("desk-1", J1, 1, 1000, 10300000, "Пожар \"зона\" 1");
    ASSERT_TRUE(store->Add({first, Record("desk-1", J1, 2, 2000, 10300000, "два")}));
    // Sent again with the next ones, and the same ids under another journal and another station.
    ASSERT_TRUE(store->Add({Record("desk-1", J1, 2, 2000, 10300000, "два"), Record("desk-1", J1, 3, 3000, 10300000, "три"),
                            Record("desk-1", J2, 1, 4000, 10300000, "новый"), Record("desk-2", J1, 1, 5000, 10300001, "x")}))
        << store->Error();
    Reopen();
    // Two records were added and then four, one of them a repeat: 2 + 4 - 1 = 5.
    EXPECT_EQ(store->Count(), 5);
    EXPECT_EQ(Ids("desk-1", J1), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(Ids("desk-1", J2), (std::vector<int64_t>{1}));
    EXPECT_EQ(Ids("desk-2", J1), (std::vector<int64_t>{1}));
    std::vector<CentralRecord> rows;
    ASSERT_TRUE(store->Records("desk-1", J1, rows));
    EXPECT_EQ(rows[0], first);  // every field as it was given, the quotes and Cyrillic of the text too
    CCentralStore::Highest highest;
    ASSERT_TRUE(store->ReadHighest(highest));
    // The greatest id for each pair of station and journal: ids 1, 2 and 3 of the first pair give
    // 3.
    EXPECT_EQ(highest, (CCentralStore::Highest{{{"desk-1", J1}, 3}, {{"desk-1", J2}, 1}, {{"desk-2", J1}, 1}}));
}

TEST_P(StoreTest, TheHistoryIsSearchedByStationPanelTimeAndTextNewestFirst)
{
    // Each record has a time of its own, so a time identifies its row. The texts hold %, _ and a
    // quote, which SQL would treat specially if they were not taken literally.
    ASSERT_TRUE(store->Add({Record("desk-1", J1, 1, 1000, 10300000, "Пожар зона 1"),
                            Record("desk-1", J1, 2, 2000, 10300001, "100% норма"),
                            Record("desk-1", J1, 3, 3000, 10300000, "Неисправность a_b"),
                            Record("desk-2", J2, 1, 4000, 10300000, "Пожар зона 7"),
                            Record("desk-2", J2, 2, 5000, 10300000, "' OR 1=1 --")}));
    struct Case {
        HistoryQuery query;
        std::vector<int64_t> utc;  // the rows found, by their times
    };
    auto q = [](std::string station, int64_t serial, int64_t from, int64_t to, std::string text, int64_t limit) {
        return HistoryQuery{std::move(station), serial, from, to, std::move(text), limit};
    };
    // An empty station or text and a serial of -1 match everything. Both ends of the time range
    // are included: 2000 to 4000 finds the rows at 2000 and at 4000, while an end of 4500 leaves
    // out the one at 5000.
    const Case cases[] = {
        {q("", -1, INT64_MIN, INT64_MAX, "", 200), {5000, 4000, 3000, 2000, 1000}},
        {q("desk-1", -1, INT64_MIN, INT64_MAX, "", 200), {3000, 2000, 1000}},
        {q("", 10300001, INT64_MIN, INT64_MAX, "", 200), {2000}},
        {q("", -1, 2000, 4000, "", 200), {4000, 3000, 2000}},
        {q("", -1, INT64_MIN, INT64_MAX, "Пожар", 200), {4000, 1000}},
        {q("", -1, INT64_MIN, INT64_MAX, "пожар", 200), {}},  // as written: the case counts
        {q("", -1, INT64_MIN, INT64_MAX, "%", 200), {2000}},  // no pattern characters
        {q("", -1, INT64_MIN, INT64_MAX, "a_b", 200), {3000}},
        {q("", -1, INT64_MIN, INT64_MAX, "_", 200), {3000}},
        {q("", -1, INT64_MIN, INT64_MAX, "' OR 1=1 --", 200), {5000}},
        {q("desk-2", 10300000, 0, 4500, "зона", 200), {4000}},
        {q("", -1, INT64_MIN, INT64_MAX, "", 2), {5000, 4000}},
        {q("nobody", -1, INT64_MIN, INT64_MAX, "", 200), {}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that no rows of the case before can remain in it.
        std::vector<CentralRecord> rows;
        ASSERT_TRUE(store->History(c.query, rows)) << store->Error();
        std::vector<int64_t> found;
        for (const CentralRecord& r : rows)
            found.push_back(r.utcMs);
        EXPECT_EQ(found, c.utc) << "station '" << c.query.station << "' serial " << c.query.serial << " text '"
                                << c.query.text << "' from " << c.query.fromMs << " limit " << c.query.limit;
    }
}

TEST_P(StoreTest, AcknowledgementsAreKeptWithTheUserNewestFirst)
{
    const CentralAck a{1000, "desk-1", 10300000, "zone", 3, "fire", "ТРЕВОГА", "Иванов"};
    const CentralAck b{2000, "desk-2", 0, "station", 0, "fault", "станция не на связи", "petrov"};
    // && skips the second call when the first fails, so Error() tells of the one that failed.
    ASSERT_TRUE(store->AddAck(a) && store->AddAck(b)) << store->Error();
    Reopen();
    std::vector<CentralAck> rows;
    // An empty station asks for the acknowledgements of all stations; b, made at 2000, comes
    // before a, made at 1000.
    ASSERT_TRUE(store->Acks("", 10, rows));
    EXPECT_EQ(rows, (std::vector<CentralAck>{b, a}));
    ASSERT_TRUE(store->Acks("desk-1", 10, rows));
    EXPECT_EQ(rows, (std::vector<CentralAck>{a}));
}

// The function at the end names the runs, so a report shows SQLite or PostgreSQL in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
