// The core's figures, each beside the floor it is measured against:
// - an idle poll pass over a pseudo-terminal against the mandated 10 ms pause
//   before each write (a pseudo-terminal adds no line time), and over the same
//   terminal paced by the virtual panel at 9600 baud against 10 ms and the
//   status frames' 6 bytes of 10 bits, 16.25 ms; with the poll thread's
//   wake-ups (voluntary context switches) per second;
// - events per second from the panel's queue through the engine and the tree,
//   against what ten FetchEvent exchanges per pass allow on this line;
// - the tree: one record that creates a kind-2 node (1,793 notifications), and
//   a stream of state records, per record;
// - memory: the resident size added by 512 kind-2 nodes against their own size;
// - the board of calls with 2,000 calls on 8 panels: what the window asks of it
//   per change (one element's new level, its panel's level) and per refresh
//   (the site's and the sound's level), against the tree's own state record.
#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "alarm/AlarmBoard.h"
#include "comm/PortFolder.h"
#include "sim/VirtualPanel.h"
#include "tree/P2bTree.h"

namespace {

constexpr uint32_t Root = 10300000;
constexpr uint32_t Kind2 = 10310000;
constexpr double WritePauseMs = 10.0;

class CountingTree : public CP2bTree {
public:
    ~CountingTree() override { WaitForThreadEnd(); }
    void Feed(const EventRecord& r) { OnEvent(r); }
    std::atomic<uint64_t> events{0};
    uint64_t notifications = 0;

protected:
    void OnEvent(const EventRecord& r) override
    {
        CP2bTree::OnEvent(r);
        if (r.type != EventTypeLink)
            ++events;
    }
    void OnDeviceChanged(uint32_t, uint32_t) override { ++notifications; }
    void OnZoneChanged(uint32_t, uint32_t) override { ++notifications; }
    void OnLinesChanged(uint32_t) override { ++notifications; }
};

// A private port folder with one virtual panel as COM1.
struct Line {
    Line()
    {
        char tmpl[] = "/tmp/p2b-bench-XXXXXX";
        home = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        panel = std::make_unique<VirtualPanel>(PortFolder(), 1);
        panel->SetSerial(Root);
    }
    ~Line()
    {
        panel.reset();
        std::filesystem::remove_all(home);
    }
    std::string home;
    std::unique_ptr<VirtualPanel> panel;
};

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

long WakeUps()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// state.range(0): the baud rate the panel paces its line at, 0 for none.
void IdlePollPass(benchmark::State& state)
{
    const double baud = double(state.range(0));
    const double floorMs = WritePauseMs + (baud > 0 ? 6 * 10 * 1000.0 / baud : 0.0);
    Line line;
    line.panel->SetBaud(unsigned(baud));
    CountingTree tree;
    tree.OpenPort(1);
    tree.SetPanel(1, Root);
    prctl(PR_SET_TIMERSLACK, 1);  // as the poll thread has it
    tree.PollNext();  // contact: preambles and identification
    const auto start = std::chrono::steady_clock::now();
    const long wakeUps = WakeUps();
    for (auto _ : state)
        tree.PollNext();
    const double ms = MsSince(start);
    state.counters["pass_ms"] = ms / state.iterations();
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio_to_floor"] = ms / state.iterations() / floorMs;
    state.counters["wakeups_per_s"] = double(WakeUps() - wakeUps) / (ms / 1000.0);
}
BENCHMARK(IdlePollPass)->Arg(0)->Arg(9600)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void EventsThroughTheEngine(benchmark::State& state)
{
    constexpr unsigned Events = 300;
    // Ten events a pass, each fetch and the pass's status costing at least the
    // 10 ms pause on this line.
    const double limitPerSecond = 10.0 / (11 * WritePauseMs / 1000.0);
    Line line;
    CountingTree tree;
    tree.OpenPort(1);
    tree.SetPanel(1, Root);
    tree.PollNext();
    double busyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const uint64_t before = tree.events;
        for (unsigned i = 0; i < Events; ++i)
            line.panel->QueueEvent(Root, 1, static_cast<uint16_t>(i % 256), 0x80);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        while (tree.events - before < Events)
            tree.PollNext();
        busyMs += MsSince(start);
    }
    const double perSecond = state.iterations() * Events / (busyMs / 1000.0);
    state.counters["events_per_s"] = perSecond;
    state.counters["limit_per_s"] = limitPerSecond;
    state.counters["ratio_to_limit"] = perSecond / limitPerSecond;
}
BENCHMARK(EventsThroughTheEngine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void TreeCreatesKind2Node(benchmark::State& state)
{
    CountingTree tree;
    uint64_t created = 0;
    for (auto _ : state) {
        const uint64_t before = tree.notifications;
        tree.Feed(EventRecord{Kind2, 3, 0, 1});  // a first record creates the node
        created += tree.notifications - before;
        state.PauseTiming();
        tree.RemovePanel(Kind2);
        state.ResumeTiming();
    }
    state.counters["notifications_per_record"] = static_cast<double>(created) / state.iterations();
}
BENCHMARK(TreeCreatesKind2Node);

void TreeStateRecords(benchmark::State& state)
{
    CountingTree tree;
    tree.Feed(EventRecord{Kind2, 0, 0, 0});
    uint32_t i = 0;
    for (auto _ : state) {
        tree.Feed(EventRecord{Kind2, 2, i % 768, i & 1});
        tree.Feed(EventRecord{Kind2, 1, i % 256, 0x80 | (i & 1)});
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(TreeStateRecords);

void BoardOfTwoThousandCalls(benchmark::State& state)
{
    CAlarmBoard board;
    constexpr uint32_t Panels = 8, CallsEach = 250;
    for (uint32_t p = 0; p < Panels; ++p)
        for (uint32_t n = 0; n < CallsEach; ++n)
            board.Update({Kind2 + p, AlarmElement::Device, n}, AlarmLevel::Fault, "нет связи с устройством", n);
    uint32_t i = 0;
    for (auto _ : state) {
        const AlarmKey key{Kind2 + i % Panels, AlarmElement::Device, i % CallsEach};
        board.Update(key, i & 1 ? AlarmLevel::FireAlarm : AlarmLevel::Fault, "СРАБОТАЛ", i);
        benchmark::DoNotOptimize(board.PanelLevel(key.serial));
        benchmark::DoNotOptimize(board.SiteLevel());
        benchmark::DoNotOptimize(board.SoundLevel());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BoardOfTwoThousandCalls);

long PeakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void MemoryOf512Kind2Nodes(benchmark::State& state)
{
    for (auto _ : state) {
        auto tree = std::make_unique<CountingTree>();
        const long before = PeakKb();
        for (uint32_t n = 0; n < NodeCount; ++n)
            tree->Feed(EventRecord{Kind2 + n, 3, 0, 1});
        const long after = PeakKb();
        state.counters["peak_added_kb"] = static_cast<double>(after - before);
        state.counters["nodes_kb"] = static_cast<double>(NodeCount * sizeof(PanelNode)) / 1024.0;
    }
}
BENCHMARK(MemoryOf512Kind2Nodes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
