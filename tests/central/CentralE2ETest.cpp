// Two real sites (simulator and station program each) publishing to a real
// broker, p2b-central on SQLite and on PostgreSQL, and its page in a real
// browser. The slow ones of the centre's suite: 10 to 30 s each.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "Broker.h"
#include "Central.h"
#include "Flood.h"
#include "Polling.h"
#include "Postgres.h"
#include "Site.h"
#include "WebDriver.h"
#include "central/CentralStore.h"

using nlohmann::json;

namespace {
constexpr unsigned WaitMs = 60000;  // only for what never comes

class CentralAgainstStations : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/p2b_centre_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        for (const char* part : {"/broker", "/a", "/b", "/browser"})
            std::filesystem::create_directories(folder + part);
        ASSERT_TRUE(broker.Start(folder + "/broker"));
        a = std::make_unique<TestSite>(folder + "/a", "site-a", 3);
        b = std::make_unique<TestSite>(folder + "/b", "site-b", 4);
    }
    void TearDown() override
    {
        browser.Quit();
        a->Stop();
        b->Stop();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    bool StartCentral(const std::vector<std::string>& store)
    {
        std::vector<std::string> args = {"--broker-port", std::to_string(broker.Port()), "--client-id", "e2e-centre"};
        args.insert(args.end(), store.begin(), store.end());
        return central.Start(args, folder + "/central" + std::to_string(++runs) + ".out");
    }
    // Until the page's script condition holds.
    bool PageShows(const std::string& condition)
    {
        return WaitUntil([&] { return browser.Script("return " + condition + ";") == true; }, WaitMs);
    }
    std::string PageText() { return browser.Script("return document.body.innerText;").dump(); }

    std::string folder;
    TestBroker broker;
    std::unique_ptr<TestSite> a, b;
    TestCentral central;
    WebDriver browser;
    int runs = 0;
};

constexpr const char* FireCall =
    "document.querySelector('tr.call[data-station=\"site-a\"][data-element=\"zone\"][data-number=\"3\"]')";

TEST_F(CentralAgainstStations, AFireAtOneSiteShowsIsAcknowledgedAtTheCentreAloneAndOutlivesTheLinkAndAKilledStationIsOffline)
{
    ASSERT_TRUE(StartCentral({"--store", folder + "/central.sqlite"})) << central.Output();
    // The fire, then the root in configuration mode: silent, and the fire is still the last known.
    // Far apart, so that a loaded machine's slow start does not bring both to the centre at once.
    ASSERT_EQ(a->Start("2 alarm 10300000 zone 3\n14 config 10300000\n", broker.Port()), "");
    ASSERT_EQ(b->Start("", broker.Port()), "");
    ASSERT_TRUE(browser.Start(folder + "/browser")) << browser.Error();
    ASSERT_TRUE(browser.Open("http://127.0.0.1:" + std::to_string(central.Port()) + "/")) << browser.Error();

    const std::string rowA = "document.querySelector('#stations tr[data-station=\"site-a\"]')";
    const std::string rowB = "document.querySelector('#stations tr[data-station=\"site-b\"]')";
    ASSERT_TRUE(PageShows(rowA + "?.dataset.level === 'fire' && " + rowB + "?.dataset.presence === 'online'"))
        << PageText();
    ASSERT_TRUE(PageShows(std::string(FireCall) + "?.dataset.level === 'fire'")) << PageText();
    // Worst first: the site on fire above the quiet one, and the fire first among the calls.
    EXPECT_EQ(browser.Script("return document.querySelector('#stations tbody tr').dataset.station;"), "site-a");
    EXPECT_EQ(browser.Script("return document.querySelector('#calls tbody tr').dataset.level;"), "fire");

    ASSERT_TRUE(browser.Type("#operator", "Петров"));
    ASSERT_TRUE(browser.Click("tr.call[data-station=\"site-a\"][data-element=\"zone\"][data-number=\"3\"] button.ack"))
        << browser.Error();
    ASSERT_TRUE(PageShows(std::string(FireCall) + "?.dataset.acked === 'true'")) << PageText();
    std::string acks;
    ASSERT_EQ(central.Get("/api/acks", acks), 200);
    const json list = json::parse(acks);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["user"], "Петров");
    EXPECT_EQ(list[0]["station"], "site-a");
    // The station was told nothing: its journal holds no acknowledgement.
    std::string identity;
    std::vector<JournalEntry> rows;
    size_t stationAcks = 1;
    ASSERT_TRUE(a->Journal(identity, rows, stationAcks));
    EXPECT_EQ(stationAcks, 0u);

    ASSERT_TRUE(PageShows(rowA + "?.querySelector('.chip[data-serial=\"10300000\"]')?.dataset.link === 'down'"))
        << PageText();
    EXPECT_EQ(browser.Script("return " + rowA + ".dataset.level;"), "fire");
    EXPECT_EQ(browser.Script("return " + std::string(FireCall) + ".classList.contains('stale');"), true) << PageText();

    b->Kill();
    ASSERT_TRUE(PageShows(rowB + "?.dataset.presence === 'offline'")) << PageText();
    ASSERT_TRUE(PageShows("document.querySelector('tr.call[data-station=\"site-b\"][data-element=\"station\"]')"
                          "?.dataset.level === 'fault'"))
        << PageText();
    ASSERT_TRUE(central.Stop()) << central.Output();
}

// The records of a burst from both sites, judged by station, journal and id
// against each station's own journal.
TEST_F(CentralAgainstStations, TheCentreAndTheBrokerRestartedInABurstLoseAndDoubleNoRecordOnPostgreSQL)
{
    TestPostgres postgres;
    ASSERT_TRUE(postgres.Start()) << postgres.Log();
    const std::string connection = postgres.Database("central");
    ASSERT_TRUE(StartCentral({"--postgres", connection})) << central.Output();
    const std::string marker = "1 event 10300000 0 0 51\n";
    ASSERT_EQ(a->Start(FloodLines(1, 0, 800) + marker, broker.Port()), "");
    ASSERT_EQ(b->Start(FloodLines(1, 800, 800) + marker, broker.Port()), "");
    std::unique_ptr<CCentralStore> store = MakeStore(true);
    ASSERT_TRUE(store->Open(connection)) << store->Error();
    ASSERT_TRUE(WaitUntil([&] { return store->Count() >= 200; }, WaitMs)) << central.Output();
    ASSERT_TRUE(central.Stop()) << central.Output();
    const int64_t before = store->Count();
    ASSERT_TRUE(StartCentral({"--postgres", connection})) << central.Output();
    ASSERT_TRUE(WaitUntil([&] { return store->Count() >= before + 300; }, WaitMs)) << central.Output();
    ASSERT_TRUE(broker.Stop());
    ASSERT_TRUE(broker.Restart());

    // Done when each journal ends with its marker and the store holds as many rows as both journals.
    auto journals = [&](std::vector<std::pair<std::string, std::vector<JournalEntry>>>& out) {
        out.clear();
        for (TestSite* site : {a.get(), b.get()}) {
            std::string identity;
            std::vector<JournalEntry> rows;
            size_t acks = 0;
            if (!site->Journal(identity, rows, acks) || rows.empty() || rows.back().record.text != "восстановилось основное питание")
                return false;
            out.emplace_back(identity, rows);
        }
        return true;
    };
    std::vector<std::pair<std::string, std::vector<JournalEntry>>> both;
    ASSERT_TRUE(WaitUntil([&] { return journals(both); }, 4 * WaitMs));
    const int64_t expected = static_cast<int64_t>(both[0].second.size() + both[1].second.size());
    ASSERT_TRUE(WaitUntil([&] { return store->Count() >= expected; }, 4 * WaitMs))
        << store->Count() << " of " << expected << central.Output();
    EXPECT_EQ(store->Count(), expected);
    const char* names[] = {"site-a", "site-b"};
    for (size_t s = 0; s < 2; ++s) {
        std::vector<CentralRecord> stored;
        ASSERT_TRUE(store->Records(names[s], both[s].first, stored)) << store->Error();
        const std::vector<JournalEntry>& rows = both[s].second;
        ASSERT_EQ(stored.size(), rows.size()) << names[s];
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(stored[i].id, rows[i].id) << names[s] << " row " << i;
            ASSERT_EQ(stored[i].text, rows[i].record.text) << names[s] << " id " << rows[i].id;
            ASSERT_EQ(stored[i].serial, rows[i].record.serial) << names[s] << " id " << rows[i].id;
        }
    }
    ASSERT_TRUE(central.Stop()) << central.Output();
}

}  // namespace
