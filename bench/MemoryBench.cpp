// mem_bench: the station's resident size per panel against its node's size.
//
// The real station (offscreen) against the real simulator on a pseudo-terminal,
// playing a site of 1, 100 and 500 panels of one kind (a root, eight slaves
// under each panel, breadth first), each panel with one zone and one plain
// device, so that settling marks nearly every zone and device absent. The site
// reports at contact; a marker record queued 5 s after contact comes behind the
// whole report. Once the simulator has recorded it, the bench waits for the
// settling (three quiet seconds after the last record) and then until the
// window's thread has stood still and the resident size has not moved for a
// while: every panel settled, every posted change taken. A run in which the
// station lost the link (a loaded machine) is said and made again, twice at most.
//
// It reads the station's VmRSS then (settled) and its VmHWM (the peak). The
// size per panel is the difference between two sites' sizes over the
// difference of their panels, beside its floor: twice the node's size, which
// is sizeof(PanelNode) (a node owns no heap), and beside the resident size the
// tree alone adds per node in this process, without the window.
//
// --station PATH runs another build of the station against the same sites.
//
//   mem_bench [--runs N] [--panels A,B,C] [--station PATH]
//             (3 runs, 1,100,500 panels, this build's station by default)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "Holders.h"
#include "Polling.h"
#include "tree/P2bTree.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t Kind1First = 10300000;
constexpr uint32_t Kind2First = 10310000;
constexpr uint32_t Fanout = 8;
constexpr const char* MarkerAt = "5";
constexpr unsigned SettleMs = 3000 + 1000;  // the tree's quiet time, and a pass
// Still: the window's thread took at most this much CPU, and the size moved
// at most this much, over StillMs.
constexpr unsigned StillMs = 2000;
constexpr double StillCpuMs = 30;
constexpr long StillKb = 64;
constexpr unsigned MostRepeats = 2;  // of a run that failed, each said

// One field of /proc/PID/status in kB; -1 when unreadable.
long StatusKb(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
    }
    return -1;
}

// User and system time of one thread so far, in ms; the process's own id is its main thread, the window's.
double ThreadCpuMs(pid_t pid, pid_t thread) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) fields >> field;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

uint32_t FirstSerial(uint32_t kind) { return kind == 1 ? Kind1First : Kind2First; }

// Panel i's master is panel (i - 1) / 8: every master comes before its slaves.
void WriteSite(const std::string& path, uint32_t kind, size_t panels) {
    std::ofstream site(path);
    const uint32_t first = FirstSerial(kind);
    for (size_t i = 0; i < panels; ++i) {
        site << "panel " << first + i;
        if (i > 0) site << " master " << first + (i - 1) / Fanout;
        site << "\nzone 1\ndevice 1 plain zone 1\n";
    }
}

struct Sizes {
    long settledKb = 0;
    long peakKb = 0;
    double seconds = 0;  // from the station's start to still
};

// The station's contacts, as the simulator's console tells them.
size_t Contacts(const std::string& console) {
    const std::string text = ReadWhole(console), line = "station in contact";
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

int Fail(const std::string& why, const std::string& folder) {
    std::fprintf(stderr, "mem_bench: %s (files kept in %s)\n", why.c_str(), folder.c_str());
    return 1;
}

// Waits until the window's thread and the size stand still; false after limitMs.
bool WaitStill(pid_t station, unsigned limitMs) {
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(limitMs);
    double cpu = ThreadCpuMs(station, station);
    long kb = StatusKb(station, "VmRSS");
    Clock::time_point since = Clock::now();
    while (Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double nowCpu = ThreadCpuMs(station, station);
        const long nowKb = StatusKb(station, "VmRSS");
        if (nowCpu < 0 || nowKb < 0) return false;
        if (nowCpu - cpu > StillCpuMs || std::labs(nowKb - kb) > StillKb) {
            cpu = nowCpu;
            kb = nowKb;
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::milliseconds(StillMs)) {
            return true;
        }
    }
    return false;
}

int Measure(const std::string& program, uint32_t kind, size_t panels, Sizes& sizes) {
    char pattern[] = "/tmp/p2b_mem_bench_XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "";
    if (folder.empty()) return Fail("cannot make a temporary folder", "/tmp");
    const std::string config = folder + "/config", bin = folder + "/bin", runtime = folder + "/runtime";
    fs::create_directories(config + "/Ostel");
    fs::create_directories(bin);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(config + "/Ostel/P2B poller.conf") << "[Settings]\nPortNumber=1\nLog=1\n";
    fs::copy_file(program, bin + "/P2B_dazove3");
    const std::string site = folder + "/site.txt", scenario = folder + "/scenario.txt",
                      record = folder + "/record.txt";
    WriteSite(site, kind, panels);
    std::ofstream(scenario) << MarkerAt << " event " << FirstSerial(kind) << " 0 0 51\n";

    Child simulator, station;
    if (!simulator.Start({P2B_SIMULATOR, "--com", "1", "--site", site, "--scenario", scenario, "--record", record},
                         {"XDG_CONFIG_HOME=" + config}, folder + "/simulator.out"))
        return Fail("cannot start the simulator", folder);
    const std::string port = config + "/Ostel/ports/COM1";
    auto portThere = [&port] {
        struct stat target;
        return stat(port.c_str(), &target) == 0 && S_ISCHR(target.st_mode);
    };
    if (!WaitUntil(portThere, 10000)) return Fail("the simulator gave no COM1", folder);
    const std::string terminal = fs::read_symlink(port).string();
    const Clock::time_point started = Clock::now();
    if (!station.Start({bin + "/P2B_dazove3"},
                       {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime,
                        "XDG_STATE_HOME=" + folder + "/state"},
                       folder + "/station.out"))
        return Fail("cannot start the station", folder);
    const std::string problem = ProblemHolding(station, simulator.Pid(), terminal, 30000);
    if (!problem.empty()) return Fail(problem, folder);

    // The marker comes after the whole report.
    const std::string marker = std::to_string(FirstSerial(kind)) + " 0 0 51\n";
    auto markerRecorded = [&] { return ReadWhole(record).find(marker) != std::string::npos; };
    if (!WaitWhileGrowing(markerRecorded, {record}, 20000, 600000))
        return Fail("the site's report did not reach the station", folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(SettleMs));  // the settling cannot come sooner
    if (!WaitStill(station.Pid(), 120000)) return Fail("the station did not stand still", folder);
    // A link lost on a loaded machine brings a second report: not the site's settling alone.
    if (Contacts(folder + "/simulator.out") != 1) return Fail("the station lost the link and made contact again", folder);
    sizes.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    sizes.settledKb = StatusKb(station.Pid(), "VmRSS");
    sizes.peakKb = StatusKb(station.Pid(), "VmHWM");
    station.Signal(SIGTERM);
    station.WaitForExit(15000);
    simulator.Signal(SIGTERM);
    simulator.WaitForExit(15000);
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}

long OwnRssKb() {
    return StatusKb(getpid(), "VmRSS");
}

// The resident size the tree alone adds per node, in bytes, over count nodes.
double TreeBytesPerNode(uint32_t kind, size_t count) {
    auto tree = std::make_unique<CP2bTree>();
    const long before = OwnRssKb();
    for (size_t i = 0; i < count; ++i) tree->AddPanel(FirstSerial(kind) + static_cast<uint32_t>(i));
    return static_cast<double>(OwnRssKb() - before) * 1024.0 / static_cast<double>(count);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool ParsePanels(const std::string& text, std::vector<size_t>& panels) {
    panels.clear();
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t n = std::strtoul(item.c_str(), nullptr, 10);
        if (n < 1 || n > NodeCount || (!panels.empty() && n <= panels.back())) return false;
        panels.push_back(n);
    }
    return panels.size() >= 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned runs = 3;
    std::vector<size_t> panels = {1, 100, 500};
    std::string station = P2B_STATION;
    bool understood = argc % 2 == 1;
    for (int i = 1; understood && i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--runs" && std::atoi(value.c_str()) > 0)
            runs = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (name == "--station")
            station = value;
        else
            understood = name == "--panels" && ParsePanels(value, panels);
    }
    if (!understood) {
        std::fprintf(stderr,
                     "usage: mem_bench [--runs N] [--panels A,B,C (ascending, 1..%u)] [--station PATH]\n", NodeCount);
        return 2;
    }
    std::printf("station: %s\n", station.c_str());
    const double nodeBytes = sizeof(PanelNode);
    const double floorKiB = 2 * nodeBytes / 1024;
    std::printf("node: sizeof(PanelNode) %.0f bytes (%.1f KiB), no heap of its own; floor per panel: %.1f KiB\n",
                nodeBytes, nodeBytes / 1024, floorKiB);
    for (uint32_t kind : {1u, 2u}) {
        std::printf("kind %u: the tree alone, without the window: %.1f KiB resident per node over %zu nodes\n", kind,
                    TreeBytesPerNode(kind, panels.back()) / 1024, panels.back());
    }
    for (uint32_t kind : {1u, 2u}) {
        std::vector<std::vector<Sizes>> sizes(panels.size());
        for (unsigned run = 0; run < runs; ++run) {
            for (size_t p = 0; p < panels.size(); ++p) {
                Sizes s;
                int failed = Measure(station, kind, panels[p], s);
                for (unsigned again = 0; failed && again < MostRepeats; ++again) {
                    std::printf("kind %u, %3zu panels, run %u: repeated\n", kind, panels[p], run + 1);
                    failed = Measure(station, kind, panels[p], s);
                }
                if (failed) return failed;
                sizes[p].push_back(s);
                std::printf("kind %u, %3zu panels, run %u: settled RSS %.1f MiB, peak %.1f MiB (%.0f s)\n", kind,
                            panels[p], run + 1, s.settledKb / 1024.0, s.peakKb / 1024.0, s.seconds);
                std::fflush(stdout);
            }
        }
        for (size_t p = 1; p < panels.size(); ++p) {
            std::vector<double> settled, peak;
            for (unsigned run = 0; run < runs; ++run) {
                const double more = static_cast<double>(panels[p] - panels[0]);
                settled.push_back(static_cast<double>(sizes[p][run].settledKb - sizes[0][run].settledKb) / more);
                peak.push_back(static_cast<double>(sizes[p][run].peakKb - sizes[0][run].peakKb) / more);
            }
            std::printf("kind %u, %zu -> %zu panels: settled RSS per panel %.1f KiB (median of %u; least %.1f, "
                        "most %.1f), peak per panel %.1f KiB; floor %.1f KiB: %.2f of it\n",
                        kind, panels[0], panels[p], Median(settled), runs,
                        *std::min_element(settled.begin(), settled.end()),
                        *std::max_element(settled.begin(), settled.end()), Median(peak), floorKiB,
                        Median(settled) / floorKiB);
        }
        std::fflush(stdout);
    }
    return 0;
}
