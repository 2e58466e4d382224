#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "sim/Records.h"

// The commands of a scenario and of the console (docs/simulator.md lists them).

enum class Verb { Alarm, Attention, Fault, Normal, Smoke, Dust, Temp, Lines, Config, Work, Event, Cut, Unplug, Quit };
enum class Element { None, Zone, Device };

struct Action {
    Verb verb = Verb::Quit;
    uint32_t serial = 0;
    Element element = Element::None;
    int number = 0;  // zone number or device index
    int level = 0;  // smoke or dust level, degrees, or the line fault bits
    bool rise = false;  // Temp
    SiteRecord record{};  // Event
    double seconds = 0;  // Cut, Unplug
    bool operator==(const Action&) const = default;
};

// One command without its time. False, with the reason, when it is not one.
bool ParseAction(const std::string& text, Action& action, std::string& error);

struct TimedAction {
    double at;  // seconds after the station's first contact
    Action action;
    int line;
    std::string text;  // the command as written, for the console
};
using Scenario = std::vector<TimedAction>;

// Lines "<seconds> <command>", the times never going back. False, with
// "line N: reason" in error, on the first line that is not one.
bool ReadScenario(std::istream& in, Scenario& scenario, std::string& error);
bool ReadScenarioFile(const std::string& path, Scenario& scenario, std::string& error);

// Hands out a scenario's lines as their time comes, each once.
class ScenarioPlayer {
public:
    explicit ScenarioPlayer(Scenario scenario) : lines(std::move(scenario)) {}
    std::vector<TimedAction> Due(double seconds);
    bool Finished() const { return next >= lines.size(); }

private:
    Scenario lines;
    size_t next = 0;
};

// The commands in a few lines, for the console's "help" and --help.
extern const char* const CommandSummary;
