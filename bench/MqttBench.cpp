// The publisher's figures against a real broker started here: records per
// second drained after an outage to a subscriber, beside a bare libmosquitto
// client sending the same payloads with the same window to a subscriber of
// its own, and the latency from the journal's
// write (just before the log line) to a subscriber, at the line's pace.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mosquitto.h>
#include <mutex>
#include <thread>
#include <vector>

#include "Broker.h"
#include "journal/Journal.h"
#include "journal/TempFolder.h"
#include "publisher/ForwardStore.h"
#include "publisher/PublishJson.h"
#include "publisher/Publisher.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int Backlog = 10000;
constexpr int Paced = 300;
constexpr double LineLimitPerS = 91;  // the station's best on a pseudo-terminal (README)

JournalRecord Record(uint32_t n)
{
    return {1766000000123 + n, 10800, 10300000, 4, n % 256, 1, "Устройство(036) стало сработал " + std::to_string(n)};
}

MqttConfig Config(int port)
{
    MqttConfig c;
    c.host = "127.0.0.1";
    c.port = port;
    c.prefix = "p2b/bench";
    c.stationId = "bench";
    return c;
}

size_t Events(const std::vector<Message>& messages)
{
    size_t n = 0;
    for (const Message& m : messages)
        n += m.topic == "p2b/bench/events";
    return n;
}

// A bare client: the same payloads, QoS 1, the same window, timed as the
// station is: from before it connects until a subscriber holds the last one.
double BarePerS(int port, const std::vector<std::string>& payloads)
{
    TestSubscriber subscriber;
    subscriber.Connect(port, "p2b/bare/events", "bench-bare-subscriber");
    subscriber.WaitSubscribed(1, 10000);
    struct Acks {
        std::mutex lock;
        std::condition_variable done;
        int inFlight = 0;
    } acks;
    mosquitto* m = mosquitto_new("bench-bare", true, &acks);
    mosquitto_publish_callback_set(m, [](mosquitto*, void* a, int) {
        auto* k = static_cast<Acks*>(a);
        std::lock_guard<std::mutex> g(k->lock);
        --k->inFlight;
        k->done.notify_all();
    });
    mosquitto_max_inflight_messages_set(m, CPublisher::Window + 64);
    const auto start = Clock::now();
    mosquitto_connect(m, "127.0.0.1", port, 10);
    mosquitto_loop_start(m);
    for (const std::string& p : payloads) {
        std::unique_lock<std::mutex> g(acks.lock);
        acks.done.wait(g, [&] { return acks.inFlight < CPublisher::Window; });
        ++acks.inFlight;
        g.unlock();
        mosquitto_publish(m, nullptr, "p2b/bare/events", static_cast<int>(p.size()), p.data(), 1, false);
    }
    const size_t all = payloads.size();
    subscriber.WaitFor([all](const std::vector<Message>& got) { return got.size() >= all; }, 600000);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
    return payloads.size() / s;
}
}  // namespace

int main()
{
    TempFolder folder;
    TestBroker broker;
    if (!broker.Start(folder.path))
        return 1;
    CJournal journal;
    journal.Open(folder / "journal.db", 0);
    journal.BeginRun({1, "/dev/ttyS0", "bench"}, 0);
    {
        CForwardStore store;  // nothing acknowledged yet: all of the backlog is due
        store.Open(folder / "journal.db");
        store.StoreAcked("p2b/bench", 0);
    }
    std::vector<std::string> payloads;
    for (int n = 0; n < Backlog; ++n) {
        journal.Write(Record(n));
        JournalEntry e{n + 1, 1, Record(n)};
        payloads.push_back(RecordJson(e, IdentityText(journal.Identity())));
    }
    TestSubscriber subscriber;
    subscriber.Connect(broker.Port(), "p2b/bench/events", "bench-subscriber");
    subscriber.WaitSubscribed(1, 10000);

    CPublisher publisher;
    const auto start = Clock::now();
    publisher.Start(Config(broker.Port()), folder / "journal.db", {});
    subscriber.WaitFor([](const std::vector<Message>& m) { return m.size() >= Backlog; }, 600000);
    const double drain = Backlog / std::chrono::duration<double>(Clock::now() - start).count();
    const double bare = BarePerS(broker.Port(), payloads);
    std::printf("Backlog of %d records drained: %.0f per s; a bare libmosquitto client, same payloads and window: "
                "%.0f per s, each timed until a subscriber holds the last; ratio %.2f\n", Backlog, drain, bare, drain / bare);

    // At the line's pace: each record written, handed over, and timed to the subscriber.
    std::vector<double> latencies;
    const auto period = std::chrono::microseconds(static_cast<int64_t>(1e6 / LineLimitPerS));
    std::vector<Clock::time_point> written;
    const size_t before = Events(subscriber.Messages());
    auto next = Clock::now();
    const auto paceStart = next;
    for (int n = 0; n < Paced; ++n) {
        std::this_thread::sleep_until(next);
        next += period;
        journal.Write(Record(Backlog + n));
        written.push_back(Clock::now());
        publisher.NotifyRecords();
        const size_t due = before + n + 1;
        subscriber.WaitFor([&](const std::vector<Message>& m) { return Events(m) >= due; }, 10000);
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written.back()).count());
    }
    const double paced = Paced / std::chrono::duration<double>(Clock::now() - paceStart).count();
    std::sort(latencies.begin(), latencies.end());
    std::printf("At the line's pace (%.0f per s): %.1f per s reached the subscriber, ratio %.2f; latency from the "
                "journal's write to the subscriber: median %.2f ms, 99th percentile %.2f ms\n",
                LineLimitPerS, paced, paced / LineLimitPerS, latencies[latencies.size() / 2],
                latencies[latencies.size() * 99 / 100]);
    publisher.Stop();
    broker.Stop();
    return 0;
}
