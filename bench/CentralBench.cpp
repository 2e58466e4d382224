// The centre's figures, one run each beside its peer: records per second into
// the store from 1,000 simulated stations (a load generator publishing as
// stations do) against mosquitto_sub taking the same stream to /dev/null, on
// SQLite and on PostgreSQL; from a station's publish to the page showing it,
// median and 99th percentile, with 1,000 stations publishing; the page's time
// to show 1,000 stations and 1,000 calls. Run by hand: build/bench/central_bench.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mosquitto.h>
#include <poll.h>
#include <sys/resource.h>
#include <set>
#include <thread>
#include <vector>

#include "Broker.h"
#include "Central.h"
#include "FakeStation.h"
#include "Polling.h"
#include "Postgres.h"
#include "WebDriver.h"
#include "central/CentralStore.h"

namespace {
constexpr int Stations = 1000;
// Each thread turns every 16th station: threads 0 to 7 hold 63 of them, threads 8 to 15 hold 62.
constexpr int Threads = 16;
constexpr int RecordsEach = 100;   // the ingest's burst: 100,000 records
constexpr int Window = 20;         // records in flight per station
constexpr int LatencySeconds = 20;
constexpr int LatencyPeriodMs = 2000;  // a record every 2 s per station: 500 per s in all

using Clock = std::chrono::steady_clock;

// Wall-clock time, since it goes into payloads that other processes read. Durations within this
// program use the steady Clock instead, which a clock adjustment can't move.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sixteen hex digits and the terminating zero fill text exactly: run 2, station 10 gives
// 0200000a5eed1234. The ids differ between runs below 256 and between stations below 16,777,216.
std::string Journal(int run, int station)
{
    char text[17];
    std::snprintf(text, sizeof text, "%02x%06x%08x", run & 0xFF, station & 0xFFFFFF, 0x5eed1234u);
    return text;
}

// Many stations on a few threads, each thread turning the network of its own.
class LoadGenerator {
public:
    // sent and acked count every publish, the status and the panel among them, while next counts
    // records only and is the number the next one will carry. The counters are atomic because the
    // turning thread changes them while the main thread waits in Settled.
    struct Client {
        mosquitto* mosq = nullptr;
        std::string name, journal;
        std::atomic<int> sent{0}, acked{0};
        int64_t next = 1;
        int64_t index = 0;
    };

    // Opens the connections one after another on the caller's thread, then starts the turning
    // threads, which carry the network traffic from there on. It returns true only once both
    // retained messages of every station are acknowledged, so this setup traffic stays out of the
    // times measured afterwards. A failed connection returns false before any thread exists, and
    // the destructor copes with that.
    bool Connect(int port, int run, bool firePanels)
    {
        mosquitto_lib_init();
        for (int i = 0; i < Stations; ++i) {
            Client& c = clients.emplace_back();
            c.index = i;
            c.name = "bench-" + std::to_string(i);
            c.journal = Journal(run, i);
            c.mosq = mosquitto_new(nullptr, true, &c);
            // At QoS 1 the library calls this when the broker's acknowledgement arrives, which is
            // inside mosquitto_loop_read on the thread that turns this client.
            mosquitto_publish_callback_set(c.mosq, [](mosquitto*, void* self, int) { ++static_cast<Client*>(self)->acked; });
            mosquitto_max_inflight_messages_set(c.mosq, Window);
            if (mosquitto_connect(c.mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
                return false;
            const std::string status = "{\"state\":\"online\",\"station\":\"" + c.name +
                                       "\",\"version\":\"1.0\",\"port\":1,\"since_ms\":" + std::to_string(NowMs()) +
                                       ",\"journal\":\"" + c.journal + "\"}";
            Publish(c, "p2b/" + c.name + "/status", status, true);
            const std::string panel = std::string("{\"serial\":10300000,\"mode\":1,\"lines\":0,\"zones\":[{\"zone\":3,\"state\":") +
                                      (firePanels ? "129" : "128") + "}],\"devices\":[],\"level\":\"" +
                                      (firePanels ? "fire" : "normal") + "\"}";
            Publish(c, "p2b/" + c.name + "/panel/10300000", panel, true);
        }
        // Must be set before the threads start, because Turn leaves its loop as soon as it finds
        // this false. The clients must all be in place by then too, since each thread picks its
        // share once.
        running = true;
        for (int t = 0; t < Threads; ++t)
            turners.emplace_back([this, t] { Turn(t); });
        return WaitUntil([&] { return Settled(); }, 120000);
    }

    ~LoadGenerator()
    {
        // The threads have to be joined before any handle is destroyed, because Turn uses the
        // handles until it sees the flag.
        running = false;
        for (std::thread& t : turners)
            t.join();
        for (Client& c : clients) {
            mosquitto_disconnect(c.mosq);
            mosquitto_destroy(c.mosq);
        }
    }

    // Every station's records 1 to count, each station at most Window in flight.
    void Burst(int count)
    {
        // The target is stored before the flag, so a thread that sees bursting also sees the
        // target. Numbering goes on from next and is never reset: a second burst with the same
        // count would send nothing.
        burstTarget = count;
        bursting = true;
    }
    // Every station a record each periodMs, spread over the period, for seconds.
    void Steady(int periodMs, int seconds)
    {
        // These three fields are plain, and setting the atomic flag last is what makes them
        // visible to the threads. The schedule assumes that no record has gone out yet: after a
        // burst of 100, the first one would fall due 100 periods late.
        steadyPeriodMs = periodMs;
        steadyUntil = Clock::now() + std::chrono::seconds(seconds);
        steadyStart = Clock::now();
        steady = true;
    }
    bool Settled() const
    {
        for (const Client& c : clients)
            if (c.acked < c.sent)
                return false;
        return true;
    }
    int64_t Sent() const
    {
        int64_t n = 0;
        for (const Client& c : clients)
            n += c.next - 1;
        return n;
    }

private:
    void Publish(Client& c, const std::string& topic, const std::string& payload, bool retain)
    {
        // Counted before the call, so that Settled can't find everything acknowledged while a
        // message is just being handed over.
        ++c.sent;
        mosquitto_publish(c.mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
    }

    // poll(), not the library's select(): a thousand sockets pass the 1,024 that select() can watch.
    void Turn(int t)
    {
        // Stepping by Threads gives each client to exactly one thread: thread 3 has 3, 19, 35 and
        // so on. That thread alone sends the client's records and turns its network, so next needs
        // no lock here.
        std::vector<Client*> mine;
        for (size_t i = static_cast<size_t>(t); i < clients.size(); i += Threads)
            mine.push_back(&clients[i]);
        std::vector<pollfd> fds(mine.size());
        auto misc = Clock::now();
        while (running) {
            for (size_t k = 0; k < mine.size(); ++k) {
                Client& c = *mine[k];
                // Fills the window up to 20 unacknowledged messages and moves on to the next
                // client. Room appears again when the reads further down bring acknowledgements
                // in.
                if (bursting)
                    while (c.next <= burstTarget && c.sent - c.acked < Window)
                        Record(c);
                if (steady && Clock::now() < steadyUntil) {
                    // Station 250 starts 2000 * 250 / 1000 = 500 ms into the period, and its third
                    // record is due at 500 + 2 * 2000 = 4,500 ms. Over 20 s each station has 10
                    // records due, 10,000 in all. A pass sends at most one per station, so a late
                    // thread catches up over several passes.
                    const auto offset = std::chrono::milliseconds(steadyPeriodMs * c.index / Stations);
                    const auto due = steadyStart + offset + std::chrono::milliseconds(steadyPeriodMs * (c.next - 1));
                    if (Clock::now() >= due)
                        Record(c);
                }
                // POLLOUT is asked for only while the library has something left to write. A
                // socket is nearly always writable, so asking every time would make poll return at
                // once and the thread spin.
                fds[k] = {mosquitto_socket(c.mosq), static_cast<short>(POLLIN | (mosquitto_want_write(c.mosq) ? POLLOUT : 0)), 0};
            }
            // The 1 ms limit brings the loop back to due times, a newly set flag or the end of the
            // run even when no socket stirs.
            poll(fds.data(), fds.size(), 1);
            for (size_t k = 0; k < mine.size(); ++k) {
                if (fds[k].revents & (POLLIN | POLLERR | POLLHUP))
                    mosquitto_loop_read(mine[k]->mosq, 1);
                if (fds[k].revents & POLLOUT)
                    mosquitto_loop_write(mine[k]->mosq, 1);
            }
            // The library does its keepalive work in this call, and the reads and writes above
            // don't replace it. Twice a second is ample for the 30 s keepalive given at
            // connection.
            if (Clock::now() - misc > std::chrono::milliseconds(500)) {
                for (Client* c : mine)
                    mosquitto_loop_misc(c->mosq);
                misc = Clock::now();
            }
        }
    }

    void Record(Client& c)
    {
        Publish(c, "p2b/" + c.name + "/events", RecordPayload(c.journal, c.next, NowMs(), 10300000, "Пожар \"зона\" 3"), false);
        ++c.next;
    }

    std::deque<Client> clients;  // never moved: the library holds their addresses
    std::vector<std::thread> turners;
    std::atomic<bool> running{false}, bursting{false}, steady{false};
    std::atomic<int> burstTarget{0};
    int steadyPeriodMs = 1000;
    Clock::time_point steadyStart, steadyUntil;
};

// Callers declare this before their load generator, so the generator disconnects its clients
// before the broker is destroyed.
struct Run {
    std::string folder;
    TestBroker broker;
    explicit Run(const std::string& name) : folder(name)
    {
        std::filesystem::create_directories(folder + "/broker");
        // 1,000 connections and their queues.
        broker.Start(folder + "/broker", "max_inflight_messages 0\n", true);
    }
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Records per second from the burst's start until the store holds them all.
double IngestIntoCentre(const std::string& root, int run, bool postgres, TestPostgres* pg)
{
    Run r(root + "/ingest" + std::to_string(run));
    const std::string where = postgres ? pg->Database("ingest" + std::to_string(run)) : r.folder + "/central.sqlite";
    TestCentral central;
    if (!central.Start({"--broker-port", std::to_string(r.broker.Port()), postgres ? "--postgres" : "--store", where,
                        "--client-id", "bench-centre"},
                       r.folder + "/central.out"))
        return -1;
    LoadGenerator load;
    if (!load.Connect(r.broker.Port(), run, false))
        return -1;
    // A second opening of the store the centre writes to, used here only to count its records.
    std::unique_ptr<CCentralStore> store = MakeStore(postgres);
    store->Open(where);
    const int64_t total = static_cast<int64_t>(Stations) * RecordsEach;
    const auto start = Clock::now();
    load.Burst(RecordsEach);
    // After 600 s the wait gives up, and the rate is then that of the records stored so far.
    WaitUntil([&] { return store->Count() >= total; }, 600000);
    const double rate = static_cast<double>(store->Count()) / Seconds(Clock::now() - start);
    central.Stop();
    return rate;
}

double IngestIntoMosquittoSub(const std::string& root, int run)
{
    Run r(root + "/sub" + std::to_string(run));
    const int64_t total = static_cast<int64_t>(Stations) * RecordsEach;
    // exec puts mosquitto_sub in the shell's place, so the child waited for is the subscriber
    // itself. With -C it exits after the last of the 100,000 records, and that exit stops the
    // clock.
    Child sub;
    sub.Start({"/bin/sh", "-c",
               "exec mosquitto_sub -h 127.0.0.1 -p " + std::to_string(r.broker.Port()) +
                   " -q 1 -t 'p2b/+/events' -C " + std::to_string(total) + " > /dev/null"},
              {}, r.folder + "/sub.out");
    // Event records aren't retained, so any published before the subscription would be missing
    // from the count that -C waits for.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // subscribed
    LoadGenerator load;
    if (!load.Connect(r.broker.Port(), run, false))
        return -1;
    const auto start = Clock::now();
    load.Burst(RecordsEach);
    sub.WaitForExit(600000);
    return static_cast<double>(total) / Seconds(Clock::now() - start);
}

}  // namespace

int main()
{
    // A write to a connection the other side has closed then returns an error instead of ending
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    // A socket per station, and the broker's and the centre's beside them.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Raised before anything is started, because child processes inherit the limit.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    char pattern[] = "/tmp/p2b_central_bench_XXXXXX";
    const std::string root = mkdtemp(pattern);
    TestPostgres pg;
    if (!pg.Start()) {
        std::fprintf(stderr, "PostgreSQL did not start:\n%s\n", pg.Log().c_str());
        return 1;
    }
    std::printf("%d stations, %d records each (%d in flight per station)\n", Stations, RecordsEach, Window);
    // The run number keeps the folders, databases and journal ids of the runs apart; the page's
    // run takes 4.
    const double sub = IngestIntoMosquittoSub(root, 1);
    const double sqlite = IngestIntoCentre(root, 2, false, nullptr);
    const double postgres = IngestIntoCentre(root, 3, true, &pg);
    std::printf("ingest: mosquitto_sub to /dev/null %.0f records/s; p2b-central on SQLite %.0f/s (%.2f), on PostgreSQL %.0f/s (%.2f)\n",
                sub, sqlite, sqlite / sub, postgres, postgres / sub);
    std::fflush(stdout);

    // Latency and the page: 1,000 stations, each a panel on fire, on PostgreSQL.
    Run r(root + "/page");
    TestCentral central;
    if (!central.Start({"--broker-port", std::to_string(r.broker.Port()), "--postgres", pg.Database("page"),
                        "--client-id", "bench-page"},
                       r.folder + "/central.out"))
        return 1;
    LoadGenerator load;
    if (!load.Connect(r.broker.Port(), 4, true))
        return 1;
    std::filesystem::create_directories(r.folder + "/browser");
    WebDriver browser;
    if (!browser.Start(r.folder + "/browser")) {
        std::fprintf(stderr, "no browser: %s\n", browser.Error().c_str());
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(central.Port()) + "/";
    const auto opened = Clock::now();
    browser.Open(url);
    // Both tables must be full in the same look. The time includes the wait between looks, so it
    // is slightly more than the page itself needed.
    const bool shown = WaitUntil(
        [&] {
            return browser.Script("return document.querySelectorAll('#stations tbody tr').length >= 1000 && "
                                  "document.querySelectorAll('#calls tbody tr').length >= 1000;") == true;
        },
        120000);
    const double pageSeconds = Seconds(Clock::now() - opened);
    std::printf("page: %s 1,000 stations and 1,000 calls in %.2f s from the address typed\n", shown ? "shows" : "did NOT show",
                pageSeconds);
    std::fflush(stdout);

    load.Steady(LatencyPeriodMs, LatencySeconds);
    std::vector<double> latencies;
    // A row stays in the table over many reads, so its key makes it count once.
    std::set<std::string> seen;
    // Two seconds beyond the publishing, for the last records to reach the page.
    const auto until = Clock::now() + std::chrono::seconds(LatencySeconds + 2);
    while (Clock::now() < until) {
        // Each row carries both of its times, so the pause between reads doesn't add to the
        // latency. A row that comes and goes between two reads isn't counted, which is why the
        // report gives the records seen beside those published.
        const nlohmann::json rows = browser.Script(
            "return [...document.querySelectorAll('#events tbody tr')].map(r => [r.dataset.key, +r.dataset.shown - +r.dataset.utc]);");
        if (rows.is_array())
            for (const nlohmann::json& row : rows)
                if (seen.insert(row[0].get<std::string>()).second)
                    latencies.push_back(row[1].get<double>());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::sort(latencies.begin(), latencies.end());
    const int64_t published = load.Sent();
    if (latencies.empty()) {
        std::printf("latency: no record seen on the page\n");
        return 1;
    }
    // The list is sorted and not empty here. With 10,000 latencies the median is at index 5,000
    // and the 99th percentile at 9,900; the index stays below the size for any length.
    std::printf("latency: publish to the page, %zu records seen of %lld published (%.0f/s): median %.0f ms, p99 %.0f ms, most %.0f ms\n",
                latencies.size(), static_cast<long long>(published), published / static_cast<double>(LatencySeconds),
                latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100], latencies.back());
    browser.Quit();
    central.Stop();
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return 0;
}
