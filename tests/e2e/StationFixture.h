#pragma once
// The station's real program against the simulator's real program: a private
// settings folder and port folder, the station copied into a folder of its
// own so that its log.txt lands there, and what the log holds next to what the
// simulator recorded as sent and acknowledged.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "Child.h"
#include "LogMatch.h"
#include "Polling.h"

constexpr unsigned WaitMs = 100000;  // generous: the machine is shared and noisy
constexpr unsigned ExitMs = 15000;
constexpr uint32_t Root = 10300000;

class StationAgainstSimulator : public ::testing::Test {
protected:
    StationAgainstSimulator() {
        char pattern[] = "/tmp/p2b_e2e_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
        config = folder + "/config";
        bin = folder + "/bin";
        std::filesystem::create_directories(config + "/Ostel");
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(folder + "/runtime");
        std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all);
        std::ofstream(config + "/Ostel/P2B poller.conf") << "[Settings]\nPortNumber=1\nLog=1\n";
        std::filesystem::copy_file(P2B_STATION, bin + "/P2B_dazove3");
    }

    ~StationAgainstSimulator() override {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // The simulator with this scenario, then the station once the port is there.
    void Start(const std::string& scenario, const std::vector<std::string>& options = {}) {
        StartSimulator(scenario, options);
        if (!HasFatalFailure()) StartStation();
    }

    void StartSimulator(const std::string& scenario, const std::vector<std::string>& options = {}) {
        std::ofstream(folder + "/scenario.txt") << scenario;
        std::vector<std::string> arguments = {P2B_SIMULATOR, "--com", "1", "--record", RecordPath(),
                                              "--scenario", folder + "/scenario.txt"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_TRUE(simulator.Start(arguments, {"XDG_CONFIG_HOME=" + config}, SimulatorOutput()));
        ASSERT_TRUE(WaitUntil([this] { return PortIsThere(); }, 10000)) << ReadWhole(SimulatorOutput());
    }

    // Each run of the station writes its output to a file of its own.
    void StartStation() {
        ++stationRuns;
        ASSERT_TRUE(station.Start({bin + "/P2B_dazove3"},
                                  {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen",
                                   "XDG_RUNTIME_DIR=" + folder + "/runtime"},
                                  StationOutput()));
    }

    // SIGTERM for both; neither may hang, and the simulator takes its port entry away.
    void StopBoth() {
        station.Signal(SIGTERM);
        EXPECT_TRUE(station.WaitForExit(ExitMs)) << "the station did not end on SIGTERM";
        simulator.Signal(SIGTERM);
        ASSERT_TRUE(simulator.WaitForExit(ExitMs)) << "the simulator did not end on SIGTERM";
        EXPECT_TRUE(WIFEXITED(simulator.Status()) && WEXITSTATUS(simulator.Status()) == 0)
            << ReadWhole(SimulatorOutput());
        std::error_code error;
        EXPECT_FALSE(std::filesystem::is_symlink(PortEntry(), error)) << "the simulator left COM1 behind";
    }

    std::string PortEntry() const { return config + "/Ostel/ports/COM1"; }
    std::string RecordPath() const { return folder + "/record.txt"; }
    std::string LogPath() const { return bin + "/log.txt"; }
    std::string SimulatorOutput() const { return folder + "/simulator.out"; }
    std::string StationOutput() const { return folder + "/station" + std::to_string(stationRuns) + ".out"; }

    bool PortIsThere() const {
        struct stat target;
        return stat(PortEntry().c_str(), &target) == 0 && S_ISCHR(target.st_mode);
    }

    // Every complete line of log.txt, decoded; a line in the making is left for later.
    std::vector<LogKey> Log() const {
        LogFile log = ReadLog(LogPath());
        EXPECT_TRUE(log.decoded) << "the log is not code page 866";
        for (const std::string& line : log.malformed) ADD_FAILURE() << "not a log line: " << line;
        return log.lines;
    }

    // The log without the station's own link lines: what the panels sent.
    std::vector<LogKey> PanelLog() const { return PanelLines(Log()); }

    // Every complete line of the record file, with the station's text for it.
    std::vector<Recorded> Records() const {
        std::vector<std::string> bad;
        std::vector<Recorded> records = ReadRecords(RecordPath(), &bad);
        for (const std::string& line : bad) ADD_FAILURE() << "not a record: " << line;
        return records;
    }

    bool LogHas(uint32_t serial, const std::string& text) const { return Count(serial, text) > 0; }

    size_t Count(uint32_t serial, const std::string& text) const {
        size_t count = 0;
        for (const LogKey& line : Log()) count += line.serial == serial && line.text == text;
        return count;
    }

    // The scenario is over when its last record has been acknowledged, and so
    // logged before, since the station logs a record as it fetches it.
    bool Acknowledged(uint32_t serial, const std::string& lastText) const {
        std::vector<Recorded> records = Records();
        return !records.empty() && records.back().key.text == lastText && records.back().record.serial == serial &&
               LogHas(serial, lastText);
    }

    std::string Diagnosis() const { return Show(Log()) + ReadWhole(SimulatorOutput()); }

    std::string folder, config, bin;
    Child simulator;
    Child station;
    int stationRuns = 0;
};
