#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The command line of p2b-panel-sim.
struct Options {
    unsigned com = 1;
    std::string siteFile;  // empty: the built-in site
    std::string scenarioFile;
    std::string recordFile;
    bool trace = false;
    unsigned corruptEvery = 0;
    unsigned dropEvery = 0;
    unsigned delayMs = 0;
    unsigned jitterMs = 0;
    unsigned baud = 0;  // 0: the line is not paced
    bool help = false;
    bool version = false;
    bool operator==(const Options&) const = default;
};

// args without the program's name, read the way getopt_long reads them: a
// value after its option or after "=", unique beginnings of names. False, with
// the reason, on a word that is no option or an option without its value.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

extern const char* const UsageText;
