#include "sim/Scenario.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "sim/Site.h"
#include "sim/SiteFile.h"
#include "sim/Words.h"

namespace {

constexpr long MaxSerial = 0xFFFFFF;

std::string TakeSerial(Words& words, Action& action) {
    long serial = 0;
    std::string error = words.TakeNumber("a panel serial number", 1, MaxSerial, serial);
    action.serial = static_cast<uint32_t>(serial);
    return error;
}

std::string TakeDevice(Words& words, Action& action) {
    std::string error = TakeSerial(words, action);
    if (!error.empty()) return error;
    if (!words.TakeIf("device")) return "expected \"device\", got \"" + words.Peek() + "\"";
    long index = 0;
    error = words.TakeNumber("a device index", 0, 767, index);
    action.element = Element::Device;
    action.number = static_cast<int>(index);
    return error;
}

// <serial> zone <n> | <serial> device <n>
std::string TakeElement(Words& words, Action& action) {
    std::string error = TakeSerial(words, action);
    if (!error.empty()) return error;
    long number = 0;
    if (words.TakeIf("zone")) {
        action.element = Element::Zone;
        error = words.TakeNumber("a zone number", 0, 255, number);
    } else if (words.TakeIf("device")) {
        action.element = Element::Device;
        error = words.TakeNumber("a device index", 0, 767, number);
    } else {
        return "expected \"zone\" or \"device\", got \"" + words.Peek() + "\"";
    }
    action.number = static_cast<int>(number);
    return error;
}

// <serial> device <n> level <l>
std::string TakeLevel(Words& words, Action& action) {
    std::string error = TakeDevice(words, action);
    if (!error.empty()) return error;
    if (!words.TakeIf("level")) return "expected \"level\", got \"" + words.Peek() + "\"";
    long level = 0;
    error = words.TakeNumber("a level", 0, action.verb == Verb::Dust ? 100 : 255, level);
    action.level = static_cast<int>(level);
    return error;
}

// <serial> device <n> <degrees> [rise]
std::string TakeTemperature(Words& words, Action& action) {
    std::string error = TakeDevice(words, action);
    if (!error.empty()) return error;
    long degrees = 0;
    error = words.TakeNumber("a temperature in degrees", MinTemperature, MaxTemperature, degrees);
    action.level = static_cast<int>(degrees);
    action.rise = words.TakeIf("rise");
    return error;
}

std::string TakeLines(Words& words, Action& action) {
    std::string error = TakeSerial(words, action);
    if (!error.empty()) return error;
    uint8_t bits = 0;
    error = TakeLineFaults(words, bits);
    action.level = bits;
    return error;
}

// <serial> <type> <index> <value>
std::string TakeRecord(Words& words, Action& action) {
    long serial = 0, type = 0, index = 0, value = 0;
    std::string error = words.TakeNumber("a serial number", 0, MaxSerial, serial);
    if (error.empty()) error = words.TakeNumber("a record type", 0, 255, type);
    if (error.empty()) error = words.TakeNumber("an index", 0, 65535, index);
    if (error.empty()) error = words.TakeNumber("a value", 0, 255, value);
    action.serial = static_cast<uint32_t>(serial);
    action.record = {action.serial, static_cast<uint8_t>(type), static_cast<uint16_t>(index),
                     static_cast<uint8_t>(value)};
    return error;
}

std::string TakeDuration(Words& words, Action& action) {
    std::string error = words.TakeSeconds("a duration", action.seconds);
    if (error.empty() && action.seconds <= 0) error = "the duration must be above 0";
    return error;
}

std::string TakeNothing(Words&, Action&) { return {}; }

struct VerbEntry {
    const char* name;
    Verb verb;
    std::string (*take)(Words&, Action&);
};

constexpr VerbEntry Verbs[] = {
    {"alarm", Verb::Alarm, TakeElement},       {"attention", Verb::Attention, TakeElement},
    {"fault", Verb::Fault, TakeElement},       {"normal", Verb::Normal, TakeElement},
    {"smoke", Verb::Smoke, TakeLevel},         {"dust", Verb::Dust, TakeLevel},
    {"temp", Verb::Temp, TakeTemperature},     {"lines", Verb::Lines, TakeLines},
    {"config", Verb::Config, TakeSerial},      {"work", Verb::Work, TakeSerial},
    {"event", Verb::Event, TakeRecord},        {"cut", Verb::Cut, TakeDuration},
    {"unplug", Verb::Unplug, TakeDuration},    {"quit", Verb::Quit, TakeNothing},
};

std::string TakeAction(Words& words, Action& action) {
    std::string name = words.Take();
    for (const VerbEntry& entry : Verbs) {
        if (name != entry.name) continue;
        action = Action{};
        action.verb = entry.verb;
        std::string error = entry.take(words, action);
        if (error.empty() && !words.AtEnd()) error = "unexpected \"" + words.Rest() + "\"";
        return error;
    }
    return "unknown command \"" + name + "\"";
}

}  // namespace

bool ParseAction(const std::string& text, Action& action, std::string& error) {
    Words words(text);
    error = TakeAction(words, action);
    return error.empty();
}

bool ReadScenario(std::istream& in, Scenario& scenario, std::string& error) {
    Scenario read;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        Words words(text);
        if (words.AtEnd()) continue;
        TimedAction line{0, {}, number, {}};
        std::string problem = words.TakeSeconds("a time", line.at);
        if (problem.empty() && !read.empty() && line.at < read.back().at) problem = "the time goes back";
        line.text = words.Rest();
        if (problem.empty()) problem = TakeAction(words, line.action);
        if (!problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        read.push_back(std::move(line));
    }
    scenario = std::move(read);
    return true;
}

bool ReadScenarioFile(const std::string& path, Scenario& scenario, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (ReadScenario(in, scenario, error)) return true;
    error = path + ", " + error;
    return false;
}

std::vector<TimedAction> ScenarioPlayer::Due(double seconds) {
    std::vector<TimedAction> due;
    for (; next < lines.size() && lines[next].at <= seconds; ++next) due.push_back(lines[next]);
    return due;
}

const char* const CommandSummary =
    "  alarm|attention|fault|normal SERIAL zone N   a zone's state\n"
    "  alarm|attention|fault|normal SERIAL device N a device's status, and its zone's\n"
    "  smoke|dust SERIAL device N level L           a smoke detector's reading\n"
    "  temp SERIAL device N DEGREES [rise]          a heat detector's reading\n"
    "  lines SERIAL ok | [l1] [l2] [ring] [leak]    the line faults\n"
    "  config SERIAL | work SERIAL                  configuration mode, working mode\n"
    "  event SERIAL TYPE INDEX VALUE                one record as given\n"
    "  cut SECONDS | unplug SECONDS                 a silent line, a closed port\n"
    "  quit                                         end the simulator\n";
