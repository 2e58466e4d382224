// p2b-panel-sim: a site of panels on a pseudo-terminal, for demonstrations,
// training, commissioning and the end-to-end tests.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comm/PortFolder.h"
#include "sim/Clock.h"
#include "sim/Console.h"
#include "sim/Options.h"
#include "sim/SiteFile.h"
#include "sim/SiteSimulator.h"

namespace {

constexpr int ExitBadInput = 2;
constexpr int ExitNoPort = 1;
constexpr int LoopMs = 20;  // how late a scenario line may come

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    [[maybe_unused]] ssize_t written = write(signalPipe[1], "x", 1);
}

// SIGINT, SIGTERM and SIGHUP end the loop, so the port entry is removed on the way out.
bool CatchSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

bool Fail(const std::string& message) {
    std::fprintf(stderr, "p2b-panel-sim: %s\n", message.c_str());
    return false;
}

bool LoadSite(const Options& options, Site& site) {
    if (options.siteFile.empty()) {
        site = DefaultSite();
        return true;
    }
    std::string error;
    if (!ReadSiteFile(options.siteFile, site, error)) return Fail(error);
    return true;
}

// Every line is checked against the site before anything starts.
bool LoadScenario(const Options& options, const Site& site, Scenario& scenario) {
    std::string error;
    if (options.scenarioFile.empty()) return true;
    if (!ReadScenarioFile(options.scenarioFile, scenario, error)) return Fail(error);
    SiteLogic logic(site);
    for (const TimedAction& line : scenario) {
        error = logic.Check(line.action);
        if (!error.empty())
            return Fail(options.scenarioFile + ", line " + std::to_string(line.line) + ": " + error);
    }
    return true;
}

// An entry that leads to an existing device belongs to someone else.
bool PortEntryFree(const std::string& link) {
    struct stat target;
    if (stat(link.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return true;
    return Fail(link + " leads to a device already; choose another --com");
}

class Session {
public:
    Session(SiteSimulator& simulator, Scenario scenario, RecordFile& record, ConsoleOutput& console)
        : simulator(simulator), player(std::move(scenario)), record(record), console(console) {}

    void Run() {
        LineReader input(STDIN_FILENO);
        while (!quit) {
            pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {input.Fd(), POLLIN, 0}};
            poll(fds, 2, LoopMs);
            if (fds[0].revents) break;
            if (fds[1].revents) {
                for (const std::string& line : input.Read()) Typed(line);
            }
            PlayDue();
            simulator.Tick(NowMs());
            record.Append(simulator.TakeAcknowledged());
        }
        record.Append(simulator.TakeAcknowledged());
    }

private:
    void PlayDue() {
        uint64_t contact = 0;
        if (!simulator.FirstContact(contact)) return;
        double seconds = static_cast<double>(NowMs() - contact) / 1000.0;
        for (const TimedAction& line : player.Due(seconds)) {
            char at[32];
            std::snprintf(at, sizeof at, "%.1f s: ", line.at);
            Do(line.action, at + line.text);
        }
    }

    void Typed(const std::string& line) {
        Words words(line);
        if (words.AtEnd()) return;
        if (words.Peek() == "help") {
            console.Say(CommandSummary);
            return;
        }
        Action action;
        std::string error;
        if (ParseAction(line, action, error)) error = simulator.Check(action);
        if (!error.empty()) {
            console.Say(error);
            return;
        }
        Do(action, words.Rest());
    }

    void Do(const Action& action, const std::string& text) {
        if (action.verb == Verb::Quit) {
            quit = true;
            return;
        }
        size_t records = simulator.Perform(action, NowMs());
        bool line = action.verb == Verb::Cut || action.verb == Verb::Unplug;
        console.Say(line ? text : text + " (" + std::to_string(records) + " records)");
    }

    SiteSimulator& simulator;
    ScenarioPlayer player;
    RecordFile& record;
    ConsoleOutput& console;
    bool quit = false;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        Fail(error + " (--help lists the options)");
        return ExitBadInput;
    }
    if (options.help) {
        std::fputs(UsageText, stdout);
        std::fputs(CommandSummary, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("p2b-panel-sim " P2B_VERSION);
        return 0;
    }
    Site site;
    Scenario scenario;
    RecordFile record;
    if (!LoadSite(options, site) || !LoadScenario(options, site, scenario)) return ExitBadInput;
    if (!options.recordFile.empty() && !record.Open(options.recordFile)) {
        Fail("cannot write " + options.recordFile + ": " + std::strerror(errno));
        return ExitBadInput;
    }
    if (!PortEntryFree(ComPortPath(options.com)) || !CatchSignals()) return ExitNoPort;

    ConsoleOutput console;
    SiteSimulator::LineFaults faults{options.corruptEvery, options.dropEvery, options.delayMs, options.jitterMs,
                                     options.baud};
    SiteSimulator simulator(std::move(site), PortFolder(), options.com, faults, options.trace,
                            [&console](const std::string& line) { console.Say(line); });
    if (!simulator.IsReady()) {
        Fail("cannot make the pseudo-terminal for " + ComPortPath(options.com));
        return ExitNoPort;
    }
    console.Say("COM" + std::to_string(options.com) + " -> " + simulator.SlavePath() + ": root " +
                std::to_string(simulator.Root()) + ", waiting for the station. Type help for the commands.");
    Session(simulator, std::move(scenario), record, console).Run();
    return 0;
}
