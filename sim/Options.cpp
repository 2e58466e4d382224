#include "sim/Options.h"

#include "sim/Words.h"

namespace {

struct SwitchOption {
    const char* name;
    bool Options::*field;
};

struct TextOption {
    const char* name;
    std::string Options::*field;
};

struct NumberOption {
    const char* name;
    const char* what;
    long low;
    long high;
    unsigned Options::*field;
};

constexpr SwitchOption Switches[] = {{"--trace", &Options::trace}, {"--help", &Options::help}};

constexpr TextOption TextOptions[] = {
    {"--site", &Options::siteFile},
    {"--scenario", &Options::scenarioFile},
    {"--record", &Options::recordFile},
};

constexpr NumberOption NumberOptions[] = {
    {"--com", "a COM port number", 1, 255, &Options::com},
    {"--corrupt-every", "a count", 1, 1000000, &Options::corruptEvery},
    {"--drop-every", "a count", 1, 1000000, &Options::dropEvery},
    {"--delay-ms", "milliseconds", 0, 60000, &Options::delayMs},
    {"--jitter-ms", "milliseconds", 0, 60000, &Options::jitterMs},
    {"--baud", "a baud rate", 50, 4000000, &Options::baud},
};

std::string TakeNumber(const NumberOption& option, const std::string& value, Options& options) {
    Words words(value);
    long number = 0;
    std::string error = words.TakeNumber(option.what, option.low, option.high, number);
    if (error.empty() && !words.AtEnd()) error = "expected " + std::string(option.what) + ", got \"" + value + "\"";
    options.*option.field = static_cast<unsigned>(number);
    return error;
}

bool TakesValue(const std::string& name) {
    for (const TextOption& option : TextOptions) {
        if (name == option.name) return true;
    }
    for (const NumberOption& option : NumberOptions) {
        if (name == option.name) return true;
    }
    return false;
}

std::string TakeValue(const std::string& name, const std::string& value, Options& options) {
    for (const TextOption& option : TextOptions) {
        if (name == option.name) options.*option.field = value;
    }
    for (const NumberOption& option : NumberOptions) {
        if (name == option.name) return TakeNumber(option, value, options);
    }
    return {};
}

// The option at args[i] and its value, if it takes one; i ends on the last word used.
std::string TakeOption(const std::vector<std::string>& args, size_t& i, Options& options) {
    const std::string& name = args[i];
    for (const SwitchOption& option : Switches) {
        if (name == option.name) {
            options.*option.field = true;
            return {};
        }
    }
    if (!TakesValue(name)) return "unknown option \"" + name + "\"";
    if (i + 1 == args.size()) return name + " needs a value";
    std::string error = TakeValue(name, args[++i], options);
    return error.empty() ? error : name + ": " + error;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    Options parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        error = TakeOption(args, i, parsed);
        if (!error.empty()) return false;
    }
    options = parsed;
    return true;
}

const char* const UsageText =
    "Usage: p2b-panel-sim [options]\n"
    "\n"
    "Plays a site of Пелмар-2Б panels on a pseudo-terminal, registered as a COM port\n"
    "in the station's port folder ($XDG_CONFIG_HOME/Ostel/ports, ~/.config when unset).\n"
    "\n"
    "  --com N            register the terminal as COM<N> (1..255; default 1). The entry\n"
    "                     is removed on exit; an entry that leads to another device is\n"
    "                     left alone and the simulator does not start\n"
    "  --site FILE        the site to play (docs/simulator.md); default: the built-in\n"
    "                     site, the same as sim/sites/default.txt\n"
    "  --scenario FILE    timed commands, \"<seconds> <command>\", counted from the\n"
    "                     station's first contact\n"
    "  --record FILE      every record the station acknowledged, in order, one per\n"
    "                     line: \"serial type index value\"\n"
    "  --trace            print every frame received, decoded, with the time of day\n"
    "  --corrupt-every K  a bad check byte in every K-th answer\n"
    "  --drop-every K     no answer to every K-th request\n"
    "  --delay-ms D       the remaining answers D ms late (the station waits about 100 ms)\n"
    "  --jitter-ms J      and each of them a further 0..J ms late, drawn anew\n"
    "  --baud B           pace the line at B baud, 10 bits a byte: answers go out byte\n"
    "                     by byte and begin a request's line time after it is in\n"
    "  --help             this text\n"
    "\n"
    "The same commands as in a scenario, without the time, can be typed while it runs\n"
    "(\"help\" lists them):\n";
