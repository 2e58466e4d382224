#include "sim/Options.h"

#include <getopt.h>
#include <iterator>

#include "sim/Words.h"

namespace {

struct SwitchOption {
    const char* name;
    char shortName;  // 0: none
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

constexpr SwitchOption Switches[] = {
    {"--trace", 0, &Options::trace},
    {"--help", 'h', &Options::help},
    {"--version", 0, &Options::version},
};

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

// getopt_long's code of each row: its table's base plus its place there,
// beyond every short option's character.
constexpr int SwitchBase = 0x100;
constexpr int TextBase = 0x200;
constexpr int NumberBase = 0x300;

std::vector<option> LongOptions() {
    std::vector<option> options;
    for (size_t i = 0; i < std::size(Switches); ++i)
        options.push_back({Switches[i].name + 2, no_argument, nullptr, SwitchBase + static_cast<int>(i)});
    for (size_t i = 0; i < std::size(TextOptions); ++i)
        options.push_back({TextOptions[i].name + 2, required_argument, nullptr, TextBase + static_cast<int>(i)});
    for (size_t i = 0; i < std::size(NumberOptions); ++i)
        options.push_back({NumberOptions[i].name + 2, required_argument, nullptr, NumberBase + static_cast<int>(i)});
    options.push_back({});
    return options;
}

// "+": the first word that is no option ends them; ":": a missing value is told apart.
std::string ShortOptions() {
    std::string options = "+:";
    for (const SwitchOption& option : Switches) {
        if (option.shortName) options += option.shortName;
    }
    return options;
}

// The option's name as the tables give it, from its code.
std::string NameOf(int code) {
    if (code >= NumberBase) return NumberOptions[code - NumberBase].name;
    if (code >= TextBase) return TextOptions[code - TextBase].name;
    if (code >= SwitchBase) return Switches[code - SwitchBase].name;
    return std::string("-") + static_cast<char>(code);
}

std::string TakeNumber(const NumberOption& option, const std::string& value, Options& options) {
    Words words(value);
    long number = 0;
    std::string error = words.TakeNumber(option.what, option.low, option.high, number);
    if (error.empty() && !words.AtEnd()) error = "expected " + std::string(option.what) + ", got \"" + value + "\"";
    options.*option.field = static_cast<unsigned>(number);
    return error.empty() ? error : option.name + std::string(": ") + error;
}

// What getopt_long found: code, the word it was in, and its value.
std::string Take(int code, const std::string& word, const char* value, Options& options) {
    if (code == '?' && optopt == 0) return "unknown option \"" + word.substr(0, word.find('=')) + "\"";
    if (code == '?' && optopt < SwitchBase) return "unknown option \"" + NameOf(optopt) + "\"";
    if (code == '?') return NameOf(optopt) + " takes no value";
    if (code == ':' || (code >= TextBase && *value == 0)) return NameOf(code == ':' ? optopt : code) + " needs a value";
    for (const SwitchOption& option : Switches) {
        if (code == option.shortName) options.*option.field = true;
    }
    if (code >= NumberBase) return TakeNumber(NumberOptions[code - NumberBase], value, options);
    if (code >= TextBase) options.*TextOptions[code - TextBase].field = value;
    else if (code >= SwitchBase) options.*Switches[code - SwitchBase].field = true;
    return {};
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    std::vector<std::string> words = {"p2b-panel-sim"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    const std::vector<option> longOptions = LongOptions();
    const std::string shortOptions = ShortOptions();

    Options parsed;
    error.clear();
    opterr = 0;  // the refusal is told by the caller
    optind = 0;  // from the start, as if never called
    for (int code; error.empty() && (code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(),
                                                         nullptr)) != -1;)
        error = Take(code, argv[optind - 1], optarg, parsed);
    if (error.empty() && optind < argc) error = "unknown option \"" + std::string(argv[optind]) + "\"";
    if (!error.empty()) return false;
    options = parsed;
    return true;
}

const char* const UsageText =
    "Usage: p2b-panel-sim [options]\n"
    "\n"
    "Plays a site of Пелмар-2Б panels on a pseudo-terminal, registered as a COM port\n"
    "in the station's port folder ($XDG_CONFIG_HOME/Ostel/ports, ~/.config when unset).\n"
    "\n"
    "A value follows its option as the next word or after \"=\": --com 3, --com=3.\n"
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
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "The same commands as in a scenario, without the time, can be typed while it runs\n"
    "(\"help\" lists them):\n";
