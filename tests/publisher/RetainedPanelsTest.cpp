// Panels' retained states left on the broker by an earlier run of the station
// are cleared by the next one when it has no such panel; a real broker of the
// test's own and a real journal file shared by the runs.
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>

#include "Broker.h"
#include "Polling.h"
#include "journal/Journal.h"
#include "journal/TempFolder.h"
#include "publisher/Publisher.h"
#include "publisher/RetainedPanels.h"

namespace {
constexpr unsigned WaitMs = 30000;
constexpr const char* Prefix = "p2b/stale";
constexpr const char* Present = "panel/10300001";
constexpr const char* Gone = "panel/10310002";

std::string Topic(const std::string& subtopic, const std::string& prefix = Prefix)
{
    return prefix + "/" + subtopic;
}

bool IsConnected(const PublisherStatus& s)
{
    return s.state == PublisherStatus::State::Connected;
}

class RetainedPanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.Start(folder.path));
        ASSERT_EQ(journal.Open(folder / "journal.db", 0).opening, CJournal::Opening::Created);
        ASSERT_TRUE(journal.BeginRun({3, "/dev/ttyS2", "1.0"}, 0));
        ASSERT_TRUE(live.Connect(broker.Port(), "p2b/#", "test-live"));
    }

    bool Start(CPublisher& p, const std::string& prefix = Prefix)
    {
        MqttConfig c;
        c.host = "127.0.0.1";
        c.port = broker.Port();
        c.prefix = prefix;
        c.stationId = "stale";
        c.reconnectMaxS = 1;
        return p.Start(c, folder / "journal.db", {});
    }

    bool WaitStatus(CPublisher& p, const std::function<bool(const PublisherStatus&)>& condition)
    {
        return WaitUntil([&] { return condition(p.Status()); }, WaitMs);
    }

    // The live subscriber has had payload at topic.
    bool WaitLive(const std::string& topic, const std::string& payload)
    {
        return live.WaitFor([&](const std::vector<Message>& messages) {
            for (const Message& m : messages)
                if (m.topic == topic && m.payload == payload)
                    return true;
            return false; }, WaitMs);
    }

    // A first run of the station with both panels, their states on the broker.
    void FirstRun(const std::string& prefix = Prefix)
    {
        CPublisher first;
        first.SetRetained(Present, "{\"run\":1,\"present\":true}");
        first.SetRetained(Gone, "{\"run\":1,\"present\":false}");
        ASSERT_TRUE(Start(first, prefix));
        ASSERT_TRUE(WaitLive(Topic(Gone, prefix), "{\"run\":1,\"present\":false}"));
        ASSERT_TRUE(WaitLive(Topic(Present, prefix), "{\"run\":1,\"present\":true}"));
    }

    // The payloads at topic from the message at `from` on.
    static std::vector<std::string> PayloadsAt(const std::vector<Message>& messages, const std::string& topic,
                                               size_t from)
    {
        std::vector<std::string> payloads;
        for (size_t i = from; i < messages.size(); ++i)
            if (messages[i].topic == topic)
                payloads.push_back(messages[i].payload);
        return payloads;
    }
    std::vector<std::string> LiveAt(const std::string& topic, size_t from)
    {
        return PayloadsAt(live.Messages(), topic, from);
    }

    // What a subscriber that comes now is given of the panels, retained: up to a
    // message of the test's own, which the broker queues after them.
    std::map<std::string, std::string> Retained()
    {
        TestSubscriber late;
        const std::string marker = "p2b/test/marker";
        if (!late.Connect(broker.Port(), "p2b/#", "test-late-" + std::to_string(++lateCount)) ||
            !late.Publish(marker, "end"))
            return {{"", "no subscription"}};
        std::map<std::string, std::string> retained;
        const bool marked = late.WaitFor([&](const std::vector<Message>& messages) {
            retained.clear();
            for (const Message& m : messages) {
                if (m.topic == marker)
                    return true;
                if (m.retained && m.topic.find("/panel/") != std::string::npos)
                    retained[m.topic] = m.payload;
            }
            return false; }, WaitMs);
        return marked ? retained : std::map<std::string, std::string>{{"", "the marker never came"}};
    }

    TempFolder folder;
    TestBroker broker;
    CJournal journal;
    TestSubscriber live;
    int lateCount = 0;
};

// The second run's site has only one of the panels, and it reports before the
// broker answers: the other's state goes, the present one's is never cleared.
TEST_F(RetainedPanelsTest, ANewRunClearsThePanelItHasNotAndKeepsThePresentOne)
{
    FirstRun();
    const size_t before = live.Messages().size();
    CPublisher second;
    second.SetRetained(Present, "{\"run\":2}");
    ASSERT_TRUE(Start(second));
    ASSERT_TRUE(WaitLive(Topic(Gone), ""));
    ASSERT_TRUE(WaitLive(Topic(Present), "{\"run\":2}"));
    EXPECT_EQ(Retained(), (std::map<std::string, std::string>{{Topic(Present), "{\"run\":2}"}}));
    EXPECT_EQ(LiveAt(Topic(Present), before), std::vector<std::string>{"{\"run\":2}"});
    // Once acknowledged it is forgotten: a third run with no panel at all clears only the present one.
    ASSERT_TRUE(WaitUntil([&] {
        CRetainedPanels kept;
        return kept.Open(folder / "journal.db") &&
               kept.Remembered() == std::set<CRetainedPanels::Panel>{{Prefix, 10300001}}; }, WaitMs));
    second.Stop();
    const size_t third = live.Messages().size();
    CPublisher last;
    ASSERT_TRUE(Start(last));
    ASSERT_TRUE(WaitLive(Topic(Present), ""));
    last.SetRetained("status", "done");
    ASSERT_TRUE(WaitLive(Topic("status"), "done"));
    EXPECT_EQ(LiveAt(Topic(Gone), third), std::vector<std::string>{});
    EXPECT_EQ(Retained(), (std::map<std::string, std::string>{}));
}

// The broker is down when the second run starts, and that run ends before it
// comes back: the third clears the panel once the broker is up; a panel that
// reports after the first connection is cleared and then shown again.
TEST_F(RetainedPanelsTest, ABrokerDownAtTheStartGetsTheClearingOnceItIsUp)
{
    FirstRun();
    ASSERT_TRUE(broker.Stop());
    {
        CPublisher unheard;
        ASSERT_TRUE(Start(unheard));
        ASSERT_TRUE(WaitStatus(unheard, [](const PublisherStatus& s) {
            return s.state == PublisherStatus::State::Reconnecting; }));
    }
    CPublisher second;
    ASSERT_TRUE(Start(second));
    ASSERT_TRUE(WaitStatus(second, [](const PublisherStatus& s) {
        return s.state == PublisherStatus::State::Reconnecting; }));
    ASSERT_TRUE(broker.Restart());
    ASSERT_TRUE(WaitLive(Topic(Gone), ""));
    ASSERT_TRUE(WaitLive(Topic(Present), ""));
    second.SetRetained(Present, "{\"run\":2}");
    ASSERT_TRUE(WaitLive(Topic(Present), "{\"run\":2}"));
    EXPECT_EQ(Retained(), (std::map<std::string, std::string>{{Topic(Present), "{\"run\":2}"}}));
}

// The first run cleared the gone panel itself, but the broker hung before it
// acknowledged and was lost with its clearing: the next run clears it again.
TEST_F(RetainedPanelsTest, AClearingNeverAcknowledgedIsSentAgainByTheNextRun)
{
    CPublisher first;
    first.SetRetained(Present, "{\"run\":1,\"present\":true}");
    first.SetRetained(Gone, "{\"run\":1,\"present\":false}");
    ASSERT_TRUE(Start(first));
    ASSERT_TRUE(WaitLive(Topic(Gone), "{\"run\":1,\"present\":false}"));
    ASSERT_TRUE(WaitLive(Topic(Present), "{\"run\":1,\"present\":true}"));
    // An orderly stop keeps both states in the broker's store.
    ASSERT_TRUE(broker.Stop());
    ASSERT_TRUE(WaitStatus(first, [](const PublisherStatus& s) { return s.state == PublisherStatus::State::Reconnecting; }));
    ASSERT_TRUE(broker.Restart());
    ASSERT_TRUE(WaitStatus(first, IsConnected));
    ASSERT_TRUE(broker.Pause());
    first.SetRetained(Gone, {});
    // The record goes after the clearing in the same pass: once it is counted, the clearing was handed over.
    ASSERT_TRUE(journal.Write({1766000000123, 10800, 10300001, 4, 1, 1, "Пожар"}));
    first.NotifyRecords();
    ASSERT_TRUE(WaitStatus(first, [](const PublisherStatus& s) { return IsConnected(s) && s.backlog >= 1; }));
    first.Stop();
    ASSERT_TRUE(broker.Kill());
    ASSERT_TRUE(broker.Restart());
    ASSERT_TRUE(live.WaitSubscribed(3, WaitMs));
    ASSERT_EQ(Retained(), (std::map<std::string, std::string>{{Topic(Present), "{\"run\":1,\"present\":true}"},
                                                              {Topic(Gone), "{\"run\":1,\"present\":false}"}}));
    CPublisher second;
    second.SetRetained(Present, "{\"run\":2}");
    ASSERT_TRUE(Start(second));
    ASSERT_TRUE(WaitLive(Topic(Gone), ""));
    ASSERT_TRUE(WaitLive(Topic(Present), "{\"run\":2}"));
    EXPECT_EQ(Retained(), (std::map<std::string, std::string>{{Topic(Present), "{\"run\":2}"}}));
}

// A panel goes and comes back while the broker is slow: the acknowledgement of
// its clearing comes after its new state went, which the next run still clears.
TEST_F(RetainedPanelsTest, AStateSetAgainBeforeItsClearingIsAcknowledgedIsStillClearedByTheNextRun)
{
    CPublisher first;
    first.SetRetained(Present, "{\"run\":1}");
    ASSERT_TRUE(Start(first));
    ASSERT_TRUE(WaitLive(Topic(Present), "{\"run\":1}"));
    ASSERT_TRUE(broker.Pause());
    // Each record goes after the retained change before it: once counted, the change was handed over.
    first.SetRetained(Present, {});
    ASSERT_TRUE(journal.Write({1766000000123, 10800, 10300001, 4, 1, 1, "Пожар"}));
    first.NotifyRecords();
    ASSERT_TRUE(WaitStatus(first, [](const PublisherStatus& s) { return IsConnected(s) && s.backlog >= 1; }));
    first.SetRetained(Present, "{\"run\":1,\"back\":true}");
    ASSERT_TRUE(journal.Write({1766000000124, 10800, 10300001, 4, 1, 0, "Норма"}));
    first.NotifyRecords();
    ASSERT_TRUE(WaitStatus(first, [](const PublisherStatus& s) { return IsConnected(s) && s.backlog >= 2; }));
    ASSERT_TRUE(broker.Resume());
    ASSERT_TRUE(WaitStatus(first, [](const PublisherStatus& s) { return IsConnected(s) && s.backlog == 0; }));
    first.Stop();
    ASSERT_EQ(Retained(), (std::map<std::string, std::string>{{Topic(Present), "{\"run\":1,\"back\":true}"}}));
    const size_t before = live.Messages().size();
    CPublisher second;
    ASSERT_TRUE(Start(second));
    ASSERT_TRUE(live.WaitFor([&](const std::vector<Message>& m) {
        return PayloadsAt(m, Topic(Present), before) == std::vector<std::string>{""}; }, WaitMs));
    EXPECT_EQ(Retained(), (std::map<std::string, std::string>{}));
}

// The prefix changed between the runs: the states of the old prefix are cleared under it.
TEST_F(RetainedPanelsTest, APanelOfAnotherPrefixIsClearedUnderThatPrefix)
{
    const std::string old = "p2b/stale-old";
    FirstRun(old);
    CPublisher second;
    second.SetRetained(Present, "{\"run\":2}");
    ASSERT_TRUE(Start(second));
    ASSERT_TRUE(WaitLive(Topic(Gone, old), ""));
    ASSERT_TRUE(WaitLive(Topic(Present, old), ""));
    ASSERT_TRUE(WaitLive(Topic(Present), "{\"run\":2}"));
    EXPECT_EQ(Retained(), (std::map<std::string, std::string>{{Topic(Present), "{\"run\":2}"}}));
}

}  // namespace
