/*
 * Runs one site as two child processes, a simulator and a station, with their settings, state and
 * output under one folder. Start writes the settings and the scenario, starts the simulator, waits
 * for its port and only then starts the station. Kill ends the station alone, Stop ends both, and
 * Journal reads the SQLite file under the state folder.
 */
#include "Site.h"

#include <csignal>
#include <filesystem>
#include <fstream>

#include "Holders.h"
#include "Polling.h"
#include "journal/JournalFormat.h"
#include "journal/JournalReader.h"

namespace {
constexpr unsigned StartMs = 30000;
constexpr unsigned ExitMs = 15000;
}  // namespace

TestSite::TestSite(std::string place, std::string siteName, int comNumber)
    : folder(std::move(place)), name(std::move(siteName)), com(comNumber)
{
    std::filesystem::create_directories(folder + "/config/Ostel");
    std::filesystem::create_directories(folder + "/bin");
    std::filesystem::create_directories(folder + "/runtime");
    // Owner only (0700), as the XDG rules ask of a runtime folder; Start passes this one as
    // XDG_RUNTIME_DIR.
    std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all);
    // The station in a folder of its own, so that its log lands there.
    std::filesystem::copy_file(P2B_STATION, folder + "/bin/P2B_dazove3");
}

std::string TestSite::Start(const std::string& scenario, int brokerPort)
{
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // process reads it.
    std::ofstream(folder + "/config/Ostel/P2B poller.conf")
        << "[Settings]\nPortNumber=" << com << "\nLog=0\n[Mqtt]\nHost=127.0.0.1\nPort=" << brokerPort
        << "\nStationId=" << name << "\n";
    std::ofstream(folder + "/scenario.txt") << scenario;
    const std::string config = "XDG_CONFIG_HOME=" + folder + "/config";
    if (!simulator.Start({P2B_SIMULATOR, "--com", std::to_string(com), "--scenario", folder + "/scenario.txt"}, {config},
                         folder + "/simulator.out"))
        return "the simulator did not start";
    const std::string port = folder + "/config/Ostel/ports/COM" + std::to_string(com);
    std::error_code error;
    // The port is a symbolic link, and is_character_file follows it, so the wait ends only once
    // the terminal behind the link exists too.
    if (!WaitUntil([&] { return std::filesystem::is_character_file(port, error); }, StartMs))
        return "no port from the simulator: " + ReadWhole(folder + "/simulator.out");
    const std::string terminal = std::filesystem::read_symlink(port, error).string();
    if (!station.Start({folder + "/bin/P2B_dazove3"},
                       {config, "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + folder + "/runtime",
                        "XDG_STATE_HOME=" + folder + "/state"},
                       folder + "/station.out"))
        return "the station did not start";
    const std::string problem = ProblemHolding(station, simulator.Pid(), terminal, StartMs);
    return problem.empty() ? std::string() : problem + ReadWhole(folder + "/station.out");
}

void TestSite::Kill()
{
    station.Signal(SIGKILL);
    station.WaitForExit(ExitMs);
}

void TestSite::Stop()
{
    // The station ends first, while the simulator is still there to serve its port.
    station.Signal(SIGTERM);
    station.WaitForExit(ExitMs);
    simulator.Signal(SIGTERM);
    simulator.WaitForExit(ExitMs);
}

std::string TestSite::JournalPath() const
{
    return folder + "/state/Ostel/P2B poller/journal.sqlite";
}

bool TestSite::Journal(std::string& identity, std::vector<JournalEntry>& rows, size_t& acks) const
{
    CJournalReader reader;
    uint64_t id = 0;
    std::vector<JournalAckEntry> acknowledged;
    // A failed step leaves identity and acks as they were, but rows may already be filled.
    if (!reader.Open(JournalPath()) || !reader.Identity(id) || !reader.Since({}, 0, 1 << 30, rows) ||
        !reader.AcksSince({}, 0, 1 << 30, acknowledged))
        return false;
    identity = IdentityText(id);
    acks = acknowledged.size();
    return true;
}
