// The station's real program against the simulator's real program, the log
// compared line by line with what the simulator recorded as sent and
// acknowledged: a short scenario, a cut line, spoilt and lost answers, a
// configuration session and an unplugged port, a site from a file.
#include "StationFixture.h"

namespace {

// Position of the first line with this text from position from on; npos if none.
size_t Find(const std::vector<LogKey>& lines, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].text == text) return i;
    }
    return std::string::npos;
}

// The log's panel lines are the records, one for one, in order, each with its text.
void ExpectLogIsTheRecords(const std::vector<LogKey>& lines, const std::vector<Recorded>& records) {
    ASSERT_EQ(lines.size(), records.size()) << Show(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].serial, records[i].record.serial) << "line " << i;
        EXPECT_EQ(lines[i].text, records[i].key.text) << "line " << i;
    }
}

TEST_F(StationAgainstSimulator, DefaultSiteAndAShortScenario) {
    Start(
        "1 alarm 10300000 zone 3\n"
        "2 smoke 10300000 device 7 level 35\n"
        "3 temp 10300001 device 9 54 rise\n"
        "4 alarm 10310005 device 130\n"
        "5 event 10300000 0 0 51\n");
    ASSERT_TRUE(WaitWhileMoving([this] { return Acknowledged(Root, "восстановилось основное питание"); }))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    std::vector<LogKey> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().text, "есть связь");
    ExpectLogIsTheRecords(PanelLog(), Records());

    // The texts by hand, for the lines that matter most.
    EXPECT_EQ(Count(Root, "включение питания"), 1u);
    EXPECT_EQ(Count(10310005, "включение питания"), 1u);
    EXPECT_TRUE(LogHas(Root, "имеет ведомого 10300001"));
    EXPECT_TRUE(LogHas(Root, "имеет ведомого 10310005"));
    EXPECT_TRUE(LogHas(Root, "Луч(20) блокирован"));
    EXPECT_TRUE(LogHas(Root, "Устройство(036) стало устройство блокировано"));
    EXPECT_TRUE(LogHas(10310005, "Устройство(БК 003) стало норма"));
    EXPECT_TRUE(LogHas(Root, "Луч(3) стал тревога"));
    EXPECT_TRUE(LogHas(Root, "Дымовой датчик (7) стал 0.35 дБ/м"));
    EXPECT_TRUE(LogHas(10300001, "Тепловой датчик (9) температура 54гр есть превышение скорости роста"));
    EXPECT_TRUE(LogHas(10310005, "Устройство(КР6 00.3) стало сработал"));
    EXPECT_TRUE(LogHas(10310005, "Луч(5) стал тревога"));

    // A slave's records come after its master has named it.
    EXPECT_LT(Find(log, "имеет ведомого 10310005"), Find(log, "Устройство(БК 003) стало норма"));
    // The scripted records close the record file, in the scenario's order.
    std::vector<Recorded> records = Records();
    ASSERT_GE(records.size(), 6u);
    const char* const scripted[] = {"Луч(3) стал тревога",
                                    "Дымовой датчик (7) стал 0.35 дБ/м",
                                    "Тепловой датчик (9) температура 54гр есть превышение скорости роста",
                                    "Устройство(КР6 00.3) стало сработал",
                                    "Луч(5) стал тревога",
                                    "восстановилось основное питание"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(records[records.size() - 6 + i].key.text, scripted[i]);
    StopBoth();
}

TEST_F(StationAgainstSimulator, CutLineIsLostAndRestored) {
    Start(
        "1 alarm 10300000 zone 2\n"
        "6 cut 3\n"
        "7 alarm 10300000 zone 5\n"
        "12 event 10300000 0 0 51\n");
    ASSERT_TRUE(WaitWhileMoving([this] { return Acknowledged(Root, "восстановилось основное питание"); }))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    std::vector<LogKey> log = Log();
    size_t lost = Find(log, "связь потеряна");
    ASSERT_NE(lost, std::string::npos) << Show(log);
    size_t restored = Find(log, "связь восстановлена", lost);
    ASSERT_NE(restored, std::string::npos) << Show(log);
    EXPECT_GT(Find(log, "Луч(5) стал тревога", restored), restored);
    EXPECT_GT(Find(log, "переход в рабочий режим", restored), restored) << "the site reports again";
    EXPECT_GT(Find(log, "имеет ведомого 10310005", restored), restored);
    EXPECT_GT(Find(log, "Луч(2) стал тревога", restored), restored) << "with the alarm still on";
    EXPECT_GT(Find(log, "восстановилось основное питание", restored), restored);

    // Every record stands in the log in order; the one in flight when the line
    // went may come twice.
    std::vector<LogKey> lines = PanelLog();
    size_t at = 0;
    for (const Recorded& r : Records()) {
        while (at < lines.size() && !(lines[at].serial == r.record.serial && lines[at].text == r.key.text)) ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << r.key.text << "\n" << Show(lines);
        ++at;
    }
    StopBoth();
}

// Spoilt and lost answers cost attempts, never a record: the fault plan never
// spoils three attempts in a row, and the log holds every record the simulator
// sent and saw acknowledged, once each and in order. Only a loaded machine
// that holds the simulator back for longer than three attempts take loses the
// link; then what a cut does follows (see above): the record in flight may
// come twice, and after the new contact the site reports its whole state
// again, in its record file as in the log, so a state comes once more for
// each later contact. An event never does.
TEST_F(StationAgainstSimulator, SpoiltAndLostAnswersLoseAndDoubleNothing) {
    struct Scripted {
        uint32_t serial;
        const char* text;
        bool state;  // in the site's report
    };
    const Scripted scripted[] = {
        {Root, "Луч(1) стал тревога", true},
        {Root, "Дымовой датчик (3) стал 0.20 дБ/м", true},
        {Root, "Тепловой датчик (25) температура 40гр", true},
        {Root, "Л1=ОК Л2=ОК Кольцо=ОК Изоляция=утечка ", true},
        {10300001, "Луч(6) стал неисправность", true},
        {10310005, "Дымовой датчик (2) запыленность 55%", true},
        {10310005, "Луч(8) стал внимание", true},
        {Root, "восстановилось основное питание", false},
    };
    const LogKey first{scripted[0].serial, scripted[0].text};
    const size_t count = std::size(scripted);
    Start(
        "1 alarm 10300000 zone 1\n"
        "1.5 smoke 10300000 device 3 level 20\n"
        "2 temp 10300000 device 25 40\n"
        "2.5 lines 10300000 leak\n"
        "3 fault 10300001 zone 6\n"
        "3.5 dust 10310005 device 2 level 55\n"
        "4 attention 10310005 zone 8\n"
        "4.5 event 10300000 0 0 51\n",
        {"--corrupt-every", "7", "--drop-every", "11", "--trace"});
    // All that the site had to send for the contacts so far is acknowledged and
    // logged. The trace grows with every request: only the log and the record
    // file tell a stuck run.
    auto delivered = [&] {
        const std::vector<Recorded> records = Records();
        const std::vector<LogKey> log = Log();
        const size_t due = RecordsToDeliver(records, first, count, Contacts(log));
        const std::vector<LogKey> panel = PanelLines(log);
        return due != 0 && records.size() >= due && !panel.empty() && panel.back() == records.back().key;
    };
    ASSERT_TRUE(WaitWhileGrowing(delivered, {LogPath(), RecordPath()}, StallMs, RunLimitMs)) << Diagnosis();
    StopBoth();

    const std::vector<LogKey> log = Log();
    const std::vector<Recorded> records = Records();
    const size_t contacts = Contacts(log);
    const size_t losses = CountText(log, "связь потеряна");
    EXPECT_EQ(records.size(), RecordsToDeliver(records, first, count, contacts))
        << "the site sent its reports and the scenario, nothing else";
    const Tally tally = Match(KeysOf(records), PanelLines(log));
    EXPECT_EQ(tally.lost, 0u) << Summary(tally);
    EXPECT_EQ(tally.reordered, 0u) << Summary(tally);
    EXPECT_EQ(tally.unexpected, 0u) << Summary(tally);
    EXPECT_LE(tally.doubled, losses) << "only a record in flight when the link went may come twice\n"
                                     << Summary(tally);
    size_t last = 0;
    for (const Scripted& r : scripted) {
        const size_t times = Count(r.serial, r.text);
        EXPECT_GE(times, 1u) << r.text;
        EXPECT_LE(times, (r.state ? contacts : 1u) + losses) << r.text << "; contacts " << contacts;
        const size_t at = Find(log, r.text);
        EXPECT_GT(at, last) << "out of order: " << r.text;
        last = at;
    }
    if (HasFailure())
        ADD_FAILURE() << losses << " link losses; the log with its link lines, then the simulator's trace:\n"
                      << Diagnosis();
}

TEST_F(StationAgainstSimulator, ConfigurationSessionAndUnpluggedPort) {
    Start(
        "1 config 10300000\n"
        "3 work 10300000\n"
        "6 unplug 2\n"
        "7 alarm 10300001 zone 4\n"
        "11 event 10300000 0 0 51\n");
    ASSERT_TRUE(WaitWhileMoving([this] { return Acknowledged(Root, "восстановилось основное питание"); }))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    std::vector<LogKey> log = Log();
    size_t entered = Find(log, "переход в режим конфигурирования с прибора");
    ASSERT_NE(entered, std::string::npos) << Show(log);
    size_t left = Find(log, "выход из режима конфигурирования с прибора", entered);
    ASSERT_NE(left, std::string::npos) << Show(log);
    EXPECT_GT(Find(log, "переход в рабочий режим", left), left);
    EXPECT_GT(Find(log, "имеет ведомого 10310005", left), left) << "the slaves are named again";
    size_t lost = Find(log, "связь потеряна", left);
    ASSERT_NE(lost, std::string::npos) << Show(log);
    size_t restored = Find(log, "связь восстановлена", lost);
    ASSERT_NE(restored, std::string::npos) << Show(log);
    EXPECT_GT(Find(log, "Луч(4) стал тревога", restored), restored);
    EXPECT_GT(Find(log, "имеет ведомого 10300001", restored), restored) << "the site reports again";
    StopBoth();
}

TEST_F(StationAgainstSimulator, SiteFromAFileWithASlaveOfASlave) {
    Start("3 alarm 10310200 device 2\n4 event 10300100 0 0 51\n", {"--site", P2B_SITES_DIR "/two-levels.txt"});
    ASSERT_TRUE(WaitWhileMoving([this] { return Acknowledged(10300100, "восстановилось основное питание"); }))
        << Show(Log()) << ReadWhole(folder + "/simulator.out");
    ExpectLogIsTheRecords(PanelLog(), Records());
    std::vector<LogKey> log = Log();
    size_t named = Find(log, "имеет ведомого 10310200");
    ASSERT_NE(named, std::string::npos) << Show(log);
    EXPECT_EQ(log[named].serial, 10300101u) << "the middle panel names the third";
    EXPECT_GT(Find(log, "Устройство(БК 001) стало норма", named), named);
    EXPECT_TRUE(LogHas(10310200, "Устройство(КР2 01.1) стало сработал"));
    StopBoth();
}

}  // namespace
