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
// drawing is measured by views_bench).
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
// --latency N: instead of a burst, N single records a few tenths of a second
// apart, each timed from the simulator's console line that says it was queued
// to its line in log.txt; the median and the mean against the floor's mean:
// half an idle pass (10 ms and the status frames) waiting for the next status
// request to be heard, its 3-byte answer, then one fetch (10 ms and 14 bytes).
//
//   e2e_bench [--events N] [--delay-ms D] [--jitter-ms J] [--baud B] [--latency N]
//             (N 2000, D 0, no jitter, no pacing by default)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Child.h"
#include "Flood.h"
#include "LogMatch.h"
#include "Polling.h"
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

struct Options {
    size_t events = 2000;
    unsigned delayMs = 0;
    unsigned jitterMs = 0;
    unsigned baud = 0;
    size_t latency = 0;  // records timed one by one; 0: a burst
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (i + 1 >= argc) return false;
        const unsigned long value = std::strtoul(argv[++i], nullptr, 10);
        if (name == "--events")
            options.events = value;
        else if (name == "--delay-ms")
            options.delayMs = static_cast<unsigned>(value);
        else if (name == "--jitter-ms")
            options.jitterMs = static_cast<unsigned>(value);
        else if (name == "--baud")
            options.baud = static_cast<unsigned>(value);
        else if (name == "--latency")
            options.latency = value;
        else
            return false;
    }
    if (options.latency) options.events = options.latency;
    return options.events >= 2 && options.events <= FloodUnique;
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

int Fail(const std::string& why, const std::string& folder) {
    std::fprintf(stderr, "e2e_bench: %s (files kept in %s)\n", why.c_str(), folder.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: e2e_bench [--events N (2..%zu)] [--delay-ms D] [--jitter-ms J] [--baud B] [--latency N]\n",
                     FloodUnique);
        return 2;
    }
    char pattern[] = "/tmp/p2b_e2e_bench_XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "";
    if (folder.empty()) return Fail("cannot make a temporary folder", "/tmp");
    const std::string config = folder + "/config", bin = folder + "/bin", runtime = folder + "/runtime";
    fs::create_directories(config + "/Ostel");
    fs::create_directories(bin);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(config + "/Ostel/P2B poller.conf") << "[Settings]\nPortNumber=1\nLog=1\n";
    fs::copy_file(P2B_STATION, bin + "/P2B_dazove3");
    const std::string scenario = folder + "/scenario.txt", record = folder + "/record.txt";
    {
        std::ofstream lines(scenario);
        if (options.latency) {
            for (size_t i = 0; i < options.events; ++i) lines << FloodLines(SpacedAt(i), i, 1);
            lines << SpacedAt(options.events) << " event 10300000 0 0 51\n";
        } else {
            lines << FloodLines(BurstAt, 0, options.events) << BurstAt << " event 10300000 0 0 51\n";
        }
    }

    Child simulator, station;
    std::vector<std::string> arguments = {P2B_SIMULATOR, "--com", "1", "--scenario", scenario, "--record", record};
    const std::pair<const char*, unsigned> lineOptions[] = {
        {"--delay-ms", options.delayMs}, {"--jitter-ms", options.jitterMs}, {"--baud", options.baud}};
    for (const auto& [name, value] : lineOptions) {
        if (!value) continue;
        arguments.push_back(name);
        arguments.push_back(std::to_string(value));
    }
    if (!simulator.Start(arguments, {"XDG_CONFIG_HOME=" + config}, folder + "/simulator.out"))
        return Fail("cannot start the simulator", folder);
    const std::string port = config + "/Ostel/ports/COM1";
    auto portThere = [&port] {
        struct stat target;
        return stat(port.c_str(), &target) == 0 && S_ISCHR(target.st_mode);
    };
    if (!WaitUntil(portThere, 10000)) return Fail("the simulator gave no COM1", folder);
    if (!station.Start({bin + "/P2B_dazove3"},
                       {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime},
                       folder + "/station.out"))
        return Fail("cannot start the station", folder);

    // The log as it grows, and the simulator's console for the moment it queues the burst.
    Follower log(bin + "/log.txt"), console(folder + "/simulator.out");
    // The site's report and the records, each exchange at its slowest.
    const double exchangeMs = 40.0 + options.delayMs + options.jitterMs;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60) +
                                       std::chrono::milliseconds(long((options.events + 300) * 1.2 * exchangeMs)) +
                                       std::chrono::milliseconds(long(SpacedAt(options.latency) * 1000 * (options.latency > 0)));
    Clock::time_point queued{};
    bool done = false;
    const std::string markerLine = Utf8ToCp866(Marker);
    while (!done && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log.Poll();
        console.Poll();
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
    station.Signal(SIGTERM);
    station.WaitForExit(15000);
    simulator.Signal(SIGTERM);
    simulator.WaitForExit(15000);
    if (!done) return Fail("the burst did not reach the log in time", folder);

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
    std::vector<LogKey> expected;
    for (size_t k = 0; k < options.events; ++k) expected.push_back(MakeRecorded(FloodRecord(k)).key);
    if (burst != expected) return Fail("the records before the marker are not the burst", folder);

    if (options.latency) {
        // The console's lines for the records, in the order they were queued.
        std::vector<Clock::time_point> queuedAt;
        for (size_t i = 0; i < console.lines.size(); ++i) {
            if (console.lines[i].find(" event ") != std::string::npos) queuedAt.push_back(console.times[i]);
        }
        if (queuedAt.size() < options.events) return Fail("the console did not show every record queued", folder);
        std::vector<double> latencies;
        double sum = 0;
        for (size_t k = 0; k < options.events; ++k) {
            const double ms = 1000.0 * Seconds(queuedAt[k], log.times[panelAt[first + k]]);
            latencies.push_back(ms);
            sum += ms;
        }
        const double pass = WritePauseMs + LineMs(StatusBytes, options.baud);
        const double floorMs = pass / 2 + LineMs(3, options.baud) + WritePauseMs + LineMs(FetchBytes, options.baud);
        const double median = Median(latencies);
        std::printf("%zu records one at a time, line %s, answers %u ms late\n", options.events,
                    options.baud ? (std::to_string(options.baud) + " baud").c_str() : "a pseudo-terminal",
                    options.delayMs);
        std::printf("queued to logged: median %.1f ms, mean %.1f ms, least %.1f ms, most %.1f ms\n", median,
                    sum / double(options.events), *std::min_element(latencies.begin(), latencies.end()),
                    *std::max_element(latencies.begin(), latencies.end()));
        std::printf("floor, its mean: %.1f ms (half an idle pass of %.2f ms, the status answer, one fetch)\n",
                    floorMs, pass);
        std::printf("ratio: median %.3f of the floor\n", median / floorMs);
        std::error_code error;
        fs::remove_all(folder, error);
        return 0;
    }

    const Clock::time_point firstSeen = log.times[panelAt[first]], lastSeen = log.times[panelAt[last]];
    const double span = Seconds(firstSeen, lastSeen);
    const double rate = static_cast<double>(options.events - 1) / span;
    const Limits pty = LimitAt(options.baud, options.delayMs + options.jitterMs / 2.0), line9600 = LimitAt(9600, 0);
    const std::string lineName = options.baud ? std::to_string(options.baud) + " baud" : "a pseudo-terminal";
    std::printf("burst of %zu records, simulator answers %u ms late (and 0..%u ms more), line %s\n", options.events,
                options.delayMs, options.jitterMs, lineName.c_str());
    if (options.delayMs)
        std::printf("the station's answer allowance settles at about %.0f ms: every answer comes within it, "
                    "so the line's limit holds\n",
                    SettledAllowanceMs(options.baud, options.delayMs));
    std::printf("first to last line of the burst in log.txt: %.3f s\n", span);
    if (queued != Clock::time_point{})
        std::printf("queued to first line (after what was ahead of it): %.3f s, to last line: %.3f s (%.1f events/s)\n",
                    Seconds(queued, firstSeen), Seconds(queued, lastSeen),
                    static_cast<double>(options.events) / Seconds(queued, lastSeen));
    std::printf("measured: %.1f events/s\n", rate);
    std::printf("limit on this line (%s, answers %.0f ms late on average): %.2f events/s for ten fetches a pass, "
                "%.2f with the pass's status request\n",
                lineName.c_str(), options.delayMs + options.jitterMs / 2.0, pty.fetchesOnly, pty.wholePass);
    std::printf("ratio: %.3f of the fetches' limit, %.3f of the whole pass's\n", rate / pty.fetchesOnly,
                rate / pty.wholePass);
    std::printf("limit on a 9600 baud line, for comparison: %.1f and %.1f events/s\n", line9600.fetchesOnly,
                line9600.wholePass);
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}
