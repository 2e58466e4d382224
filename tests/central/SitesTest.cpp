// The centre's picture of the stations: calls from the panels' states, their
// order, a lost link, a station gone; read as the page reads it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "central/Sites.h"

using nlohmann::json;

namespace {

// Builds the state of one panel as a station would report it, with lines fixed at 0. The defaults
// mean a panel whose link is up; only the link loss test passes other values.
PanelState Panel(uint32_t serial, std::vector<PanelZone> zones, std::vector<PanelDevice> devices, std::string level,
                 bool linkLost = false, int32_t mode = 1)
{
    PanelState p;
    p.serial = serial;
    p.mode = mode;
    p.lines = 0;
    p.zones = std::move(zones);
    p.devices = std::move(devices);
    p.level = std::move(level);
    p.linkLost = linkLost;
    return p;
}

// Bits of a zone's state, joined with |: a zone in use and in alarm is 0x80 | 0x01 = 0x81, or 129.
constexpr int32_t InUse = 0x80;
constexpr int32_t Alarm = 0x01;
constexpr int32_t Fault = 0x02;
constexpr int32_t Attention = 0x04;

// Flattens a call into one line, such as "a 10300001 zone 3 fire acked", so that a whole list is
// compared in one step and a failure prints readably. A call that is not current ends in " stale".
std::string Row(const json& call)
{
    return call["station"].get<std::string>() + " " + std::to_string(call["serial"].get<uint32_t>()) + " " +
           call["element"].get<std::string>() + " " + std::to_string(call["number"].get<uint32_t>()) + " " +
           call["level"].get<std::string>() + (call["acknowledged"].get<bool>() ? " acked" : "") +
           (call["current"].get<bool>() ? "" : " stale");
}

// Goes through StateJson(0, 0) and keeps the order of its calls, so comparing the result checks
// the sorting as well as the content.
std::vector<std::string> Calls(const CSites& sites)
{
    const json state = json::parse(sites.StateJson(0, 0));
    std::vector<std::string> rows;
    for (const json& c : state["calls"])
        rows.push_back(Row(c));
    return rows;
}

// Takes the place of the store and accepts every acknowledgement. A test of a refusal passes its
// own function instead.
const auto Stored = [](const CentralAck&) { return true; };

TEST(Sites, CallsAreSortedByRankThenUnacknowledgedFirstThenOldestFirst)
{
    CSites sites;
    const StationStatus online{true, 1000, "5663a9b63639fb04", "1.0", 1};
    sites.Status("b", online, 1000);
    sites.Status("a", online, 1000);
    // In order of arrival: a fault, an attention, a fire, a second fire, a second fault.
    sites.Panel("b", 10300000, nullptr, 1000);
    PanelState b = Panel(10300000, {{1, InUse | Fault}}, {}, "fault");
    sites.Panel("b", 10300000, &b, 1000);
    PanelState a = Panel(10300001, {{2, InUse | Attention}}, {}, "attention");
    sites.Panel("a", 10300001, &a, 2000);
    a = Panel(10300001, {{2, InUse | Attention}, {3, InUse | Alarm}}, {}, "fire");
    sites.Panel("a", 10300001, &a, 3000);
    // A report carries the whole panel, so zone 1 is repeated beside the new zone 4 and device 7.
    // Zone 1 has been in fault since 1000 and the device only since 4000, which puts the zone
    // first among the faults.
    b = Panel(10300000, {{1, InUse | Fault}, {4, InUse | Alarm}}, {{7, 1, 3}}, "fire");
    sites.Panel("b", 10300000, &b, 4000);
    // By age alone this fire of 3000 would stand before the one of 4000; once acknowledged it must
    // drop below it, yet stay above the attention.
    ASSERT_TRUE(sites.Acknowledge("a", "zone", 10300001, 3, "Иванов", 5000, Stored));
    EXPECT_EQ(Calls(sites), (std::vector<std::string>{
                                "b 10300000 zone 4 fire",           // unacknowledged before the older acknowledged
                                "a 10300001 zone 3 fire acked",
                                "a 10300001 zone 2 attention",
                                "b 10300000 zone 1 fault",          // older first
                                "b 10300000 device 7 fault",
                            }));
    const json state = json::parse(sites.StateJson(0, 0));
    // An acknowledged call still counts: one of the two fires is acknowledged.
    EXPECT_EQ(state["counts"], (json{{"fire", 2}, {"attention", 1}, {"fault", 2}}));
}

TEST(Sites, ALinkLostPanelKeepsItsLastKnownCallsAndLevelMarkedNotCurrent)
{
    CSites sites;
    sites.Status("a", {true, 1000, "", "1.0", 1}, 1000);
    PanelState p = Panel(10300000, {{3, InUse | Alarm}}, {}, "fire");
    sites.Panel("a", 10300000, &p, 1000);
    // The station says the link is down: no zones known now, the level kept.
    p = Panel(10300000, {}, {}, "fire", true, 4);
    sites.Panel("a", 10300000, &p, 2000);
    std::vector<std::string> calls = Calls(sites);
    // Stops the test here when the list is short, as the lines below index into it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "a 10300000 zone 3 fire stale");
    EXPECT_EQ(calls[1], "a 10300000 mode 0 fault");  // the link loss itself, known now
    const json state = json::parse(sites.StateJson(0, 0));
    EXPECT_EQ(state["stations"][0]["level"], "fire");
    EXPECT_EQ(state["stations"][0]["panels"][0]["link_lost"], true);
}

// Follows one station call through its life: absent while the station is online, raised when it
// goes, still listed as cleared when it returns, and gone once acknowledged.
TEST(Sites, AStationGoneIsAFaultCallUntilItComesBackAndIsAcknowledged)
{
    CSites sites;
    sites.Status("a", {true, 1000, "", "1.0", 1}, 1000);
    EXPECT_TRUE(Calls(sites).empty());
    // An empty status means the station is not online. Its time, 2000, must come back as since_ms.
    sites.Status("a", {}, 2000);
    EXPECT_EQ(Calls(sites), (std::vector<std::string>{"a 0 station 0 fault"}));
    json state = json::parse(sites.StateJson(0, 0));
    EXPECT_EQ(state["stations"][0]["presence"], "offline");
    EXPECT_EQ(state["stations"][0]["since_ms"], 2000);
    sites.Status("a", {true, 3000, "", "1.0", 1}, 3000);
    state = json::parse(sites.StateJson(0, 0));
    ASSERT_EQ(state["calls"].size(), 1u);
    EXPECT_EQ(state["calls"][0]["cleared"], true);  // back, and not yet seen by the operator
    // A station's own call has serial 0 and number 0. It is cleared already, so the
    // acknowledgement removes it from the list at once.
    ASSERT_TRUE(sites.Acknowledge("a", "station", 0, 0, "Иванов", 4000, Stored));
    EXPECT_TRUE(Calls(sites).empty());
}

// The function passed to Acknowledge has the last word: when it returns false, Acknowledge must
// fail too and the call must stay listed without "acked".
TEST(Sites, AnAcknowledgementTheStoreRefusedLeavesTheCallUnacknowledged)
{
    CSites sites;
    sites.Status("a", {}, 1000);
    EXPECT_FALSE(sites.Acknowledge("a", "station", 0, 0, "x", 2000, [](const CentralAck&) { return false; }));
    EXPECT_EQ(Calls(sites), (std::vector<std::string>{"a 0 station 0 fault"}));
    CentralAck taken;
    EXPECT_FALSE(sites.Acknowledge("a", "zone", 0, 0, "x", 2000, Stored));    // no zone at the station's own place
    EXPECT_FALSE(sites.Acknowledge("b", "station", 0, 0, "x", 2000, Stored)); // no such station
    // Catches what Acknowledge hands to the store. The caller gives no level and no text, so
    // "fault" and the wording must come from the call itself.
    ASSERT_TRUE(sites.Acknowledge("a", "station", 0, 0, "Иванов", 2000, [&](const CentralAck& a) {
        taken = a;
        return true;
    }));
    EXPECT_EQ(taken, (CentralAck{2000, "a", 0, "station", 0, "fault", "станция не на связи", "Иванов"}));
}

// The revision and seq are taken once both stations are known, and only station b changes
// afterwards, so the delta must leave station a out.
TEST(Sites, OnlyWhatChangedSinceARevisionIsSent)
{
    CSites sites;
    sites.Status("a", {true, 1000, "", "1.0", 1}, 1000);
    sites.Status("b", {true, 1000, "", "1.0", 1}, 1000);
    uint64_t revision = 0, seq = 0;
    // The JSON is dropped; the call is made for the two marks written through the pointers, which
    // say how far a reader has got.
    sites.StateJson(0, 0, &revision, &seq);
    PanelState p = Panel(10300000, {{3, InUse | Alarm}}, {}, "fire");
    sites.Panel("b", 10300000, &p, 2000);
    sites.Stored({{"b", "5663a9b63639fb04", 1, 1, "t", 2000, 10300000, 4, 3, 1, "Пожар", 2001}});
    const json delta = json::parse(sites.StateJson(revision, seq));
    ASSERT_EQ(delta["stations"].size(), 1u);
    EXPECT_EQ(delta["stations"][0]["id"], "b");
    EXPECT_EQ(delta["calls"].size(), 1u);
    ASSERT_EQ(delta["records"].size(), 1u);
    EXPECT_EQ(delta["records"][0]["text"], "Пожар");
    // Nothing about the broker changed after the marks were taken, so the delta must not carry
    // that part.
    EXPECT_FALSE(delta.contains("broker"));
}

}  // namespace
