#include <atomic>
#include <csignal>
#include <iostream>

#include "journal/JournalTool.h"

namespace {
std::atomic<bool> stop{false};
void OnSignal(int)
{
    stop = true;
}

// The first signal ends the tool after the page it prints; a blocked call
// is cut short for it, and a second signal ends it at once.
void Handle(int signal)
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv)
{
    Handle(SIGINT);
    Handle(SIGTERM);
    std::ios::sync_with_stdio(false);
    return RunJournalTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, stop);
}
