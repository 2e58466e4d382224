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
}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::ios::sync_with_stdio(false);
    return RunJournalTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, stop);
}
