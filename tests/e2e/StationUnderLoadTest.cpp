// The station under load: a burst of a thousand records through spoilt and
// lost answers and a cut line, and a station killed in the middle of a burst
// and started again.
#include "Flood.h"
#include "StationFixture.h"
#include "journal/Journal.h"
#include "journal/JournalReader.h"

namespace {

constexpr size_t Burst = 1000;
// The burst's last line, in no report of the default site.
const std::string MarkerLine = "event 10300000 0 0 51\n";

// The journal's records as log keys, in the order written.
std::vector<LogKey> JournalKeys(const std::string& path) {
    CJournalReader reader;
    std::vector<JournalEntry> entries;
    EXPECT_TRUE(reader.Open(path) && reader.Since({}, 0, 1 << 30, entries)) << path;
    std::vector<LogKey> keys;
    for (const JournalEntry& e : entries) keys.push_back({e.record.serial, e.record.text});
    return keys;
}

// The last lines only: a whole flood is too much for a message.
std::string Tail(const std::vector<LogKey>& lines, size_t count = 40) {
    size_t from = lines.size() > count ? lines.size() - count : 0;
    return Show(std::vector<LogKey>(lines.begin() + static_cast<long>(from), lines.end()));
}

std::vector<LogKey> FloodKeys(size_t first, size_t count) {
    std::vector<LogKey> keys;
    for (size_t k = first; k < first + count; ++k) keys.push_back(MakeRecorded(FloodRecord(k)).key);
    return keys;
}

class StationUnderLoad : public StationAgainstSimulator {
protected:
    // All that the site had to send, the burst and the marker and a report for
    // each contact, has been acknowledged, and the last of it logged.
    bool AllDelivered(size_t contacts) const {
        std::vector<Recorded> records = Records();
        const size_t due = RecordsToDeliver(records, FloodKeys(0, 1).front(), Burst + 1, contacts);
        if (due == 0 || records.size() < due) return false;
        std::vector<LogKey> panel = PanelLog();
        return !panel.empty() && panel.back() == records.back().key;
    }

    size_t Due(size_t contacts) const {
        return RecordsToDeliver(Records(), FloodKeys(0, 1).front(), Burst + 1, contacts);
    }

    std::string Diagnosis() const {
        std::string console = ReadWhole(SimulatorOutput());
        return "log:\n" + Tail(Log()) + "records:\n" + Tail(KeysOf(Records())) + "simulator:\n" +
               console.substr(console.size() > 3000 ? console.size() - 3000 : 0);
    }

    // Every record the burst queued was acknowledged once, in order.
    void ExpectBurstAcknowledged() const {
        Tally burst = Match(FloodKeys(0, Burst), KeysOf(Records()));
        EXPECT_EQ(burst.inOrder, Burst) << Summary(burst);
    }
};

TEST_F(StationUnderLoad, ThousandRecordsThroughSpoiltAndLostAnswersAndACut) {
    // The burst takes more than ten seconds at the protocol's best, so the
    // line is cut in the middle of it.
    Start(FloodLines(1, 0, Burst) + "1 " + MarkerLine + "4 cut 3\n", {"--corrupt-every", "20", "--drop-every", "33"});
    ASSERT_TRUE(WaitWhileMoving([this] { return AllDelivered(Contacts(Log())); })) << Diagnosis();
    StopBoth();

    std::vector<LogKey> log = Log();
    EXPECT_EQ(Records().size(), Due(2)) << "nothing more came";
    EXPECT_EQ(CountText(log, "связь потеряна"), 1u) << "the cut, and nothing else, broke the link";
    EXPECT_EQ(CountText(log, "связь восстановлена"), 1u);
    ExpectBurstAcknowledged();
    Tally tally = Match(KeysOf(Records()), PanelLines(log));
    EXPECT_EQ(tally.lost, 0u) << Summary(tally);
    EXPECT_EQ(tally.reordered, 0u) << Summary(tally);
    EXPECT_EQ(tally.unexpected, 0u) << Summary(tally);
    EXPECT_LE(tally.doubled, 1u) << "only the record in flight at the cut may come twice\n" << Summary(tally);
    EXPECT_EQ(tally.inOrder, tally.records) << Summary(tally);
}

// The station writes a record's line with one write() before it posts the
// row, so whatever the event list showed when the station was killed is in the
// log; the log must then hold whole lines only, in order, a gap-free prefix
// of what the simulator recorded, the record in flight at most doubled.
TEST_F(StationUnderLoad, KilledInABurstItsLogIsAWholePrefixAndItStartsAgain) {
    Start(FloodLines(1, 0, Burst) + "1 " + MarkerLine);
    const size_t killAt = 300;
    ASSERT_TRUE(WaitWhileMoving([this] { return PanelLog().size() >= killAt; })) << Diagnosis();
    station.Signal(SIGKILL);
    ASSERT_TRUE(station.WaitForExit(ExitMs));
    ASSERT_TRUE(WIFSIGNALED(station.Status()) && WTERMSIG(station.Status()) == SIGKILL);

    const std::string bytes = ReadWhole(LogPath());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n') << "the log ends in the middle of a line";
    LogFile killed = ParseLog(bytes);
    EXPECT_TRUE(killed.decoded);
    EXPECT_TRUE(killed.partial.empty());
    EXPECT_TRUE(killed.malformed.empty()) << killed.malformed.front();
    std::vector<LogKey> before = PanelLines(killed.lines);
    ASSERT_GE(before.size(), killAt);
    const size_t report = Due(1) - Burst - 1;  // the site's report before the burst
    ASSERT_LT(before.size(), report + Burst) << "the station was to be killed in the middle of the burst";
    EXPECT_EQ(killed.lines.front().text, "есть связь");

    // A new station, a new log; the rest of the burst comes to it.
    StartStation();
    ASSERT_TRUE(WaitWhileMoving([this] { return AllDelivered(2); })) << Diagnosis();
    StopBoth();
    std::vector<LogKey> records = KeysOf(Records());
    EXPECT_EQ(records.size(), Due(2)) << "nothing more came";
    std::vector<LogKey> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().text, "есть связь") << "the new station's first contact";
    std::vector<LogKey> after = PanelLines(log);
    ExpectBurstAcknowledged();

    // The first log is the records' beginning, line for line.
    ASSERT_LE(before.size(), records.size());
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(before[i], records[i]) << "line " << i << " of the killed station's log\n" << Tail(before);
    // The second is the rest, starting again either with the record in flight
    // at the kill (logged, never acknowledged) or with the one after it.
    const size_t inFlight = before.size() - 1;
    auto restIs = [&](size_t from) {
        return records.size() - from == after.size() && std::equal(after.begin(), after.end(), records.begin() + from);
    };
    EXPECT_TRUE(restIs(inFlight) || restIs(before.size()))
        << Summary(Match(std::vector<LogKey>(records.begin() + static_cast<long>(inFlight), records.end()), after));
    EXPECT_GT(after.size(), report + Burst - before.size()) << "the rest of the burst and the site's report";
}

// The journal is written before the log line, on the poll thread, before the
// record is acknowledged: a station killed in a burst leaves a journal that
// opens as it is and holds every line of the log, the record in flight at
// most besides; the next station goes on in it, and in the end the journal
// holds every record the simulator saw acknowledged.
TEST_F(StationUnderLoad, KilledInABurstItsJournalHoldsEveryLoggedRecordAndGoesOn) {
    Start(FloodLines(1, 0, Burst) + "1 " + MarkerLine);
    ASSERT_TRUE(WaitWhileMoving([this] { return PanelLog().size() >= 300; })) << Diagnosis();
    station.Signal(SIGKILL);
    ASSERT_TRUE(station.WaitForExit(ExitMs));
    const std::vector<LogKey> logged = Log();
    {
        CJournal journal;  // as the next station finds it
        ASSERT_EQ(journal.Open(JournalPath(), 0).opening, CJournal::Opening::Opened);
    }
    const std::vector<LogKey> kept = JournalKeys(JournalPath());
    ASSERT_GE(kept.size(), logged.size());
    EXPECT_LE(kept.size(), logged.size() + 1) << "only the record in flight may be journaled and not logged";
    EXPECT_TRUE(std::equal(logged.begin(), logged.end(), kept.begin())) << Show(kept).substr(0, 3000);

    StartStation();
    ASSERT_TRUE(WaitWhileMoving([this] { return AllDelivered(2); })) << Diagnosis();
    StopBoth();
    Tally tally = Match(KeysOf(Records()), PanelLines(JournalKeys(JournalPath())));
    EXPECT_EQ(tally.lost, 0u) << Summary(tally);
    EXPECT_EQ(tally.reordered, 0u) << Summary(tally);
    EXPECT_EQ(tally.unexpected, 0u) << Summary(tally);
    EXPECT_LE(tally.doubled, 1u) << "only the record in flight at the kill may come twice\n" << Summary(tally);

    CJournalReader reader;
    std::vector<JournalRunEntry> runs;
    ASSERT_TRUE(reader.Open(JournalPath()) && reader.Runs(runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[0].ended.has_value()) << "the killed run never ended";
    EXPECT_EQ(runs[1].run.port, 1u);
    EXPECT_EQ(runs[1].run.device.rfind("/dev/pts/", 0), 0u) << "the simulator's pseudo-terminal: " << runs[1].run.device;
}

}  // namespace
