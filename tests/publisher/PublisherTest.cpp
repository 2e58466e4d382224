// The publisher against a real broker of the test's own, on real journal files.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

#include "Broker.h"
#include "Consumer.h"
#include "Polling.h"
#include "journal/Journal.h"
#include "journal/JournalFormat.h"
#include "journal/TempFolder.h"
#include "publisher/ForwardStore.h"
#include "publisher/Publisher.h"

namespace {
constexpr unsigned WaitMs = 30000;
constexpr const char* Prefix = "p2b/test";

JournalRecord Record(uint32_t n)
{
    // Time and serial number grow with n, so a record can be told from its neighbours. Record(1)
    // gives 1766000000124, serial 70001 and index 1, the values the first test expects in the
    // payload.
    return {1766000000123 + n, 10800, 70000 + n, 4, n % 7, 1, "Пожар \"зона\" " + std::to_string(n)};
}

std::vector<int64_t> EventIds(const std::vector<Message>& messages)
{
    std::vector<int64_t> ids;
    // The subscriber listens to everything under the prefix, so status messages arrive among the
    // events and are left out here.
    for (const Message& m : messages)
        if (m.topic == std::string(Prefix) + "/events")
            ids.push_back(std::stoll(JsonField(m.payload, "id")));
    return ids;
}

// Every id from first to last, in order, where an id that came before may come again.
::testing::AssertionResult InOrderNoneMissing(const std::vector<int64_t>& ids, int64_t first, int64_t last)
{
    // Walks the ids with the next new one due. From 1 to 4, the ids 1 2 3 2 3 4 pass, since 2 and
    // 3 were seen before; 1 3 fails at 3, where 2 was due. Repeats are allowed because a record
    // whose acknowledgement was lost is sent again.
    std::set<int64_t> seen;
    int64_t next = first;
    for (const int64_t id : ids) {
        if (seen.count(id) != 0)
            continue;
        if (id != next)
            return ::testing::AssertionFailure() << "id " << id << " where " << next << " was due";
        seen.insert(id);
        ++next;
    }
    // The loop alone would accept a list that breaks off early, or an empty one. This also fails
    // when ids run past last, since next then ends higher than last + 1.
    if (next != last + 1)
        return ::testing::AssertionFailure() << "ended before " << next << " of " << last;
    return ::testing::AssertionSuccess();
}

// Counts repeats too, unlike WaitEvents, so a test can wait for records that are sent a second
// time.
size_t EventMessages(const std::vector<Message>& messages)
{
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [](const Message& m) {
        return m.topic == std::string(Prefix) + "/events"; }));
}

class PublisherTest : public ::testing::Test {
protected:
    // The broker comes first because its port is needed to connect, and the subscriber connects
    // before a test starts any publisher, so that it is there for the first message. A fatal
    // failure here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(broker.Start(folder.path));
        ASSERT_EQ(journal.Open(folder / "journal.db", 0).opening, CJournal::Opening::Created);
        ASSERT_TRUE(journal.BeginRun({3, "/dev/ttyS2", "1.0"}, 0));
        ASSERT_TRUE(subscriber.Connect(broker.Port(), std::string(Prefix) + "/#", "test-subscriber"));
    }

    MqttConfig Config() const
    {
        MqttConfig c;
        c.host = "127.0.0.1";
        c.port = broker.Port();
        c.prefix = Prefix;
        c.stationId = "test";
        c.reconnectMaxS = 1;
        return c;
    }

    bool StartPublisher(CPublisher& p)
    {
        // The lock lets the callback come from another thread than the test's. It captures the
        // fixture, so a publisher must not outlive it; the tests keep theirs as locals of the
        // body.
        return p.Start(Config(), folder / "journal.db", [this](const PublisherStatus& s) {
            std::lock_guard<std::mutex> g(statusLock);
            statuses.push_back(s);
        });
    }

    // A null publisher means nobody is told, for records written while none is running. A failed
    // assertion leaves only this function, not the test that called it.
    void Write(uint32_t from, uint32_t count, CPublisher* publisher)
    {
        for (uint32_t n = from; n < from + count; ++n) {
            // The record is in the journal before the notification, so a publisher that looks at
            // once can find it.
            ASSERT_TRUE(journal.Write(Record(n)));
            if (publisher != nullptr)
                publisher->NotifyRecords();
        }
    }

    // Samples the current status until the condition holds or the time runs out. A state that
    // comes and goes between two samples can be missed, so wait for conditions that last.
    bool WaitStatus(CPublisher& p, const std::function<bool(const PublisherStatus&)>& condition)
    {
        return WaitUntil([&] { return condition(p.Status()); }, WaitMs);
    }

    bool WaitEvents(size_t count)
    {
        return subscriber.WaitFor([count](const std::vector<Message>& m) {
            // Ids go through a set so that a record delivered twice does not stand in for one
            // still missing.
            const std::vector<int64_t> ids = EventIds(m);
            return std::set<int64_t>(ids.begin(), ids.end()).size() >= count; }, WaitMs);
    }

    // Members are destroyed in reverse order: the subscriber and the journal go before the broker,
    // and the folder that holds their files goes last.
    TempFolder folder;
    TestBroker broker;
    CJournal journal;
    TestSubscriber subscriber;
    std::mutex statusLock;
    std::vector<PublisherStatus> statuses;
};

bool IsConnected(const PublisherStatus& s)
{
    return s.state == PublisherStatus::State::Connected;
}

TEST_F(PublisherTest, EveryRecordOfTheStationsStartReachesTheBrokerOnceInOrderAsJson)
{
    Write(0, 1, nullptr);  // in a run before: the journal's past, not the broker's
    ASSERT_TRUE(journal.BeginRun({3, "/dev/ttyS2", "1.0"}, 0));
    Write(1, 1, nullptr);  // in the present run, before the publisher reads the journal: the broker's
    CPublisher publisher;
    ASSERT_TRUE(StartPublisher(publisher));
    ASSERT_TRUE(WaitStatus(publisher, IsConnected));
    Write(2, 299, &publisher);
    ASSERT_TRUE(WaitEvents(300));
    const std::vector<Message> messages = subscriber.Messages();
    std::vector<int64_t> expected;
    // In a fresh journal record n gets id n + 1. Id 1 belongs to the earlier run and must not
    // appear; the one record written before the start and the 299 after it make 300 ids, 2 to 301.
    for (int64_t id = 2; id <= 301; ++id)
        expected.push_back(id);
    // Plain equality, stricter than InOrderNoneMissing: the connection is not broken here, so a
    // repeat counts as an error.
    EXPECT_EQ(EventIds(messages), expected);
    EXPECT_EQ(messages.front().payload,
              "{\"journal\":\"" + IdentityText(journal.Identity()) +
                  "\",\"id\":2,\"run\":2,\"time\":\"2025-12-17T22:33:20.124+03:00\",\"utc_ms\":1766000000124,"
              "\"serial\":70001,\"type\":4,\"index\":1,\"value\":1,\"text\":\"Пожар \\\"зона\\\" 1\"}");
    EXPECT_FALSE(messages.front().retained);
    // Waits for the last acknowledgement before stopping, as the stored id is checked afterwards.
    // Without it the stop could come while records are still under way.
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) { return IsConnected(s) && s.backlog == 0; }));
    publisher.Stop();
    CForwardStore store;
    ASSERT_TRUE(store.Open(folder / "journal.db"));
    EXPECT_EQ(store.Acked(Prefix), std::optional<int64_t>(301));
}

TEST_F(PublisherTest, ABrokerOutageInABurstLosesNothingAndIsShownWithItsBacklog)
{
    CPublisher publisher;
    ASSERT_TRUE(StartPublisher(publisher));
    ASSERT_TRUE(WaitStatus(publisher, IsConnected));
    Write(0, 200, &publisher);
    // Stopped right after the burst, when part of the 200 records may still be unacknowledged.
    // These may be sent again later, hence the check that allows repeats.
    ASSERT_TRUE(broker.Stop());
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) {
        return s.state == PublisherStatus::State::Reconnecting && !s.reason.empty(); }));
    Write(200, 150, &publisher);
    // The 150 records written during the outage cannot be acknowledged, so the backlog must reach
    // at least that number, plus whatever was left of the first 200.
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) { return s.backlog >= 150; }));
    ASSERT_TRUE(broker.Restart());
    EXPECT_TRUE(WaitEvents(350));
    EXPECT_TRUE(InOrderNoneMissing(EventIds(subscriber.Messages()), 1, 350)) << broker.Log();
    EXPECT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) { return IsConnected(s) && s.backlog == 0; }));
}

TEST_F(PublisherTest, ARestartedPublisherSendsWhatTheBrokerNeverAcknowledged)
{
    {
        CPublisher first;
        ASSERT_TRUE(StartPublisher(first));
        ASSERT_TRUE(WaitStatus(first, IsConnected));
        Write(0, 10, &first);
        ASSERT_TRUE(WaitStatus(first, [](const PublisherStatus& s) { return s.backlog == 0; }));
        // Handed to a broker that takes no more: never acknowledged, then lost with it.
        ASSERT_TRUE(broker.Pause());
        Write(10, 20, &first);
        first.Stop();
    }
    // Killed, not stopped in order, so that the paused broker gets no chance to save what it was
    // handed.
    ASSERT_TRUE(broker.Kill());
    Write(30, 5, nullptr);  // while the station was down
    ASSERT_TRUE(broker.Restart());
    // The first subscription is the one from SetUp, the second the one after the restart. Without
    // this wait the new publisher could send records before the subscriber is listening again.
    ASSERT_TRUE(subscriber.WaitSubscribed(2, WaitMs));
    CPublisher second;
    ASSERT_TRUE(StartPublisher(second));
    // 10 acknowledged, 20 handed to the paused broker and 5 written with no publisher make ids 1
    // to 35.
    ASSERT_TRUE(WaitEvents(35));
    EXPECT_TRUE(InOrderNoneMissing(EventIds(subscriber.Messages()), 1, 35));
    EXPECT_TRUE(WaitStatus(second, [](const PublisherStatus& s) { return IsConnected(s) && s.backlog == 0; }));
}

TEST_F(PublisherTest, ABrokerThatComesAfterTheStationGetsItsRecords)
{
    ASSERT_TRUE(broker.Stop());
    CPublisher publisher;
    ASSERT_TRUE(StartPublisher(publisher));
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) {
        return s.state == PublisherStatus::State::Reconnecting && !s.reason.empty(); }));
    Write(0, 5, &publisher);
    ASSERT_TRUE(broker.Restart());
    ASSERT_TRUE(WaitEvents(5));
    EXPECT_TRUE(InOrderNoneMissing(EventIds(subscriber.Messages()), 1, 5));
}

TEST_F(PublisherTest, TheStatusIsRetainedOnlineAndOfflineByTheLastWillWhenTheStationDies)
{
    // A process of its own, because the last will is sent by the broker when a connection ends
    // without a disconnect, and only a killed process leaves without any cleaning up.
    Child station;
    const std::string out = folder / "child.out";
    ASSERT_TRUE(station.Start({P2B_PUBLISHER_CHILD, std::to_string(broker.Port()), Prefix, folder / "journal.db"}, {}, out));
    ASSERT_TRUE(WaitUntil([&] { return ReadWhole(out).find("connected") != std::string::npos; }, WaitMs));
    TestSubscriber late;  // comes after the message: the broker kept it
    ASSERT_TRUE(late.Connect(broker.Port(), std::string(Prefix) + "/status", "test-late"));
    ASSERT_TRUE(late.WaitFor([](const std::vector<Message>& m) { return !m.empty(); }, WaitMs));
    EXPECT_TRUE(late.Messages()[0].retained);
    EXPECT_EQ(JsonField(late.Messages()[0].payload, "state"), "online");
    EXPECT_EQ(JsonField(late.Messages()[0].payload, "version"), "1.0");
    EXPECT_EQ(JsonField(late.Messages()[0].payload, "port"), "3");
    station.Signal(SIGKILL);
    ASSERT_TRUE(station.WaitForExit(WaitMs));
    // This subscriber is already connected, so the second message is the will arriving live after
    // the kill.
    ASSERT_TRUE(late.WaitFor([](const std::vector<Message>& m) { return m.size() >= 2; }, WaitMs));
    EXPECT_EQ(late.Messages()[1].payload, "{\"state\":\"offline\",\"station\":\"child\"}");
}

TEST_F(PublisherTest, AnOrderlyStopSaysOffline)
{
    CPublisher publisher;
    publisher.SetRetained("status", "{\"state\":\"online\"}");
    ASSERT_TRUE(StartPublisher(publisher));
    // The online message must have arrived before the stop, so that the offline one is the second
    // in the list.
    ASSERT_TRUE(subscriber.WaitFor([](const std::vector<Message>& m) { return !m.empty(); }, WaitMs));
    publisher.Stop();
    ASSERT_TRUE(subscriber.WaitFor([](const std::vector<Message>& m) { return m.size() >= 2; }, WaitMs));
    EXPECT_EQ(subscriber.Messages()[1].payload, "{\"state\":\"offline\",\"station\":\"test\"}");
    EXPECT_EQ(publisher.Status().state, PublisherStatus::State::Off);
}

// The station is restarted twice while a consumer listens: once with a sound
// journal, after a power cut lost the latest acknowledged id, so that records
// the consumer has go again; once with the journal found damaged, set aside and
// begun again from id 1. The consumer takes every record once, none dropped.
TEST_F(PublisherTest, AConsumerByStationJournalAndIdTakesEveryRecordOnceAcrossADamagedJournal)
{
    // These take ids 1 to 2000 in the run begun by SetUp. The first start begins another run, so
    // they must not be sent; they also make the file long enough for the damage done below.
    Write(0, 2000, nullptr);  // the journal's past, before the first start
    const uint64_t first = journal.Identity();
    auto start = [this](CPublisher& publisher) {
        ASSERT_TRUE(journal.BeginRun({3, "/dev/ttyS2", "1.0"}, 0));
        ASSERT_TRUE(StartPublisher(publisher));
        ASSERT_TRUE(WaitStatus(publisher, IsConnected));
    };
    // Sent, acknowledged, and the acknowledgement stored, which may come a
    // little after it while the journal's writer holds the lock.
    auto allSent = [this](CPublisher& publisher, size_t messages, int64_t lastId) {
        // The number is a running total over the whole test, repeats included, because the
        // subscriber keeps its messages across the restarts.
        ASSERT_TRUE(subscriber.WaitFor([messages](const std::vector<Message>& m) {
            return EventMessages(m) >= messages; }, WaitMs));
        ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) { return IsConnected(s) && s.backlog == 0; }));
        CForwardStore store;
        ASSERT_TRUE(store.Open(folder / "journal.db"));
        ASSERT_TRUE(WaitUntil([&] { return store.Acked(Prefix) == std::optional<int64_t>(lastId); }, WaitMs));
        publisher.Stop();
    };
    {
        CPublisher publisher;
        start(publisher);
        Write(2000, 30, &publisher);
        allSent(publisher, 30, 2030);
    }
    {
        CForwardStore store;
        ASSERT_TRUE(store.Open(folder / "journal.db"));
        ASSERT_EQ(store.Acked(Prefix), std::optional<int64_t>(2030));
        // Sets the mark back by ten, so ids 2021 to 2030 count as unacknowledged and go again at
        // the next start.
        ASSERT_TRUE(store.StoreAcked(Prefix, 2020));  // what a power cut may leave
    }
    journal.Close();
    ASSERT_EQ(journal.Open(folder / "journal.db", 0).opening, CJournal::Opening::Opened);
    {
        CPublisher publisher;
        start(publisher);
        Write(2030, 10, &publisher);
        // 30 from the first start, 10 sent again and 10 new make 50 messages; the last id is 2040.
        allSent(publisher, 30 + 10 + 10, 2040);
    }
    journal.Close();
    std::string bytes;
    {
        std::ifstream in(folder / "journal.db", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Makes sure that the range overwritten next lies inside the file; writing past the end of the
    // string would be undefined.
    ASSERT_GT(bytes.size(), 4096u * 5);
    // Overwrites bytes 12288 to 20479 and leaves the beginning of the file as it was. The cast
    // keeps the low eight bits of i * 7, so the pattern varies from byte to byte.
    for (size_t i = 4096 * 3; i < 4096 * 5; ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::ofstream(folder / "journal.db", std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(journal.Open(folder / "journal.db", 0).opening, CJournal::Opening::SetAside);
    // Ids begin again at 1 in the new journal, so only the identity tells its records from the old
    // ones.
    const uint64_t second = journal.Identity();
    {
        CPublisher publisher;
        ASSERT_TRUE(journal.BeginRun({3, "/dev/ttyS2", "1.0"}, 0));
        Write(3000, 3, nullptr);  // before the publisher reads the new journal
        ASSERT_TRUE(StartPublisher(publisher));
        Write(3003, 20, &publisher);
        // 3 records before the start and 20 after it take ids 1 to 23, which brings the total to
        // 73 messages. The old mark of 2040 must not hold these low ids back.
        allSent(publisher, 30 + 10 + 10 + 23, 23);
    }
    // 40 records of the first journal and 23 of the second: 63 taken out of 73 messages, as the
    // ten sent twice count once.
    std::vector<TakenRecord> expected = JournalRecords(first, 2001, 2040);
    const std::vector<TakenRecord> renewed = JournalRecords(second, 1, 23);
    expected.insert(expected.end(), renewed.begin(), renewed.end());
    EXPECT_EQ(Consume(subscriber.Messages()), expected);
}

}  // namespace
