// p2b-central as built, against a real broker and stations that publish as
// stations do: every record once, through restarts of the centre and of the
// broker, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <chrono>
#include <thread>

#include "Broker.h"
#include "Central.h"
#include "FakeStation.h"
#include "Polling.h"
#include "Postgres.h"
#include "central/CentralStore.h"

using nlohmann::json;

namespace {
constexpr unsigned WaitMs = 60000;  // only for what never comes
constexpr unsigned StallMs = 30000;
constexpr const char* J1 = "5663a9b63639fb04";
constexpr const char* J2 = "b1e0c7d24f9a3365";

class CentralProgram : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/p2b_central_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder + "/broker");
        ASSERT_TRUE(broker.Start(folder + "/broker"));
        if (GetParam()) {
            ASSERT_TRUE(postgres.Start()) << postgres.Log();
            store = {"--postgres", postgres.Database("central")};
        } else
            store = {"--store", folder + "/central.sqlite"};
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    bool StartCentral()
    {
        std::vector<std::string> args = {"--broker-port", std::to_string(broker.Port()), "--client-id", "test-centre"};
        args.insert(args.end(), store.begin(), store.end());
        return central.Start(args, folder + "/central" + std::to_string(++runs) + ".out");
    }

    // The store as the centre left it, read through a connection of the test's own.
    std::vector<int64_t> Stored(const std::string& station, const std::string& journal)
    {
        std::unique_ptr<CCentralStore> s = MakeStore(GetParam());
        std::vector<CentralRecord> rows;
        EXPECT_TRUE(s->Open(store[1]) && s->Records(station, journal, rows)) << s->Error();
        std::vector<int64_t> ids;
        for (const CentralRecord& r : rows)
            ids.push_back(r.id);
        return ids;
    }
    int64_t Count()
    {
        std::unique_ptr<CCentralStore> s = MakeStore(GetParam());
        return s->Open(store[1]) ? s->Count() : -1;
    }
    // Until the store holds count records, as long as it grows: a loaded machine
    // (the sanitizers' build on two cores) is slow, a lost record stops it for good.
    bool WaitStored(int64_t count)
    {
        int64_t last = -1;
        auto moved = std::chrono::steady_clock::now();
        for (;;) {
            const int64_t now = Count();
            if (now >= count)
                return true;
            if (now != last) {
                last = now;
                moved = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - moved > std::chrono::milliseconds(StallMs))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    json State()
    {
        std::string body;
        return central.Get("/api/state", body) == 200 ? json::parse(body, nullptr, false) : json();
    }

    // The ids from 1 to last a station's journal lacks in the store, as ranges.
    std::string Missing(const std::string& station, const std::string& journal, int64_t last)
    {
        const std::vector<int64_t> ids = Stored(station, journal);
        std::string gaps;
        int64_t expected = 1;
        for (const int64_t id : ids) {
            if (id > expected)
                gaps += " " + std::to_string(expected) + "-" + std::to_string(id - 1);
            expected = std::max(expected, id + 1);
        }
        if (expected <= last)
            gaps += " " + std::to_string(expected) + "-" + std::to_string(last);
        return station + " lacks" + (gaps.empty() ? " nothing" : gaps);
    }

    static std::vector<int64_t> Range(int64_t first, int64_t last)
    {
        std::vector<int64_t> ids;
        for (int64_t id = first; id <= last; ++id)
            ids.push_back(id);
        return ids;
    }

    std::string folder;
    TestBroker broker;
    TestPostgres postgres;
    std::vector<std::string> store;
    TestCentral central;
    int runs = 0;
};

TEST_P(CentralProgram, ARecordSentAgainIsKeptOnce)
{
    ASSERT_TRUE(StartCentral()) << central.Output();
    FakeStation desk("desk-1", J1);
    ASSERT_TRUE(desk.Connect(broker.Port()));
    for (int64_t id = 1; id <= 50; ++id)
        ASSERT_TRUE(desk.Record(id, 1000 + id, 10300000, "запись " + std::to_string(id)));
    // After a restart of the station: from an older acknowledgement on, then a journal begun anew.
    for (int64_t id = 30; id <= 60; ++id)
        ASSERT_TRUE(desk.Record(id, 1000 + id, 10300000, "запись " + std::to_string(id)));
    ASSERT_TRUE(WaitUntil([&] { return desk.InFlight() == 0; }, WaitMs));
    ASSERT_TRUE(WaitUntil([&] { return Count() == 60; }, WaitMs)) << Count();
    ASSERT_TRUE(central.Stop()) << central.Output();
    EXPECT_EQ(Stored("desk-1", J1), Range(1, 60));
}

// The journal's own rule against a journal of another identity: ids from 1 again are new.
TEST_P(CentralProgram, AJournalBegunAnewHasItsRecordsTakenFromOne)
{
    ASSERT_TRUE(StartCentral()) << central.Output();
    FakeStation first("desk-1", J1);
    ASSERT_TRUE(first.Connect(broker.Port()));
    for (int64_t id = 1; id <= 20; ++id)
        ASSERT_TRUE(first.Record(id, 1000 + id, 10300000, "старая"));
    ASSERT_TRUE(WaitUntil([&] { return Count() == 20; }, WaitMs)) << Count();
    first.Drop();
    FakeStation again("desk-1", J2);
    ASSERT_TRUE(again.Connect(broker.Port()));
    for (int64_t id = 1; id <= 5; ++id)
        ASSERT_TRUE(again.Record(id, 3000 + id, 10300000, "новая"));
    ASSERT_TRUE(WaitUntil([&] { return Count() == 25; }, WaitMs)) << Count();
    EXPECT_EQ(Stored("desk-1", J1), Range(1, 20));
    EXPECT_EQ(Stored("desk-1", J2), Range(1, 5));
    ASSERT_TRUE(central.Stop()) << central.Output();
}

// The burst goes on while the centre ends and starts again: its lasting session
// keeps what came meanwhile. (The broker's restart is the real stations' test,
// CentralAgainstStations: this load generator, a bare libmosquitto client, lost
// its records in flight across one in about eight loaded runs, where a station
// sends again from its journal.)
TEST_P(CentralProgram, TheCentreRestartedInABurstLosesAndDoublesNothing)
{
    constexpr int64_t Burst = 6000;
    ASSERT_TRUE(StartCentral()) << central.Output();
    FakeStation a("site-a", J1), b("site-b", J2);
    ASSERT_TRUE(a.Connect(broker.Port()) && b.Connect(broker.Port()));
    std::atomic<int64_t> published{0};
    std::thread burst([&] {
        for (int64_t id = 1; id <= Burst; ++id) {
            while (a.InFlight() > 150 || b.InFlight() > 150)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            a.Record(id, id, 10300000, "a " + std::to_string(id));
            b.Record(id, id, 10300001, "b " + std::to_string(id));
            published = id;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return Count() >= 1000; }, WaitMs)) << central.Output();
    ASSERT_TRUE(central.Stop()) << central.Output();
    const int64_t whileAway = published;
    ASSERT_TRUE(WaitUntil([&] { return published >= whileAway + 500; }, WaitMs));
    ASSERT_TRUE(StartCentral()) << central.Output();
    ASSERT_TRUE(WaitStored(2 * (whileAway + 500))) << Count();
    burst.join();
    ASSERT_TRUE(WaitStored(2 * Burst)) << Count() << "; " << Missing("site-a", J1, Burst) << "; "
                                       << Missing("site-b", J2, Burst) << "\n" << central.Output();
    ASSERT_TRUE(central.Stop()) << central.Output();
    EXPECT_EQ(Stored("site-a", J1), Range(1, Burst));
    EXPECT_EQ(Stored("site-b", J2), Range(1, Burst));
}

INSTANTIATE_TEST_SUITE_P(Backends, CentralProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
