// The real station against the simulator and a real broker of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "Broker.h"
#include "Consumer.h"
#include "Flood.h"
#include "StationFixture.h"
#include "journal/JournalFormat.h"
#include "journal/JournalReader.h"

namespace {
constexpr const char* Prefix = "p2b/e2e";

// What the broker is to hold comes once the station has it; the wait ends as
// soon as it does, and the bound is only for a broker that never delivers.
constexpr int BrokerWaitMs = 60000;

class StationPublishing : public StationAgainstSimulator {
protected:
    void SetUp() override
    {
        broker_folder = folder + "/broker";
        std::filesystem::create_directories(broker_folder);
        ASSERT_TRUE(broker.Start(broker_folder));
        std::ofstream(config + "/Ostel/P2B poller.conf")
            << "[Settings]\nPortNumber=1\nLog=1\n[Mqtt]\nHost=127.0.0.1\nPort=" << broker.Port() << "\nPrefix="
            << Prefix << "\nStationId=e2e\n";
        ASSERT_TRUE(subscriber.Connect(broker.Port(), std::string(Prefix) + "/#", "e2e-subscriber"));
    }

    std::vector<Message> On(const std::string& topic)
    {
        std::vector<Message> found;
        for (const Message& m : subscriber.Messages())
            if (m.topic == std::string(Prefix) + "/" + topic)
                found.push_back(m);
        return found;
    }

    // Every journal row reached the subscriber: the ids from 1 in order, where an id that
    // came before may come again, each with the journal's serial and text.
    void ExpectJournalPublished()
    {
        CJournalReader reader;
        std::vector<JournalEntry> rows;
        ASSERT_TRUE(reader.Open(JournalPath()) && reader.Since({}, 0, 1 << 30, rows));
        ASSERT_FALSE(rows.empty());
        ASSERT_TRUE(WaitUntil([&] { return Distinct() >= rows.size(); }, BrokerWaitMs)) << Distinct() << " of " << rows.size();
        std::set<std::string> seen;
        size_t next = 0;
        for (const Message& m : On("events")) {
            const std::string id = JsonField(m.payload, "id");
            if (!seen.insert(id).second)
                continue;
            ASSERT_LT(next, rows.size());
            ASSERT_EQ(id, std::to_string(rows[next].id)) << "out of order";
            EXPECT_EQ(JsonField(m.payload, "serial"), std::to_string(rows[next].record.serial));
            EXPECT_EQ(JsonField(m.payload, "text"), rows[next].record.text);
            ++next;
        }
        EXPECT_EQ(next, rows.size());
    }

    size_t Distinct()
    {
        std::set<std::string> ids;
        for (const Message& m : On("events"))
            ids.insert(JsonField(m.payload, "id"));
        return ids.size();
    }

    // Every record of the scripted burst and of the site's reports at each
    // contact was acknowledged, and the last of them is in the present log.
    bool AllLogged(size_t scripted, size_t contacts) const
    {
        const std::vector<Recorded> records = Records();
        const size_t due = RecordsToDeliver(records, MakeRecorded(FloodRecord(0)).key, scripted, contacts);
        if (due == 0 || records.size() < due)
            return false;
        const std::vector<LogKey> panel = PanelLog();
        return !panel.empty() && panel.back() == records.back().key;
    }

    bool Logged(const std::string& text) const
    {
        for (const LogKey& line : Log())
            if (line.serial == Root && line.text == text)
                return true;
        return false;
    }

    std::string broker_folder;
    TestBroker broker;
    TestSubscriber subscriber;
};

TEST_F(StationPublishing, EveryLoggedRecordReachesTheBrokerInOrderAndTheLastWillTellsOfTheKilledStation)
{
    Start("1 alarm 10300000 zone 3\n"
          "2 smoke 10300000 device 7 level 35\n"
          "3 event 10300000 0 0 51\n");
    ASSERT_TRUE(WaitWhileMoving([this] { return Acknowledged(Root, "восстановилось основное питание"); }))
        << Diagnosis();
    const std::vector<LogKey> log = Log();
    ASSERT_TRUE(WaitUntil([&] { return On("events").size() >= log.size(); }, BrokerWaitMs)) << broker.Log();
    const std::vector<Message> events = On("events");
    ASSERT_EQ(events.size(), log.size());
    CJournalReader reader;
    uint64_t identity = 0;
    ASSERT_TRUE(reader.Open(JournalPath()) && reader.Identity(identity));
    const std::string journal = IdentityText(identity);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(JsonField(events[i].payload, "journal"), journal);
        EXPECT_EQ(JsonField(events[i].payload, "id"), std::to_string(i + 1));
        EXPECT_EQ(JsonField(events[i].payload, "serial"), std::to_string(log[i].serial));
        EXPECT_EQ(JsonField(events[i].payload, "text"), log[i].text);
    }

    // Each panel's state, retained, with the zone in alarm.
    for (const uint32_t serial : {10300000u, 10300001u, 10310005u})
        EXPECT_TRUE(WaitUntil([&] { return !On("panel/" + std::to_string(serial)).empty(); }, BrokerWaitMs)) << serial;
    // The state after the alarm: its level is the fire alarm of zone 3.
    auto inAlarm = [&] {
        const std::vector<Message> states = On("panel/10300000");
        return !states.empty() && JsonField(states.back().payload, "level") == "fire";
    };
    EXPECT_TRUE(WaitUntil(inAlarm, BrokerWaitMs)) << On("panel/10300000").back().payload.substr(0, 400);
    TestSubscriber late;  // comes after: the broker kept the latest state
    ASSERT_TRUE(late.Connect(broker.Port(), std::string(Prefix) + "/panel/10300000", "e2e-late"));
    ASSERT_TRUE(late.WaitFor([](const std::vector<Message>& m) { return !m.empty(); }, BrokerWaitMs));
    EXPECT_TRUE(late.Messages()[0].retained);
    EXPECT_EQ(late.Messages()[0].payload, On("panel/10300000").back().payload);
    EXPECT_NE(late.Messages()[0].payload.find("{\"zone\":3,"), std::string::npos) << late.Messages()[0].payload;

    const std::vector<Message> online = On("status");
    ASSERT_FALSE(online.empty());
    EXPECT_EQ(JsonField(online.back().payload, "state"), "online");
    EXPECT_EQ(JsonField(online.back().payload, "port"), "1");
    EXPECT_EQ(JsonField(online.back().payload, "journal"), journal);
    station.Signal(SIGKILL);
    ASSERT_TRUE(station.WaitForExit(ExitMs));
    ASSERT_TRUE(WaitUntil([&] { return JsonField(On("status").back().payload, "state") == "offline"; }, BrokerWaitMs));
    simulator.Signal(SIGTERM);
    EXPECT_TRUE(simulator.WaitForExit(ExitMs));
}

// The marker closes the burst; its text is in no report of the default site.
constexpr const char* Marker = "event 10300000 0 0 51\n";
constexpr const char* MarkerText = "восстановилось основное питание";

TEST_F(StationPublishing, ABrokerStoppedForThirtySecondsInABurstLosesNothing)
{
    Start(FloodLines(1, 0, 1000) + std::string("1 ") + Marker);
    ASSERT_TRUE(WaitUntil([&] { return Distinct() >= 100; }, BrokerWaitMs)) << broker.Log();
    ASSERT_TRUE(broker.Stop());
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitWhileMoving([&] { return Logged(MarkerText); })) << Diagnosis();
    std::this_thread::sleep_until(stopped + std::chrono::seconds(30));  // the outage itself, not a wait
    ASSERT_TRUE(broker.Restart());
    ExpectJournalPublished();
    StopBoth();
}

// The journal is read for what must be published once the new station has
// taken its contact's report too: until then it grows behind the backlog.
TEST_F(StationPublishing, AStationRestartedWithABacklogSendsItInOrder)
{
    Start(FloodLines(1, 0, 200) + std::string("1 ") + Marker);
    ASSERT_TRUE(WaitUntil([&] { return Distinct() >= 20; }, BrokerWaitMs)) << broker.Log();
    ASSERT_TRUE(broker.Stop());
    ASSERT_TRUE(WaitWhileMoving([&] { return Logged(MarkerText); })) << Diagnosis();
    station.Signal(SIGTERM);
    ASSERT_TRUE(station.WaitForExit(ExitMs));
    ASSERT_TRUE(broker.Restart());
    StartStation();
    ASSERT_TRUE(WaitWhileMoving([&] { return AllLogged(201, 2); })) << Diagnosis();
    ExpectJournalPublished();
    StopBoth();
}

// The station restarted on a journal found damaged: a new journal, ids from 1
// again under its own identity, the status saying it; a consumer that follows
// the documented rule takes every record of both journals once.
TEST_F(StationPublishing, AStationRestartedOnADamagedJournalHasEveryNewRecordTaken)
{
    Start(FloodLines(1, 0, 200) + std::string("1 ") + Marker);
    ASSERT_TRUE(WaitWhileMoving([&] { return Logged(MarkerText); })) << Diagnosis();
    auto journalRows = [this](uint64_t& identity) {
        CJournalReader reader;
        std::vector<JournalEntry> rows;
        EXPECT_TRUE(reader.Open(JournalPath()) && reader.Identity(identity) && reader.Since({}, 0, 1 << 30, rows));
        return rows.size();
    };
    uint64_t damaged = 0;
    const size_t before = journalRows(damaged);
    ASSERT_TRUE(WaitUntil([&] { return Distinct() >= before; }, BrokerWaitMs)) << Distinct() << " of " << before;
    StopBoth();
    ASSERT_FALSE(std::filesystem::exists(JournalPath() + "-wal")) << "the station ended with its journal open";
    ASSERT_EQ(journalRows(damaged), before) << "a record came after the scenario's last";

    std::string bytes;
    {
        std::ifstream in(JournalPath(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 4096u * 2);
    for (size_t i = 4096; i < bytes.size(); ++i)  // every page after the first, as a failing disk leaves them
        bytes[i] = static_cast<char>(i * 7);
    std::ofstream(JournalPath(), std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::remove(LogPath());  // the log begins again with the run: no marker of the first
    Start(FloodLines(1, 200, 100) + std::string("1 ") + Marker);
    ASSERT_TRUE(WaitWhileMoving([&] { return Logged(MarkerText); })) << Diagnosis();

    uint64_t renewed = 0;
    const size_t after = journalRows(renewed);
    ASSERT_NE(renewed, damaged) << "the damaged journal was to be set aside";
    ASSERT_GE(after, 101u);
    std::vector<TakenRecord> expected = JournalRecords(damaged, 1, static_cast<int64_t>(before));
    const std::vector<TakenRecord> fresh = JournalRecords(renewed, 1, static_cast<int64_t>(after));
    expected.insert(expected.end(), fresh.begin(), fresh.end());
    ASSERT_TRUE(WaitUntil([&] { return Consume(subscriber.Messages()).size() >= expected.size(); }, BrokerWaitMs))
        << Consume(subscriber.Messages()).size() << " of " << expected.size() << " taken";
    std::vector<TakenRecord> taken = Consume(subscriber.Messages());
    taken.resize(expected.size());
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(JsonField(On("status").back().payload, "journal"), IdentityText(renewed));
    StopBoth();
}

// A slave removed while the station was down: the next start clears its
// retained state, and the root's is that of the present start.
TEST_F(StationPublishing, APanelGoneWhileTheStationWasDownHasNoRetainedStateAfterTheRestart)
{
    Start("");
    for (const uint32_t serial : {10300000u, 10300001u, 10310005u})
        ASSERT_TRUE(WaitUntil([&] { return !On("panel/" + std::to_string(serial)).empty(); }, BrokerWaitMs)) << serial;
    StopBoth();
    const size_t before = subscriber.Messages().size();
    std::ofstream(folder + "/site.txt") << "panel 10300000\nzone 1-3\n";
    Start("", {"--site", folder + "/site.txt"});
    auto since = [&](const std::string& topic) {
        std::vector<std::string> payloads;
        const std::vector<Message> messages = subscriber.Messages();
        for (size_t i = before; i < messages.size(); ++i)
            if (messages[i].topic == std::string(Prefix) + "/" + topic)
                payloads.push_back(messages[i].payload);
        return payloads;
    };
    for (const char* gone : {"panel/10300001", "panel/10310005"})
        ASSERT_TRUE(WaitUntil([&] { return since(gone) == std::vector<std::string>{""}; }, BrokerWaitMs)) << gone;
    // The root's state of this start: its three zones.
    auto rootNow = [&] {
        const std::vector<std::string> states = since("panel/10300000");
        return !states.empty() && states.back().find("{\"zone\":3,") != std::string::npos &&
               states.back().find("{\"zone\":4,") == std::string::npos;
    };
    ASSERT_TRUE(WaitUntil(rootNow, BrokerWaitMs)) << since("panel/10300000").size();
    TestSubscriber late;
    const std::string marker = std::string(Prefix) + "/test/marker";
    ASSERT_TRUE(late.Connect(broker.Port(), std::string(Prefix) + "/#", "e2e-late") && late.Publish(marker, "end"));
    ASSERT_TRUE(late.WaitFor([&](const std::vector<Message>& m) {
        return std::any_of(m.begin(), m.end(), [&](const Message& one) { return one.topic == marker; }); }, BrokerWaitMs));
    std::map<std::string, std::string> retained;
    for (const Message& m : late.Messages()) {
        if (m.topic == marker)
            break;
        if (m.retained && m.topic.find("/panel/") != std::string::npos)
            retained[m.topic] = m.payload;
    }
    EXPECT_EQ(retained, (std::map<std::string, std::string>{
                            {std::string(Prefix) + "/panel/10300000", since("panel/10300000").back()}}));
    StopBoth();
}

}  // namespace
