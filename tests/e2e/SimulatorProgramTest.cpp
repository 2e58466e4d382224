// The simulator's program on its own: its help, its refusals, its port entry.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Child.h"
#include "Polling.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned ExitMs = 15000;

class SimulatorProgram : public ::testing::Test {
protected:
    SimulatorProgram() {
        char pattern[] = "/tmp/p2b_simprog_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
        ports = folder + "/Ostel/ports";
    }

    ~SimulatorProgram() override {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // Runs the simulator to its end; the exit code, its output in output.
    int Run(std::vector<std::string> arguments, std::string& output) {
        arguments.insert(arguments.begin(), P2B_SIMULATOR);
        Child child;
        EXPECT_TRUE(child.Start(arguments, {"XDG_CONFIG_HOME=" + folder}, Output()));
        EXPECT_TRUE(child.WaitForExit(ExitMs)) << "still running";
        output = ReadWhole(Output());
        return WIFEXITED(child.Status()) ? WEXITSTATUS(child.Status()) : -1;
    }

    std::string Write(const std::string& name, const std::string& text) {
        std::string path = folder + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    std::string Output() const { return folder + "/output.txt"; }

    std::string folder;
    std::string ports;
};

TEST_F(SimulatorProgram, HelpExplainsEveryOptionAndCommand) {
    for (const char* help : {"--help", "-h"}) {
        std::string output;
        ASSERT_EQ(Run({help}, output), 0) << help;
        for (const char* word : {"--com N", "--site FILE", "--scenario FILE", "--record FILE", "--trace",
                                 "--corrupt-every K", "--drop-every K", "--delay-ms D", "-h, --help", "--version",
                                 "alarm", "smoke", "temp", "lines", "config", "work", "event", "cut SECONDS",
                                 "unplug SECONDS", "quit"})
            EXPECT_NE(output.find(word), std::string::npos) << help << ": " << word;
    }
}

TEST_F(SimulatorProgram, VersionIsTheProjects) {
    std::string output;
    ASSERT_EQ(Run({"--version"}, output), 0);
    EXPECT_EQ(output, "p2b-panel-sim " P2B_VERSION "\n");
}

struct Refusal {
    std::vector<std::string> arguments;
    std::string message;
};

TEST_F(SimulatorProgram, RefusesBadInputBeforeItStarts) {
    std::string badLine = Write("bad.txt", "1 alarm 10300000 zone 3\n2 alarm 10300000 room 3\n");
    std::string foreignZone = Write("foreign.txt", "5 alarm 10300000 zone 99\n");
    std::string badSite = Write("site.txt", "panel 10300000\nzone 1\ndevice 1 smoke zone 2\n");
    const Refusal refusals[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--com"}, "--com needs a value"},
        {{"--com", "0"}, "--com: expected a COM port number (1..255), got \"0\""},
        {{"--drop-every", "often"}, "--drop-every: expected a count (1..1000000), got \"often\""},
        {{"--site", "/nonexistent/site.txt"}, "cannot read /nonexistent/site.txt: No such file or directory"},
        {{"--scenario=/nonexistent/s.txt"}, "cannot read /nonexistent/s.txt: No such file or directory"},
        {{"--record", "/nonexistent/r.txt"}, "cannot write /nonexistent/r.txt: No such file or directory"},
        {{"--site", badSite}, badSite + ", line 3: zone 2 is not listed before it"},
        {{"--scenario", badLine}, badLine + ", line 2: expected \"zone\" or \"device\", got \"room\""},
        {{"--scenario", foreignZone}, foreignZone + ", line 1: panel 10300000 has no zone 99 in use"},
    };
    for (const Refusal& row : refusals) {
        std::string output;
        EXPECT_EQ(Run(row.arguments, output), 2) << row.message;
        EXPECT_NE(output.find(row.message), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(ports + "/COM1")) << row.message;
    }
}

// Also unplugged entries of someone else's adapter would be replaced; one that
// leads to a device is not.
TEST_F(SimulatorProgram, LeavesAnotherDevicesEntryAlone) {
    fs::create_directories(ports);
    fs::create_symlink("/dev/null", ports + "/COM3");
    std::string output;
    EXPECT_EQ(Run({"--com", "3"}, output), 1);
    EXPECT_NE(output.find("leads to a device already"), std::string::npos) << output;
    EXPECT_EQ(fs::read_symlink(ports + "/COM3"), "/dev/null");
}

TEST_F(SimulatorProgram, InterruptRemovesItsEntry) {
    Child child;
    ASSERT_TRUE(child.Start({P2B_SIMULATOR, "--com", "4"}, {"XDG_CONFIG_HOME=" + folder}, Output()));
    std::string entry = ports + "/COM4";
    auto portThere = [&entry] {
        struct stat target {};
        return stat(entry.c_str(), &target) == 0 && S_ISCHR(target.st_mode);
    };
    ASSERT_TRUE(WaitUntil(portThere, 30000)) << ReadWhole(Output());
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForExit(ExitMs));
    EXPECT_TRUE(WIFEXITED(child.Status()) && WEXITSTATUS(child.Status()) == 0);
    std::error_code error;
    EXPECT_FALSE(fs::is_symlink(entry, error));
    EXPECT_NE(ReadWhole(Output()).find("COM4 -> /dev/pts/"), std::string::npos);
}

}  // namespace
