#include "Holders.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "Polling.h"

namespace {

// The targets of the process's descriptors; empty when it is gone or not ours.
std::vector<std::string> OpenFiles(pid_t pid) {
    std::vector<std::string> targets;
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (std::filesystem::directory_iterator fd(fds, error), end; !error && fd != end; fd.increment(error)) {
        std::filesystem::path target = std::filesystem::read_symlink(fd->path(), error);
        if (!error) targets.push_back(target.string());
        error.clear();
    }
    return targets;
}

bool IsTerminal(const std::string& path) { return path.rfind("/dev/pts/", 0) == 0 || path.rfind("/dev/tty", 0) == 0; }

std::string CommandOf(pid_t pid) {
    std::string command = ReadWhole("/proc/" + std::to_string(pid) + "/cmdline");
    return command.substr(0, command.find('\0'));
}

std::string List(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text.empty() ? "none" : text;
}

std::string HowItEnded(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

}  // namespace

std::vector<std::string> TerminalsOf(pid_t pid) {
    std::vector<std::string> terminals;
    for (const std::string& file : OpenFiles(pid)) {
        if (IsTerminal(file)) terminals.push_back(file);
    }
    return terminals;
}

std::vector<pid_t> HoldersOf(const std::string& device) {
    std::vector<pid_t> holders;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        char* rest = nullptr;
        const long pid = std::strtol(name.c_str(), &rest, 10);
        if (*rest != '\0' || pid <= 0 || pid == getpid()) continue;
        for (const std::string& file : OpenFiles(static_cast<pid_t>(pid))) {
            if (file != device) continue;
            holders.push_back(static_cast<pid_t>(pid));
            break;
        }
    }
    return holders;
}

std::string ProblemHolding(Child& station, pid_t simulator, const std::string& terminal, unsigned timeoutMs) {
    const pid_t pid = station.Pid();
    // What the station may have inherited from this process is not its own doing.
    const std::vector<std::string> inherited = TerminalsOf(getpid());
    std::vector<std::string> held;
    std::vector<pid_t> others;  // holders of terminal but the two
    bool holds = false, holdsOther = false, ended = false;
    WaitUntil(
        [&] {
            held = TerminalsOf(pid);
            holds = holdsOther = false;
            for (const std::string& file : held) {
                holds = holds || file == terminal;
                holdsOther = holdsOther ||
                             (file != terminal && std::find(inherited.begin(), inherited.end(), file) == inherited.end());
            }
            others = HoldersOf(terminal);
            std::erase_if(others, [&](pid_t holder) { return holder == pid || holder == simulator; });
            ended = station.WaitForExit(0);
            return holds || holdsOther || !others.empty() || ended;
        },
        timeoutMs);
    if (holds && !holdsOther && others.empty() && !ended) return {};

    std::string problem = "the station (pid " + std::to_string(pid) + ") was to hold its simulator's terminal " +
                          terminal + ", but it ";
    if (ended)
        problem += HowItEnded(station.Status());
    else
        problem += "still runs and holds " + List(held);
    std::vector<std::string> holders;
    for (pid_t holder : others) holders.push_back(std::to_string(holder) + " " + CommandOf(holder));
    return problem + "; other holders of " + terminal + ": " + List(holders) + "\n";
}
