// The station against a simulator on a line paced at 9600 baud that answers in
// time and loses answers now and then, and is cut for a second: the station
// keeps the line's own pace, read from the simulator's trace of every request.
// The simulator stamps a request when it wakes for it, so a lower bound here
// leaves room for a late stamp of the first of two requests; the port's and the
// exchanges' tests bound the same waits from the station's side.
#include <algorithm>
#include <sstream>

#include "StationFixture.h"

namespace {

constexpr uint64_t StampSlackMs = 10;
// One gap may be held back by a loaded machine; their median may not, and no
// gap comes near the second that a wait for a late answer would take.
constexpr uint64_t MedianMarginMs = 30;
constexpr uint64_t GapMarginMs = 300;

uint64_t Median(std::vector<uint64_t> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Traced {
    uint64_t ms;  // time of day
    std::string frame;
};

// The trace's request lines, and where the cut began and ended among them.
struct Trace {
    std::vector<Traced> requests;
    size_t contactAt = 0;
    size_t cutAt = 0;
    size_t restoredAt = 0;
};

Trace ReadTrace(const std::string& path) {
    Trace trace;
    std::istringstream text(ReadWhole(path));
    std::string line;
    while (std::getline(text, line)) {
        unsigned h, m, s, ms;
        char name[64];
        if (std::sscanf(line.c_str(), "%u:%u:%u.%u  %63s", &h, &m, &s, &ms, name) == 5) {
            trace.requests.push_back({((h * 60ull + m) * 60 + s) * 1000 + ms, line.substr(14)});
        } else if (line.rfind("station in contact", 0) == 0 && trace.contactAt == 0) {
            trace.contactAt = trace.requests.size();
        } else if (line.rfind("line cut for", 0) == 0) {
            trace.cutAt = trace.requests.size();
        } else if (line == "line restored") {
            trace.restoredAt = trace.requests.size();
        }
    }
    return trace;
}

bool Identifies(const Traced& request) { return request.frame.rfind("AssignAddress", 0) == 0; }

class LossyLine : public StationAgainstSimulator {};

TEST_F(LossyLine, LostAnswersAndSilenceCostTheLinesPace) {
    std::ofstream(folder + "/site.txt") << "panel 10300000\nlines ok\nzone 1-2\ndevice 1 smoke zone 1\n";
    Start("3 cut 1\n5 event 10300000 0 0 51\n",
          {"--site", folder + "/site.txt", "--baud", "9600", "--trace", "--drop-every", "11"});
    ASSERT_TRUE(WaitWhileMoving([this] { return Acknowledged(Root, "восстановилось основное питание"); }))
        << Show(Log()) << ReadWhole(SimulatorOutput());
    StopBoth();
    EXPECT_EQ(CountText(Log(), "связь потеряна"), 1u) << "the cut, and no lost answer, broke the link\n" << Show(Log());

    const Trace trace = ReadTrace(SimulatorOutput());
    ASSERT_GT(trace.contactAt, 0u);
    ASSERT_GT(trace.cutAt, trace.contactAt + 20);
    ASSERT_GT(trace.restoredAt, trace.cutAt + 4);
    const std::vector<Traced>& r = trace.requests;
    // From the station's first contact, when the line's own time is known, to
    // the cut: every 11th answer lost costs the read and the pause, 100 + 10
    // ms, or 3 + 100 + 10 after a later attempt; nothing costs more.
    std::vector<uint64_t> losses;
    for (size_t i = trace.contactAt + 1; i < trace.cutAt; ++i) {
        const uint64_t gap = r[i].ms - r[i - 1].ms;
        EXPECT_LE(gap, 113 + GapMarginMs) << "before " << r[i].frame;
        if (gap >= 60)
            losses.push_back(gap);
    }
    ASSERT_GE(losses.size(), 2u) << "the simulator lost answers";
    EXPECT_GE(Median(losses), 110 - StampSlackMs);
    EXPECT_LE(Median(losses), 113 + MedianMarginMs);

    // The cut: the three attempts of one exchange unanswered (the first may
    // have lost its answer just before), 336 ms from the first to the end of
    // the last one's read; then, the link given up, the identification after
    // the pause, with the settled write's longer line time.
    size_t identify = trace.cutAt;
    while (identify < trace.restoredAt && !Identifies(r[identify])) ++identify;
    ASSERT_LT(identify, trace.restoredAt);
    ASSERT_GE(identify, trace.cutAt + 2);
    ASSERT_GE(identify, 3u);
    EXPECT_EQ(r[identify - 3].frame, r[identify - 1].frame) << "three attempts, then the identification";
    EXPECT_EQ(r[identify - 2].frame, r[identify - 1].frame) << "three attempts, then the identification";
    const uint64_t toLoss = r[identify].ms - r[identify - 3].ms;
    EXPECT_GE(toLoss, 336 + 10 - StampSlackMs);
    EXPECT_LE(toLoss, 336 + 10 + 3 + GapMarginMs) << "with the journal's write of the loss";
    // The dead line is asked again at the pace of one settled write and its
    // deadline read: 10 + 6 + 100 ms.
    std::vector<uint64_t> again;
    for (size_t i = identify + 1; i < trace.restoredAt; ++i) {
        const uint64_t gap = r[i].ms - r[i - 1].ms;
        EXPECT_TRUE(Identifies(r[i])) << r[i].frame;
        EXPECT_LE(gap, 116 + GapMarginMs) << "before " << r[i].frame;
        again.push_back(gap);
    }
    EXPECT_GE(Median(again), 116 - StampSlackMs);
    EXPECT_LE(Median(again), 116 + MedianMarginMs);
}

}  // namespace
