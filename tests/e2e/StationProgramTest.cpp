// The station's program before its window: the command line and a missing display.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

#include "Child.h"
#include "Polling.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned ExitMs = 15000;

// No display of any kind: a program that tries to open its window ends with 1.
const std::vector<std::string> NoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};

class StationProgram : public ::testing::Test {
protected:
    StationProgram() {
        char pattern[] = "/tmp/p2b_stationprog_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
    }

    ~StationProgram() override {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // Runs the station to its end; the exit code, its output in output.
    int Run(std::vector<std::string> arguments, std::vector<std::string> environment, std::string& output) {
        arguments.insert(arguments.begin(), P2B_STATION);
        environment.push_back("XDG_CONFIG_HOME=" + folder);
        Child child;
        EXPECT_TRUE(child.Start(arguments, environment, folder + "/output.txt"));
        EXPECT_TRUE(child.WaitForExit(ExitMs)) << "still running";
        output = ReadWhole(folder + "/output.txt");
        return WIFEXITED(child.Status()) ? WEXITSTATUS(child.Status()) : -1;
    }

    std::string folder;
};

struct Case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> said;
};

// Without a display, so that none of these reaches the window.
TEST_F(StationProgram, CommandLineEndsBeforeTheWindow) {
    const Case cases[] = {
        {{"--help"}, 0, {"Usage: ", "-h, --help", "-v, --version", "P2B_dazove3(1)"}},
        {{"-h"}, 0, {"-h, --help", "-v, --version"}},
        {{"--version"}, 0, {"P2B_dazove3 " P2B_VERSION "\n"}},
        {{"-v"}, 0, {"P2B_dazove3 " P2B_VERSION "\n"}},
        {{"--bogus"}, 2, {"P2B_dazove3: Unknown option 'bogus'.", "--help lists the options"}},
        {{"-platform", "offscreen"}, 2, {"Unknown option 'platform'."}},
        {{"--help-all"}, 2, {"Unknown option 'help-all'."}},
        {{"COM1"}, 2, {"P2B_dazove3: unexpected argument 'COM1'"}},
    };
    for (const Case& row : cases) {
        std::string output;
        EXPECT_EQ(Run(row.arguments, NoDisplay, output), row.status) << row.arguments[0] << "\n" << output;
        for (const std::string& words : row.said)
            EXPECT_NE(output.find(words), std::string::npos) << row.arguments[0] << ": " << words << "\n" << output;
    }
}

TEST_F(StationProgram, WithoutADisplaySaysSoInOneLine) {
    std::string output;
    EXPECT_EQ(Run({}, NoDisplay, output), 1);
    EXPECT_EQ(output, "P2B_dazove3: no display: set DISPLAY or run it under a desktop\n");
}

TEST_F(StationProgram, ADisplayThatIsNotThereEndsWithOne) {
    const std::string display = ":64999";
    if (fs::exists("/tmp/.X11-unix/X64999")) GTEST_SKIP() << "an X server runs on " << display;
    std::string output;
    EXPECT_EQ(Run({}, {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, output), 1) << output;
    EXPECT_NE(output.find("P2B_dazove3: cannot open the display \"" + display + "\""), std::string::npos) << output;
}

}  // namespace
