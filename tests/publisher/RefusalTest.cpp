// A broker whose access list denies the station's topic: over MQTT 5 each
// record comes back refused with its reason, none is marked delivered, the
// refusal turns into a fault once it has lasted, and once the list is fixed
// and the broker reloaded every record reaches a consumer once, in order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Broker.h"
#include "Consumer.h"
#include "Polling.h"
#include "journal/Journal.h"
#include "journal/TempFolder.h"
#include "publisher/ForwardStore.h"
#include "publisher/Publisher.h"

namespace {
constexpr unsigned WaitMs = 30000;
constexpr const char* Prefix = "p2b/refused";
constexpr int FaultS = 2;  // the station's 60 s, shortened for the test

JournalRecord Record(uint32_t n)
{
    return {1766000000123 + n, 10800, 70000 + n, 4, n % 7, 1, "Пожар " + std::to_string(n)};
}

class RefusalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Anonymous clients may read everything and write nothing.
        WriteAcl("topic read #\n");
        // The list is written before the start because the configuration line handed to the broker
        // names it.
        ASSERT_TRUE(broker.Start(folder.path, "acl_file " + (folder / "acl") + "\n"));
        ASSERT_EQ(journal.Open(folder / "journal.db", 0).opening, CJournal::Opening::Created);
        ASSERT_TRUE(journal.BeginRun({3, "/dev/ttyS2", "1.0"}, 0));
        // Reading is allowed, so a record that the broker passed on despite the refusal would show
        // up here.
        ASSERT_TRUE(subscriber.Connect(broker.Port(), std::string(Prefix) + "/#", "refusal-subscriber"));
    }

    // Replaces the whole list. The temporary stream closes at the end of the statement, so the
    // file is complete before a Reload that follows.
    void WriteAcl(const std::string& lines) { std::ofstream(folder / "acl") << lines; }

    void Write(uint32_t from, uint32_t count, CPublisher& publisher)
    {
        for (uint32_t n = from; n < from + count; ++n) {
            ASSERT_TRUE(journal.Write(Record(n)));
            publisher.NotifyRecords();
        }
    }

    bool Start(CPublisher& publisher)
    {
        MqttConfig c;
        c.host = "127.0.0.1";
        c.port = broker.Port();
        c.prefix = Prefix;
        c.stationId = "refused";
        c.reconnectMaxS = 1;
        c.undeliveredFaultS = FaultS;
        // No status callback is given; these tests poll Status instead.
        return publisher.Start(c, folder / "journal.db", {});
    }

    static bool WaitStatus(CPublisher& p, const std::function<bool(const PublisherStatus&)>& condition)
    {
        return WaitUntil([&] { return condition(p.Status()); }, WaitMs);
    }

    TempFolder folder;
    TestBroker broker;
    CJournal journal;
    TestSubscriber subscriber;
};

TEST_F(RefusalTest, ARefusedRecordStaysUndeliveredUntilTheBrokerTakesIt)
{
    CPublisher publisher;
    ASSERT_TRUE(Start(publisher));
    Write(0, 5, publisher);
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) { return s.refusal != 0; })) << broker.Log();
    // Taken once the refusal has been seen by polling, so a little after it began. The time
    // measured below can therefore fall short of the limit, which is why half a second is allowed:
    // 1.5 to 5 seconds pass.
    const auto refusedAt = std::chrono::steady_clock::now();
    // This broker also drops the connection after a refusal: the refusal stands through it.
    PublisherStatus s = publisher.Status();
    // 0x87 is the MQTT 5 reason code for this. An MQTT 3.1.1 acknowledgement of a publish carries
    // no reason, hence the check of mqtt311 that follows.
    EXPECT_EQ(s.refusal, 0x87) << "not authorised";
    EXPECT_FALSE(s.mqtt311);
    // Refused records still count as backlog: all five are there, and eight once three more are
    // written.
    EXPECT_EQ(s.backlog, 5);

    // Undelivered past the limit, and not before it.
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) { return s.undelivered; }));
    const double faultS = std::chrono::duration<double>(std::chrono::steady_clock::now() - refusedAt).count();
    EXPECT_GE(faultS, FaultS - 0.5);
    EXPECT_LE(faultS, FaultS + 3.0);
    Write(5, 3, publisher);
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) { return s.backlog == 8; }));
    EXPECT_TRUE(Consume(subscriber.Messages()).empty()) << "the broker passed on what it refused";
    {
        CForwardStore store;
        ASSERT_TRUE(store.Open(folder / "journal.db"));
        // Either no mark at all or one of 0 will do; an id of 1 or more would mean that a refused
        // record was taken as delivered.
        EXPECT_LE(store.Acked(Prefix).value_or(0), 0) << "nothing is marked delivered";
    }

    WriteAcl("topic readwrite #\n");
    // The new list takes effect through the reload. The publisher is left running, so it has to
    // send the refused records again by itself.
    ASSERT_TRUE(broker.Reload());
    Write(8, 2, publisher);
    // 5 refused at first, 3 written during the fault and 2 after the reload make ids 1 to 10.
    const std::vector<TakenRecord> all = JournalRecords(journal.Identity(), 1, 10);
    // Consume is used for the count so that a record sent more than once does not end the wait
    // early.
    EXPECT_TRUE(subscriber.WaitFor([&](const std::vector<Message>& m) { return Consume(m).size() >= all.size(); }, WaitMs))
        << broker.Log();
    EXPECT_EQ(Consume(subscriber.Messages()), all);
    // Delivery must also take back both the refusal and the fault, not just empty the backlog.
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) {
        return s.refusal == 0 && !s.undelivered && s.backlog == 0; }));
    publisher.Stop();
    CForwardStore store;
    ASSERT_TRUE(store.Open(folder / "journal.db"));
    EXPECT_EQ(store.Acked(Prefix), std::optional<int64_t>(10));
}

// A broker of MQTT 3.1.1 only, as an older one is: a CONNECT of MQTT 5 gets
// the 3.1.1 refusal of its protocol version, any other connection is passed
// on to the real broker behind it.
class OldBroker {
public:
    // Binds to port 0 so that the system picks a free one, then reads it back. If any step fails
    // port stays 0, which the test checks before using it.
    explicit OldBroker(int behind) : behind(behind)
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        socklen_t size = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 8) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
        accepter = std::thread([this] { Accept(); });
    }
    // The order matters. stopping is set before shutdown wakes the accepting thread, so that
    // thread sees it and ends. It is joined before relays is walked, as it is the one that adds to
    // it. The listener is closed last, when no thread can still be using its descriptor.
    ~OldBroker()
    {
        stopping = true;
        shutdown(listener, SHUT_RDWR);
        accepter.join();
        for (std::thread& t : relays)
            t.join();
        close(listener);
    }
    int port = 0;
    // Atomic because the serving threads count and the test's thread reads.
    std::atomic<int> refused{0};

private:
    static sockaddr_in Loopback(int at)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(at));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void Accept()
    {
        for (;;) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // A connection accepted just as the stop began is closed here, since no relay thread
            // will take it over.
            if (client < 0 || stopping) {
                if (client >= 0)
                    close(client);
                return;
            }
            relays.emplace_back([this, client] { Serve(client); });
        }
    }
    // CONNECT: 0x10, a remaining length of one byte here, "\0\4MQTT", then the level.
    void Serve(int client)
    {
        unsigned char head[9] = {};
        size_t got = 0;
        while (got < sizeof head) {
            const ssize_t n = recv(client, head + got, sizeof head - got, MSG_PEEK);
            if (n <= 0)
                break;
            got = static_cast<size_t>(n);
            if (got < sizeof head)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One byte of type, one of length, two of name length and four of name put the protocol
        // level at index 8; 5 there means MQTT 5, 4 means 3.1.1.
        if (got == sizeof head && head[8] == 5) {
            // A CONNACK of MQTT 3.1.1: type 0x20, two bytes to follow, no session present, return
            // code 1 for an unacceptable protocol version.
            const unsigned char refusal[] = {0x20, 0x02, 0x00, 0x01};
            (void)!send(client, refusal, sizeof refusal, MSG_NOSIGNAL);
            ++refused;
            close(client);
            return;
        }
        // The CONNECT was only peeked at and is still unread in the client's socket, so Relay
        // passes it on to the real broker from its first byte.
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(behind);
        if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            Relay(client, server);
        close(server);
        close(client);
    }
    void Relay(int client, int server)
    {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[65536];
        // The 100 ms limit makes the loop look at stopping even when both ends are silent, so the
        // destructor's join does not wait on an idle connection.
        while (!stopping && poll(ends, 2, 100) >= 0) {
            for (int i = 0; i < 2; ++i) {
                if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const ssize_t n = recv(ends[i].fd, buffer, sizeof buffer, 0);
                // The other end is at index 1 - i. An end that has closed gives n of 0 or less,
                // and returning lets Serve close both, so each side learns that the other has
                // gone.
                if (n <= 0 || send(ends[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    const int behind;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread accepter;
    std::vector<std::thread> relays;
};

// Only a broker that refuses MQTT 5 gets 3.1.1, and it says so.
TEST_F(RefusalTest, ABrokerThatRefusesMqtt5GetsMqtt311)
{
    // SetUp leaves a list that denies writing, which would keep the records of this test from
    // arriving.
    WriteAcl("topic readwrite #\n");
    ASSERT_TRUE(broker.Reload());
    CPublisher direct;
    ASSERT_TRUE(Start(direct));
    ASSERT_TRUE(WaitStatus(direct, [](const PublisherStatus& s) { return s.state == PublisherStatus::State::Connected; }));
    EXPECT_FALSE(direct.Status().mqtt311);
    // Stopped before the second publisher starts, as both use the same station id and journal
    // file.
    direct.Stop();

    // Declared before the publisher, so that on leaving the test the publisher goes first and the
    // relay it talks through after it.
    OldBroker old(broker.Port());
    ASSERT_NE(old.port, 0);
    CPublisher publisher;
    MqttConfig c;
    c.host = "127.0.0.1";
    c.port = old.port;
    c.prefix = Prefix;
    c.stationId = "refused";
    c.reconnectMaxS = 1;
    ASSERT_TRUE(publisher.Start(c, folder / "journal.db", {}));
    Write(0, 3, publisher);
    ASSERT_TRUE(WaitStatus(publisher, [](const PublisherStatus& s) {
        return s.state == PublisherStatus::State::Connected && s.mqtt311 && s.backlog == 0; }));
    // A second refusal would mean that the publisher had tried MQTT 5 again after being turned
    // down.
    EXPECT_EQ(old.refused, 1) << "MQTT 5 once, then 3.1.1 only";
    // The subscriber is connected to the real broker directly, so this shows that the records
    // passed through the relay.
    EXPECT_TRUE(subscriber.WaitFor([&](const std::vector<Message>& m) { return Consume(m).size() == 3; }, WaitMs));
    publisher.Stop();
}

}  // namespace
