// The station's program ends in order on the signals a service manager, a
// terminal or a closed session sends: it exits by itself with status 0 (not
// killed by the signal), and its log holds whole lines only.
#include <cstring>

#include "StationFixture.h"

namespace {

TEST_F(StationAgainstSimulator, EndingSignalsEndTheStationInOrder) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        if (!simulator.Running()) StartSimulator("1 alarm 10300000 zone 3\n");
        ASSERT_FALSE(HasFatalFailure());
        std::filesystem::remove(LogPath());  // the last run's lines would say "up" too early
        StartStation();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitWhileMoving([this] { return LogHas(Root, "есть связь"); })) << Diagnosis();
        station.Signal(signal);
        ASSERT_TRUE(station.WaitForExit(ExitMs)) << "the station did not end";
        EXPECT_TRUE(WIFEXITED(station.Status()) && WEXITSTATUS(station.Status()) == 0)
            << "wait status " << station.Status() << "\n" << ReadWhole(StationOutput());
        EXPECT_FALSE(Log().empty());  // every line whole, or Log() fails the test
    }
    simulator.Signal(SIGTERM);
    EXPECT_TRUE(simulator.WaitForExit(ExitMs));
}

// A settings file that is a pipe once held the window's thread in open():
// no window, no poll, no end on SIGTERM. Now the station starts with its
// defaults (COM1, no log), its panel's records are acknowledged, and it ends.
TEST_F(StationAgainstSimulator, ASettingsFileThatIsAPipeHoldsNothingUp) {
    const std::string settings = config + "/Ostel/P2B poller.conf";
    std::filesystem::remove(settings);
    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    Start("1 alarm 10300000 zone 3\n");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitWhileMoving([this] { return !Records().empty(); })) << Diagnosis();
    StopBoth();
    EXPECT_TRUE(WIFEXITED(station.Status()) && WEXITSTATUS(station.Status()) == 0) << ReadWhole(StationOutput());
    struct stat node;
    EXPECT_TRUE(stat(settings.c_str(), &node) == 0 && S_ISFIFO(node.st_mode)) << "the pipe is left as it was";
}

}  // namespace
