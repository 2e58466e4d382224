// The station against a simulator whose answers come late, fixed or jittered,
// on a line paced at 9600 baud: every record the panel counts as delivered
// stands in log.txt once, in its place, and the link is never shown lost.
#include "Flood.h"
#include "StationFixture.h"

namespace {

constexpr size_t Burst = 24;
const std::string MarkerLine = "event 10300000 0 0 51\n";

struct SlowLine {
    const char* name;
    unsigned delayMs;
    unsigned jitterMs;
    unsigned dropEvery = 0;  // answers lost and spoilt, never three in a row
    unsigned corruptEvery = 0;
};

void PrintTo(const SlowLine& line, std::ostream* out) { *out << line.name; }

class SlowLineTest : public StationAgainstSimulator, public ::testing::WithParamInterface<SlowLine> {
protected:
    bool AllDelivered() const {
        std::vector<Recorded> records = Records();
        const size_t due = RecordsToDeliver(records, MakeRecorded(FloodRecord(0)).key, Burst + 1, Contacts(Log()));
        if (due == 0 || records.size() < due) return false;
        std::vector<LogKey> panel = PanelLog();
        return !panel.empty() && panel.back() == records.back().key;
    }
};

TEST_P(SlowLineTest, EveryRecordOnceAndInOrder) {
    const SlowLine& line = GetParam();
    std::ofstream(folder + "/site.txt") << "panel 10300000\nlines ok\nzone 1-2\ndevice 1 smoke zone 1\n";
    // Half the burst at once, half while the station fetches the first half.
    std::vector<std::string> options = {"--site", folder + "/site.txt", "--baud", "9600", "--delay-ms",
                                        std::to_string(line.delayMs), "--jitter-ms", std::to_string(line.jitterMs)};
    if (line.dropEvery != 0)
        options.insert(options.end(), {"--drop-every", std::to_string(line.dropEvery), "--corrupt-every",
                                       std::to_string(line.corruptEvery)});
    Start(FloodLines(1, 0, Burst / 2) + FloodLines(2, Burst / 2, Burst / 2) + "2 " + MarkerLine, options);
    ASSERT_TRUE(WaitWhileMoving([this] { return AllDelivered(); })) << Diagnosis();
    StopBoth();

    std::vector<LogKey> log = Log();
    EXPECT_EQ(CountText(log, "связь потеряна"), 0u) << "the link is kept\n" << Show(log);
    Tally tally = Match(KeysOf(Records()), PanelLines(log));
    EXPECT_EQ(tally.lost, 0u) << Summary(tally);
    EXPECT_EQ(tally.reordered, 0u) << Summary(tally);
    EXPECT_EQ(tally.unexpected, 0u) << Summary(tally);
    EXPECT_LE(tally.doubled, CountText(log, "связь потеряна")) << Summary(tally);
    EXPECT_EQ(tally.inOrder, tally.records) << Summary(tally);
}

INSTANTIATE_TEST_SUITE_P(LateAnswers, SlowLineTest,
                         ::testing::Values(SlowLine{"InTime", 0, 0}, SlowLine{"InTimeLosingAnswers", 0, 0, 11, 7},
                                           SlowLine{"Late60", 60, 0},
                                           SlowLine{"Late120", 120, 0}, SlowLine{"Late250", 250, 0},
                                           SlowLine{"Late500", 500, 0}, SlowLine{"Jitter0to300", 0, 300}),
                         [](const ::testing::TestParamInfo<SlowLine>& info) { return std::string(info.param.name); });

}  // namespace
