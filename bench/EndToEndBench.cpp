// e2e_bench: events per second from the simulator's queue to the station's
// log, with the real station program (offscreen) and the real simulator on a
// pseudo-terminal, against the protocol's own limit.
//
// The simulator queues a burst of records (tests/e2e/Flood.h) in one go a few
// seconds after the station's first contact, when the site's report is over;
// this program follows log.txt as it grows and takes the time each line is
// first seen whole. The rate is the burst's lines over the time from its first
// line to its last. The station posts each row to its event list right after
// the line is written, so the list gets the same rows at the same pace (its
// drawing is in the CPU figure below).
//
// The limit: a pass fetches at most ten events, and each exchange costs at
// least the 10 ms pause before every write plus the frames' line time (none
// on a pseudo-terminal; with the simulator at --baud 9600 14 x 10 bits for a
// 3-byte FetchEvent and its 11-byte answer, 6 x 10 bits for a status request
// and its short answer), plus the simulator's --delay-ms if one is given. Two
// figures each: ten fetches alone, and the whole pass with its status request.
// A late answer is waited for as long as the allowance the station has learnt
// from the line: its lateness (the delay, the request's line time and the
// first byte's) and 50 ms. While every answer comes within it, the allowance
// costs nothing and the line's limit is the one above; it is printed beside.
//
// The station's CPU time (user and system, all threads, from /proc as pidstat
// reads it) over the burst, per event, against the same station at rest for
// a few seconds after the burst, scaled to the burst's length: the floor that
// polling alone costs. Beside it the window's thread, the poll thread (by its
// name; in a build whose threads have none, the busiest unnamed one), the
// journal's upkeep thread, and all the others together (those that ended, the
// log's foldings, among them), and the poll thread at rest.
//
// A burst runs three times, each on the line the options set: with the
// station's journal unable to open (a file in its folder's place), with it as
// it is by default, and with Durable=1, and gives the rates side by side.
//
// --latency N: instead of a burst, N single records a few tenths of a second
// apart, each timed from the simulator's console line that says it was queued
// to its line in log.txt; the median and the mean against the floor's mean:
// half an idle pass (10 ms and the status frames) waiting for the next status
// request to be heard, its 3-byte answer, then one fetch (10 ms and 14 bytes).
// It runs once, with the journal as the station has it by default.
//
// --mqtt: the station publishes to a Mosquitto of the run's own, and a
// subscriber of this program's takes each record's time on arrival. A burst
// runs with the journal: the rate from its first record to its last at the
// subscriber, against the line's limit and against the same burst's rate into
// log.txt; beside it, the same burst with no broker set. With --latency N,
// each record from its line in log.txt to the subscriber, matched by its
// serial and text.
//
// The files are watched with inotify, so a line is timed as it lands.
//
// --drop-every K, --corrupt-every K: the simulator loses every K-th answer or
// spoils it; the limits printed then take no account of them, so such a run is
// read beside another build's run with the same options.
//
// --station PATH: that station program in place of this build's, for another
// build's figures beside this one's.
//
//   e2e_bench [--events N] [--delay-ms D] [--jitter-ms J] [--baud B] [--latency N] [--mqtt]
//             [--drop-every K] [--corrupt-every K] [--station PATH]
//             (N 2000, D 0, no jitter, no pacing, no broker, no faults by default)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Broker.h"
#include "Child.h"
#include "Holders.h"
#include "Flood.h"
#include "LogMatch.h"
#include "Polling.h"
#include "journal/JournalFormat.h"
#include "journal/JournalReader.h"
#include "journal/JournalUpkeep.h"
#include "protocol/P2bPoller.h"
#include "tree/Cp866.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double WritePauseMs = 10.0;
constexpr double EventsPerPass = 10;
constexpr double FetchBytes = 3 + 11;
constexpr double StatusBytes = 3 + 3;
constexpr double BurstAt = 6;  // seconds after the first contact: the site's report and the settling are over
const char* const Marker = "восстановилось основное питание";

constexpr double RestSeconds = 5;
constexpr const char* MqttPrefix = "p2b/bench";
constexpr double MqttLatencyGoalMs = 20;
constexpr unsigned BrokerWaitMs = 30000;  // only for a broker that never delivers

// User and system time of the whole process so far, in ms; negative when unreadable.
// All the process's threads; with thread, that one alone (the process's own id: its main thread, the window's).
double CpuMs(pid_t pid, pid_t thread = 0) {
    std::ifstream file("/proc/" + std::to_string(pid) +
                       (thread != 0 ? "/task/" + std::to_string(thread) : std::string()) + "/stat");
    std::string text;
    std::getline(file, text);  // one line; a thread gone meanwhile leaves it empty
    const size_t end = text.rfind(')');  // the name may hold blanks
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) fields >> field;  // state to cmajflt
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Each thread's CPU ms of the process, by its id.
std::map<pid_t, double> ThreadsCpuMs(pid_t pid) {
    std::map<pid_t, double> threads;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const pid_t id = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
        const double ms = CpuMs(pid, id);
        if (id > 0 && ms >= 0) threads[id] = ms;
    }
    return threads;
}

std::string ThreadName(pid_t pid, pid_t thread) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// The thread of that name among those seen last; 0 when none is.
pid_t NamedThread(pid_t pid, const std::map<pid_t, double>& threads, const std::string& name) {
    for (const auto& entry : threads)
        if (ThreadName(pid, entry.first) == name) return entry.first;
    return 0;
}

// The poll thread, which does the station's work on the line: named so, or,
// in a build that names none of its own, the thread other than the window's
// with the window's name that took the most CPU from one look to the other.
pid_t PollThread(pid_t pid, const std::map<pid_t, double>& from, const std::map<pid_t, double>& to) {
    if (const pid_t named = NamedThread(pid, to, CP2bPoller::ThreadName)) return named;
    const std::string unnamed = ThreadName(pid, pid);
    pid_t busiest = 0;
    double most = -1;
    for (const auto& [id, ms] : to) {
        const auto before = from.find(id);
        const double used = ms - (before != from.end() ? before->second : 0);
        if (id != pid && used > most && ThreadName(pid, id) == unnamed) {
            busiest = id;
            most = used;
        }
    }
    return busiest;
}

double LineMs(double bytes, double baud) { return baud > 0 ? bytes * 10.0 * 1000.0 / baud : 0.0; }

struct Limits {
    double fetchesOnly;  // events per second
    double wholePass;
};

Limits LimitAt(double baud, double delayMs) {
    const double fetch = WritePauseMs + LineMs(FetchBytes, baud) + delayMs;
    const double status = WritePauseMs + LineMs(StatusBytes, baud) + delayMs;
    return {1000.0 / fetch, EventsPerPass * 1000.0 / (EventsPerPass * fetch + status)};
}

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// A file that another program appends to, read as it grows: each whole line
// with the time it was first seen.
class Follower {
public:
    explicit Follower(std::string path) : path(std::move(path)) {}
    ~Follower() {
        if (fd >= 0) close(fd);
    }

    void Poll() {
        if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char bytes[65536];
        ssize_t count;
        while ((count = read(fd, bytes, sizeof bytes)) > 0) {
            const Clock::time_point now = Clock::now();
            for (ssize_t i = 0; i < count; ++i) {
                partial += bytes[i];
                if (bytes[i] != '\n') continue;
                lines.push_back(partial);
                times.push_back(now);
                partial.clear();
            }
        }
    }

    std::vector<std::string> lines;  // with their line feeds
    std::vector<Clock::time_point> times;

private:
    std::string path;
    int fd = -1;
    std::string partial;
};

// Writes to the files of some folders: a wait that ends as soon as one is written.
class FolderWatch {
public:
    explicit FolderWatch(const std::vector<std::string>& folders) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const std::string& folder : folders)
            watching = watching && fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MODIFY) >= 0;
    }
    ~FolderWatch() {
        if (fd >= 0) close(fd);
    }
    bool Watching() const { return watching; }

    // Up to ms for a write; the writes so far are taken.
    void Wait(int ms) {
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, ms);
        char events[4096];
        while (read(fd, events, sizeof events) > 0) {
        }
    }

private:
    int fd;
    bool watching = true;
};

struct Options {
    size_t events = 2000;
    unsigned delayMs = 0;
    unsigned jitterMs = 0;
    unsigned baud = 0;
    unsigned dropEvery = 0;
    unsigned corruptEvery = 0;
    size_t latency = 0;  // records timed one by one; 0: a burst
    bool mqtt = false;   // published to a broker and timed at a subscriber
    std::string station = P2B_STATION;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--mqtt") {
            options.mqtt = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        if (name == "--station") {
            options.station = argv[++i];
            continue;
        }
        const unsigned long value = std::strtoul(argv[++i], nullptr, 10);
        if (name == "--events")
            options.events = value;
        else if (name == "--delay-ms")
            options.delayMs = static_cast<unsigned>(value);
        else if (name == "--jitter-ms")
            options.jitterMs = static_cast<unsigned>(value);
        else if (name == "--baud")
            options.baud = static_cast<unsigned>(value);
        else if (name == "--drop-every")
            options.dropEvery = static_cast<unsigned>(value);
        else if (name == "--corrupt-every")
            options.corruptEvery = static_cast<unsigned>(value);
        else if (name == "--latency")
            options.latency = value;
        else
            return false;
    }
    if (options.latency) options.events = options.latency;
    return options.events >= 2 && options.events <= FloodUnique;
}

std::string LineName(const Options& options) {
    return options.baud ? std::to_string(options.baud) + " baud" : "a pseudo-terminal";
}

// The answer allowance the station settles on for answers this late, in ms.
double SettledAllowanceMs(double baud, double delayMs) {
    if (delayMs == 0) return 100;
    return std::max(100.0, delayMs + LineMs(3 + 1, baud) + 50);
}

// When the i-th of the spaced records is queued, in seconds after contact:
// after the site's report (about 7 s at 9600 baud), a few passes apart, at
// phases spread over the pass.
constexpr double SpacedFrom = 15;
double SpacedAt(size_t i) { return SpacedFrom + 0.3 * double(i) + 0.01 * double(i * 7 % 10); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The simulator's command line: its port, scenario and record, and the line the options set.
std::vector<std::string> SimulatorArguments(const Options& options, const std::string& scenario,
                                            const std::string& record) {
    std::vector<std::string> arguments = {P2B_SIMULATOR, "--com", "1", "--scenario", scenario, "--record", record};
    const std::pair<const char*, unsigned> lineOptions[] = {
        {"--delay-ms", options.delayMs},       {"--jitter-ms", options.jitterMs},
        {"--baud", options.baud},              {"--drop-every", options.dropEvery},
        {"--corrupt-every", options.corruptEvery}};
    for (const auto& [name, value] : lineOptions) {
        if (!value) continue;
        arguments.push_back(name);
        arguments.push_back(std::to_string(value));
    }
    return arguments;
}

// The burst after the site's report, or the single records spaced out; the marker last.
void WriteScenario(const Options& options, const std::string& scenario) {
    std::ofstream lines(scenario);
    if (options.latency) {
        for (size_t i = 0; i < options.events; ++i) lines << FloodLines(SpacedAt(i), i, 1);
        lines << SpacedAt(options.events) << " event 10300000 0 0 51\n";
    } else {
        lines << FloodLines(BurstAt, 0, options.events) << BurstAt << " event 10300000 0 0 51\n";
    }
}

struct AtRest {
    double station, pollThread;  // CPU ms per second
};

// The station's CPU ms per second over a few seconds at rest, and its poll thread's.
AtRest RestMsPerSecond(pid_t station, pid_t pollThread) {
    const double restStart = CpuMs(station), pollStart = CpuMs(station, pollThread);
    const Clock::time_point restFrom = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(RestSeconds));  // a span to measure, not a wait
    const double seconds = Seconds(restFrom, Clock::now());
    return {(CpuMs(station) - restStart) / seconds, (CpuMs(station, pollThread) - pollStart) / seconds};
}

int Fail(const std::string& why, const std::string& folder) {
    std::fprintf(stderr, "e2e_bench: %s (files kept in %s)\n", why.c_str(), folder.c_str());
    return 1;
}

// Each spaced record from the console's line that queued it to its line in
// the log, in ms; empty when the console did not show every one queued.
std::vector<double> LatenciesMs(const Follower& console, const Follower& log, const std::vector<size_t>& panelAt,
                                size_t first, size_t count) {
    std::vector<Clock::time_point> queuedAt;  // in the order they were queued
    for (size_t i = 0; i < console.lines.size(); ++i) {
        if (console.lines[i].find(" event ") != std::string::npos) queuedAt.push_back(console.times[i]);
    }
    if (queuedAt.size() < count) return {};
    std::vector<double> latencies;
    for (size_t k = 0; k < count; ++k)
        latencies.push_back(1000.0 * Seconds(queuedAt[k], log.times[panelAt[first + k]]));
    return latencies;
}

// The keys of the burst's records (or of the spaced ones), in order.
std::vector<LogKey> BurstKeys(size_t count) {
    std::vector<LogKey> keys;
    for (size_t k = 0; k < count; ++k) keys.push_back(MakeRecorded(FloodRecord(k)).key);
    return keys;
}

// --mqtt: a broker of the run's own and this program's subscriber to the
// station's records; the station's settings for that broker.
bool StartBroker(const std::string& folder, TestBroker& broker, TestSubscriber& subscriber, std::string& settings) {
    const std::string place = folder + "/broker";
    fs::create_directories(place);
    if (!broker.Start(place) ||
        !subscriber.Connect(broker.Port(), std::string(MqttPrefix) + "/events", "bench-subscriber"))
        return false;
    settings = "[Mqtt]\nHost=127.0.0.1\nPort=" + std::to_string(broker.Port()) + "\nPrefix=" + MqttPrefix +
               "\nStationId=bench\n";
    return true;
}

// When the subscriber first had the record of each key, in the order of the
// keys; empty while one of them has not come.
std::vector<Clock::time_point> ReceivedAt(const std::vector<Message>& messages, const std::vector<LogKey>& keys) {
    std::map<std::pair<std::string, std::string>, Clock::time_point> first;
    for (const Message& m : messages)
        first.emplace(std::pair(JsonField(m.payload, "serial"), JsonField(m.payload, "text")), m.received);
    std::vector<Clock::time_point> times;
    for (const LogKey& key : keys) {
        const std::string quoted = JsonString(key.text);
        const auto it = first.find({std::to_string(key.serial), quoted.substr(1, quoted.size() - 2)});
        if (it == first.end()) return {};
        times.push_back(it->second);
    }
    return times;
}

// One run of the station against the simulator, with its journal or without.
struct Measured {
    double rate = 0, span = 0, queuedToFirst = -1, queuedToLast = -1;
    double cpuPerEvent = 0, floorPerEvent = 0, restPercent = 0, windowPerEvent = 0;
    double pollPerEvent = 0, pollRestMsPerSecond = 0, upkeepPerEvent = 0;
    size_t journaled = 0;
    std::vector<double> latencies;  // --latency: each record from queued to logged, in ms
    // --mqtt: the burst's rate at the subscriber, and each record from its log line to the subscriber, in ms.
    double brokerRate = 0, brokerSpan = 0;
    std::vector<double> brokerLatencies;
};

// The station's journal: none, as it is by default, or with Durable=1.
enum class Journal { Off, On, Durable };

int Measure(const Options& options, Journal journal, Measured& m) {
    char pattern[] = "/tmp/p2b_e2e_bench_XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "";
    if (folder.empty()) return Fail("cannot make a temporary folder", "/tmp");
    const std::string config = folder + "/config", bin = folder + "/bin", runtime = folder + "/runtime";
    fs::create_directories(config + "/Ostel");
    fs::create_directories(bin);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    TestBroker broker;
    TestSubscriber subscriber;
    std::string mqttSettings;
    if (options.mqtt && !StartBroker(folder, broker, subscriber, mqttSettings))
        return Fail("cannot start the broker or subscribe to it", folder);
    std::ofstream(config + "/Ostel/P2B poller.conf")
        << "[Settings]\nPortNumber=1\nLog=1\n" << (journal == Journal::Durable ? "[Journal]\nDurable=1\n" : "")
        << mqttSettings;
    fs::copy_file(options.station, bin + "/P2B_dazove3");
    // Without the journal, its folder's place is taken by a file, so that it cannot be opened.
    const std::string state = folder + "/state";
    if (journal == Journal::Off) std::ofstream(state) << "no folder\n";
    const std::string scenario = folder + "/scenario.txt", record = folder + "/record.txt";
    WriteScenario(options, scenario);

    Child simulator, station;
    if (!simulator.Start(SimulatorArguments(options, scenario, record), {"XDG_CONFIG_HOME=" + config},
                         folder + "/simulator.out"))
        return Fail("cannot start the simulator", folder);
    const std::string port = config + "/Ostel/ports/COM1";
    auto portThere = [&port] {
        struct stat target;
        return stat(port.c_str(), &target) == 0 && S_ISCHR(target.st_mode);
    };
    if (!WaitUntil(portThere, 10000)) return Fail("the simulator gave no COM1", folder);
    const std::string terminal = fs::read_symlink(port).string();
    if (!station.Start({bin + "/P2B_dazove3"},
                       {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime,
                        "XDG_STATE_HOME=" + state},
                       folder + "/station.out"))
        return Fail("cannot start the station", folder);
    const std::string problem = ProblemHolding(station, simulator.Pid(), terminal, 30000);
    if (!problem.empty()) return Fail(problem, folder);

    // The log as it grows, and the simulator's console for the moment it queues the burst.
    Follower log(bin + "/log.txt"), console(folder + "/simulator.out");
    FolderWatch watch({bin, folder});
    if (!watch.Watching()) return Fail("cannot watch the log and the console", folder);
    // The site's report and the records, each exchange at its slowest.
    const double exchangeMs = 40.0 + options.delayMs + options.jitterMs;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60) +
                                       std::chrono::milliseconds(long((options.events + 300) * 1.2 * exchangeMs)) +
                                       std::chrono::milliseconds(long(SpacedAt(options.latency) * 1000 * (options.latency > 0)));
    Clock::time_point queued{};
    std::vector<double> cpuAt;  // the station's CPU ms when each line of the log was first seen
    std::vector<double> windowCpuAt;  // the same, of the window's thread
    std::vector<std::map<pid_t, double>> threadsCpuAt;  // the same, of every thread
    bool done = false;
    const std::string markerLine = Utf8ToCp866(Marker);
    while (!done && Clock::now() < deadline) {
        watch.Wait(50);
        log.Poll();
        console.Poll();
        if (cpuAt.size() < log.lines.size()) {
            cpuAt.resize(log.lines.size(), CpuMs(station.Pid()));
            windowCpuAt.resize(log.lines.size(), CpuMs(station.Pid(), station.Pid()));
            threadsCpuAt.resize(log.lines.size(), ThreadsCpuMs(station.Pid()));
        }
        if (queued == Clock::time_point{}) {
            for (size_t i = 0; i < console.lines.size(); ++i) {
                if (console.lines[i].find(" event ") == std::string::npos) continue;
                queued = console.times[i];
                break;
            }
        }
        done = !log.lines.empty() && log.lines.back().find(markerLine) != std::string::npos;
    }
    // The marker is acknowledged with the fetch after it.
    auto markerRecorded = [&record] {
        std::vector<Recorded> r = ReadRecords(record);
        return !r.empty() && r.back().record.type == 0 && r.back().record.value == 51;
    };
    done = done && WaitUntil(markerRecorded, 10000);
    // Every record of the burst at the subscriber before the station ends.
    const std::vector<LogKey> expected = BurstKeys(options.events);
    std::vector<Clock::time_point> received;
    auto allReceived = [&](const std::vector<Message>& messages) {
        received = ReceivedAt(messages, expected);
        return !received.empty();
    };
    const bool delivered = !options.mqtt || (done && subscriber.WaitFor(allReceived, BrokerWaitMs));
    // The CPU figure is the burst's; single records leave the station at rest most of the time.
    const pid_t pollThread =
        threadsCpuAt.empty() ? 0 : PollThread(station.Pid(), threadsCpuAt.front(), threadsCpuAt.back());
    const pid_t upkeepThread = threadsCpuAt.empty() ? 0 : NamedThread(station.Pid(), threadsCpuAt.back(), CJournalUpkeep::ThreadName);
    const AtRest rest = done && !options.latency ? RestMsPerSecond(station.Pid(), pollThread) : AtRest{0, 0};
    const double restMsPerSecond = rest.station;
    station.Signal(SIGTERM);
    station.WaitForExit(15000);
    simulator.Signal(SIGTERM);
    simulator.WaitForExit(15000);
    if (!done) return Fail("the burst did not reach the log in time", folder);
    if (!delivered) return Fail("not every record of the burst reached the subscriber", folder);

    // The log's panel lines are the records one for one; the burst is the
    // run of records after the site's report.
    std::string bytes;
    for (const std::string& line : log.lines) bytes += line;
    LogFile parsed = ParseLog(bytes);
    std::vector<size_t> panelAt;  // position in log.lines of each panel line
    for (size_t i = 0; i < parsed.lines.size(); ++i) {
        if (!IsLinkText(parsed.lines[i].text)) panelAt.push_back(i);
    }
    std::vector<LogKey> records = KeysOf(ReadRecords(record));
    std::vector<LogKey> panel = PanelLines(parsed.lines);
    if (!parsed.malformed.empty() || panel != records || parsed.lines.size() != log.lines.size())
        return Fail("the log is not the records line for line", folder);
    const size_t last = records.size() - 2;  // before the marker
    const size_t first = last + 1 - options.events;
    std::vector<LogKey> burst(records.begin() + static_cast<long>(first), records.begin() + static_cast<long>(last + 1));
    if (burst != expected) return Fail("the records before the marker are not the burst", folder);

    if (options.latency) {
        m.latencies = LatenciesMs(console, log, panelAt, first, options.events);
        if (m.latencies.empty()) return Fail("the console did not show every record queued", folder);
    } else {
        const Clock::time_point firstSeen = log.times[panelAt[first]], lastSeen = log.times[panelAt[last]];
        const double span = Seconds(firstSeen, lastSeen);
        m.rate = static_cast<double>(options.events - 1) / span;
        m.span = span;
        m.cpuPerEvent = (cpuAt[panelAt[last]] - cpuAt[panelAt[first]]) / static_cast<double>(options.events - 1);
        m.windowPerEvent =
            (windowCpuAt[panelAt[last]] - windowCpuAt[panelAt[first]]) / static_cast<double>(options.events - 1);
        auto threadPerEvent = [&](pid_t thread) {
            auto at = [&](size_t line) {
                const auto found = threadsCpuAt[line].find(thread);
                return found != threadsCpuAt[line].end() ? found->second : 0.0;
            };
            return (at(panelAt[last]) - at(panelAt[first])) / static_cast<double>(options.events - 1);
        };
        m.pollPerEvent = threadPerEvent(pollThread);
        m.upkeepPerEvent = upkeepThread != 0 ? threadPerEvent(upkeepThread) : 0.0;
        m.pollRestMsPerSecond = rest.pollThread;
        m.floorPerEvent = restMsPerSecond * span / static_cast<double>(options.events - 1);
        m.restPercent = restMsPerSecond / 10.0;
        if (queued != Clock::time_point{}) {
            m.queuedToFirst = Seconds(queued, firstSeen);
            m.queuedToLast = Seconds(queued, lastSeen);
        }
    }
    if (options.mqtt) {
        if (!std::is_sorted(received.begin(), received.end()))
            return Fail("the records reached the subscriber out of order", folder);
        for (size_t k = 0; k < options.events; ++k)
            m.brokerLatencies.push_back(1000.0 * Seconds(log.times[panelAt[first + k]], received[k]));
        m.brokerSpan = Seconds(received.front(), received.back());
        m.brokerRate = static_cast<double>(options.events - 1) / m.brokerSpan;
        subscriber.Disconnect();
        broker.Stop();
    }
    if (journal != Journal::Off) {
        CJournalReader reader;
        std::vector<JournalEntry> kept;
        if (!reader.Open(state + "/Ostel/P2B poller/journal.sqlite") || !reader.Since({}, 0, 1 << 30, kept))
            return Fail("the journal cannot be read", folder);
        std::vector<LogKey> keys;
        for (const JournalEntry& e : kept) keys.push_back({e.record.serial, e.record.text});
        if (PanelLines(keys) != records) return Fail("the journal is not the records one for one", folder);
        m.journaled = kept.size();
    }
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}

void Report(const char* what, const Measured& m) {
    std::printf("%s: first to last line of the burst in log.txt: %.3f s", what, m.span);
    if (m.queuedToFirst >= 0)
        std::printf("; queued to first line: %.3f s, to last: %.3f s", m.queuedToFirst, m.queuedToLast);
    std::printf("\n%s: measured %.1f events/s", what, m.rate);
    if (m.journaled > 0) std::printf(", %zu records in the journal, every one the simulator recorded", m.journaled);
    std::printf("\n%s: station's CPU in the burst: %.3f ms per event; at rest over the same time (the floor): "
                "%.3f ms per event (%.1f %% of a core); above the floor: %.3f ms per event; the window's thread: "
                "%.3f ms per event; the poll thread: %.3f ms per event, at rest %.2f ms per s; the journal's upkeep "
                "thread: %.3f ms per event; the other threads together: %.3f ms per event\n",
                what, m.cpuPerEvent, m.floorPerEvent, m.restPercent, m.cpuPerEvent - m.floorPerEvent,
                m.windowPerEvent, m.pollPerEvent, m.pollRestMsPerSecond, m.upkeepPerEvent,
                m.cpuPerEvent - m.windowPerEvent - m.pollPerEvent - m.upkeepPerEvent);
}

struct Spread {
    double median, mean, least, most;
};

Spread SpreadOf(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return {Median(values), sum / double(values.size()), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

// --latency: one run with the journal as by default, its figures against the floor.
int RunLatency(const Options& options) {
    Measured m;
    if (int failed = Measure(options, Journal::On, m)) return failed;
    const double pass = WritePauseMs + LineMs(StatusBytes, options.baud);
    const double floorMs = pass / 2 + LineMs(3, options.baud) + WritePauseMs + LineMs(FetchBytes, options.baud);
    const Spread logged = SpreadOf(m.latencies);
    std::printf("%zu records one at a time, line %s, answers %u ms late, with the journal (%zu records in it, "
                "every one the simulator recorded)%s\n",
                options.events, LineName(options).c_str(), options.delayMs, m.journaled,
                options.mqtt ? ", published to a local Mosquitto" : "");
    std::printf("queued to logged: median %.1f ms, mean %.1f ms, least %.1f ms, most %.1f ms\n", logged.median,
                logged.mean, logged.least, logged.most);
    std::printf("floor, its mean: %.1f ms (half an idle pass of %.2f ms, the status answer, one fetch)\n", floorMs,
                pass);
    std::printf("ratio: median %.3f of the floor\n", logged.median / floorMs);
    if (options.mqtt) {
        const Spread published = SpreadOf(m.brokerLatencies);
        std::printf("log line to the subscriber: median %.2f ms, mean %.2f ms, least %.2f ms, most %.2f ms\n",
                    published.median, published.mean, published.least, published.most);
        std::printf("goal: %.0f ms; ratio: median %.3f of it, most %.3f\n", MqttLatencyGoalMs,
                    published.median / MqttLatencyGoalMs, published.most / MqttLatencyGoalMs);
    }
    return 0;
}

void ReportLine(const Options& options) {
    std::printf("burst of %zu records, simulator answers %u ms late (and 0..%u ms more), line %s\n", options.events,
                options.delayMs, options.jitterMs, LineName(options).c_str());
    if (options.delayMs)
        std::printf("the station's answer allowance settles at about %.0f ms: every answer comes within it, "
                    "so the line's limit holds\n",
                    SettledAllowanceMs(options.baud, options.delayMs));
}

// The limit of the line the options set, and each rate against it.
void ReportAgainstLimit(const Options& options, const std::vector<std::pair<const char*, double>>& rates) {
    const double lateMs = options.delayMs + options.jitterMs / 2.0;
    const Limits here = LimitAt(options.baud, lateMs), line9600 = LimitAt(9600, 0);
    std::printf("limit on this line (%s, answers %.0f ms late on average): %.2f events/s for ten fetches a pass, "
                "%.2f with the pass's status request\n",
                LineName(options).c_str(), lateMs, here.fetchesOnly, here.wholePass);
    for (const auto& [what, rate] : rates)
        std::printf("ratio, %s: %.3f of the fetches' limit, %.3f of the whole pass's\n", what,
                    rate / here.fetchesOnly, rate / here.wholePass);
    std::printf("limit on a 9600 baud line, for comparison: %.1f and %.1f events/s\n", line9600.fetchesOnly,
                line9600.wholePass);
}

// A burst: the three runs on the line the options set, against that line's limit.
int RunBurst(const Options& options) {
    Measured without, with, durable;
    if (int failed = Measure(options, Journal::Off, without)) return failed;
    if (int failed = Measure(options, Journal::On, with)) return failed;
    if (int failed = Measure(options, Journal::Durable, durable)) return failed;
    ReportLine(options);
    Report("without the journal", without);
    Report("with the journal", with);
    Report("with the journal, Durable=1", durable);
    std::printf("with the journal against without: %.3f; with Durable=1: %.3f\n", with.rate / without.rate,
                durable.rate / without.rate);
    // The station runs with its journal by default: that run is the one held against the limit.
    ReportAgainstLimit(options, {{"with the journal", with.rate}});
    return 0;
}

// --mqtt: one burst with the journal, into log.txt and at the subscriber side
// by side; beside it the same station with no broker set.
int RunPublishedBurst(const Options& options) {
    Options alone = options;
    alone.mqtt = false;
    Measured m, unpublished;
    if (int failed = Measure(alone, Journal::On, unpublished)) return failed;
    if (int failed = Measure(options, Journal::On, m)) return failed;
    ReportLine(options);
    Report("with the journal, no broker", unpublished);
    Report("with the journal, publishing", m);
    std::printf("publishing against no broker, into log.txt: %.3f\n", m.rate / unpublished.rate);
    std::printf("at the subscriber: first to last record of the burst: %.3f s; measured %.1f records/s, every one "
                "of the burst, in order\n",
                m.brokerSpan, m.brokerRate);
    std::printf("at the subscriber against into log.txt: %.3f\n", m.brokerRate / m.rate);
    ReportAgainstLimit(options, {{"into log.txt", m.rate}, {"at the subscriber", m.brokerRate}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: e2e_bench [--events N (2..%zu)] [--delay-ms D] [--jitter-ms J] [--baud B] [--latency N] "
                     "[--mqtt] [--drop-every K] [--corrupt-every K] [--station PATH]\n",
                     FloodUnique);
        return 2;
    }
    if (options.latency) return RunLatency(options);
    return options.mqtt ? RunPublishedBurst(options) : RunBurst(options);
}
