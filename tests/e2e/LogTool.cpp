// e2e_logtool: the soak's helpers.
//
//   e2e_logtool flood AT FIRST COUNT
//       prints records FIRST to FIRST+COUNT-1 of the load series (Flood.h) as
//       scenario lines at AT seconds
//   e2e_logtool delivered RECORD LOG SCENARIO
//       exit 0 once all that the site has to send has been acknowledged and
//       logged: the scenario's records, and the site's report for each of the
//       station's contacts (RecordsToDeliver in LogMatch.h); prints how far
//       it is; exit 1 before that
//   e2e_logtool match RECORD LOG [SCENARIO]
//       matches the station's LOG (code page 866) against the simulator's
//       RECORD file (LogMatch.h says how) and prints the figures; with a
//       SCENARIO, also checks that every record its "event" lines queue was
//       acknowledged, once and in order
//
// Exit codes of match: 0 when nothing was lost, 1 when a record was lost (or a
// queued record never acknowledged), 2 when an input cannot be read or holds a
// line of the wrong shape.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Flood.h"
#include "LogMatch.h"

namespace {

int Usage() {
    std::fputs("usage: e2e_logtool flood AT FIRST COUNT\n"
               "       e2e_logtool delivered RECORD LOG SCENARIO\n"
               "       e2e_logtool match RECORD LOG [SCENARIO]\n",
               stderr);
    return 2;
}

// The records that the scenario's "event" lines queue, in order.
bool ScriptedRecords(const std::string& path, std::vector<LogKey>& keys) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        double at = 0;
        std::string verb;
        EventRecord r{};
        if (words >> at >> verb && verb == "event" && words >> r.serial >> r.type >> r.index >> r.value)
            keys.push_back(MakeRecorded(r).key);
    }
    return true;
}

void PrintNotes(const Tally& tally) {
    for (const std::string& note : tally.notes) std::printf("  %s\n", note.c_str());
}

int Delivered(const std::string& recordPath, const std::string& logPath, const std::string& scenarioPath) {
    std::vector<LogKey> scripted;
    if (!ScriptedRecords(scenarioPath, scripted) || scripted.empty()) {
        std::fprintf(stderr, "e2e_logtool: no records in %s\n", scenarioPath.c_str());
        return 2;
    }
    std::vector<Recorded> records = ReadRecords(recordPath);
    LogFile log = ReadLog(logPath);
    std::vector<LogKey> panel = PanelLines(log.lines);
    const size_t due = RecordsToDeliver(records, scripted.front(), scripted.size(), Contacts(log.lines));
    std::printf("acknowledged %zu of %s records, logged %zu\n", records.size(),
                due ? std::to_string(due).c_str() : "?", panel.size());
    return due && records.size() >= due && !panel.empty() && panel.back() == records.back().key ? 0 : 1;
}

int Match(const std::string& recordPath, const std::string& logPath, const std::string& scenarioPath) {
    std::ifstream probe(logPath, std::ios::binary);
    if (!probe) {
        std::fprintf(stderr, "e2e_logtool: cannot read %s\n", logPath.c_str());
        return 2;
    }
    std::vector<std::string> badRecords;
    std::vector<Recorded> records = ReadRecords(recordPath, &badRecords);
    LogFile log = ReadLog(logPath);
    bool shapeless = !badRecords.empty() || !log.malformed.empty() || !log.decoded || !log.partial.empty();
    for (const std::string& line : badRecords) std::printf("not a record: %s\n", line.c_str());
    for (const std::string& line : log.malformed) std::printf("not a log line: %s\n", line.c_str());
    if (!log.decoded) std::printf("the log is not code page 866\n");
    if (!log.partial.empty()) std::printf("the log ends in the middle of a line\n");

    std::vector<LogKey> panel = PanelLines(log.lines);
    std::printf("records acknowledged %zu, log lines %zu (panels %zu; link lost %zu, restored %zu)\n",
                records.size(), log.lines.size(), panel.size(), CountText(log.lines, "связь потеряна"),
                CountText(log.lines, "связь восстановлена"));
    bool lost = false;
    if (!scenarioPath.empty()) {
        std::vector<LogKey> scripted;
        if (!ScriptedRecords(scenarioPath, scripted)) {
            std::fprintf(stderr, "e2e_logtool: cannot read %s\n", scenarioPath.c_str());
            return 2;
        }
        // The record file holds the scripted records and the site's reports;
        // only the scripted ones must all be there.
        Tally queued = Match(scripted, KeysOf(records));
        std::printf("queued by the scenario %zu: acknowledged in order %zu, not acknowledged %zu, out of order %zu\n",
                    queued.records, queued.inOrder, queued.lost, queued.reordered);
        if (queued.lost) PrintNotes(queued);
        lost = queued.lost > 0 || !queued.aligned;
    }
    Tally tally = Match(KeysOf(records), panel);
    std::printf("lost %zu\ndoubled %zu\nreordered %zu\nunexpected %zu\n", tally.lost, tally.doubled,
                tally.reordered, tally.unexpected);
    PrintNotes(tally);
    if (shapeless) return 2;
    return lost || tally.lost > 0 || !tally.aligned ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "flood") {
        std::fputs(FloodLines(std::stod(args[1]), std::stoul(args[2]), std::stoul(args[3])).c_str(), stdout);
        return 0;
    }
    if (args.size() == 4 && args[0] == "delivered") return Delivered(args[1], args[2], args[3]);
    if ((args.size() == 3 || args.size() == 4) && args[0] == "match")
        return Match(args[1], args[2], args.size() == 4 ? args[3] : "");
    return Usage();
}
