// p2b-journal over a real journal: its options as a table of cases, and
// --follow as the real program while records are written.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Child.h"
#include "Polling.h"
#include "TempFolder.h"
#include "journal/Journal.h"
#include "journal/JournalTool.h"

namespace {

constexpr int64_t Hour = 3600000;
constexpr int64_t T0 = 1772668800000;  // 2026-03-05 00:00 UTC

// Each test starts from a journal already holding four records, a minute of whose times is easy to
// trace: T0 plus 1, 2, 30 and 31 hours. Records go in through the open writer and come back out
// through the tool, which opens the same file by its path. The journal stays open throughout, so
// the tool reads beside a live writer. Changing a record here changes the expected strings and
// line counts in the tests below.
class JournalTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(journal.Open(path, T0).opening, CJournal::Opening::Failed);
        ASSERT_TRUE(journal.BeginRun({1, "/dev/ttyS0", "1.0"}, T0));
        Write(T0 + 1 * Hour, 10300000, 1, "Пожар, зона 1");
        Write(T0 + 2 * Hour, 10310005, 2, "Неисправность \"датчик\"");
        Write(T0 + 30 * Hour, 10300000, 7, "связь потеряна");
        Write(T0 + 31 * Hour, 10310005, 1, "ПОЖАР, зона 2");
    }

    // Index 9 and value 1 are the same in every record, which is why the CSV and JSON expectations
    // show them throughout. A failed ASSERT leaves only this helper, and the calling test runs on.
    void Write(int64_t at, uint32_t serial, uint32_t type, const std::string& text) {
        ASSERT_TRUE(journal.Write({at, 0, serial, type, 9, 1, text}));
    }

    // The exit status, what came out and what went to the error stream.
    struct Run {
        int status;
        std::string out, err;
    };
    Run Tool(std::vector<std::string> args) {
        // The path goes in front so that a case ending in a bare "--serial" still ends the whole
        // command line there and really lacks its value.
        args.insert(args.begin(), {"--path", path});
        std::ostringstream out, err;
        // Nothing sets this flag, so arguments given here must let the tool finish by itself;
        // --follow is tested as a child process instead.
        std::atomic<bool> stop{false};
        const int status = RunJournalTool(args, out, err, stop);
        return {status, out.str(), err.str()};
    }

    TempFolder folder;
    // Built from folder, so it must be declared after it. Members are destroyed in reverse order,
    // so the journal goes before the folder holding its file.
    const std::string path = folder / "journal.sqlite";
    CJournal journal;
};

TEST_F(JournalTool, OptionsSelectAndShapeTheRecords) {
    // The offset is part of the expected text, so these lines hold only while the tool shows local
    // times at +0000.
    const std::string r1 = "2026-03-05 01:00:00 +0000  10300000  Пожар, зона 1\n";
    const std::string r2 = "2026-03-05 02:00:00 +0000  10310005  Неисправность \"датчик\"\n";
    const std::string r3 = "2026-03-06 06:00:00 +0000  10300000  связь потеряна\n";
    const std::string r4 = "2026-03-06 07:00:00 +0000  10310005  ПОЖАР, зона 2\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The bounds are half-open: --until 02:00 drops r2, stamped exactly 02:00:00, while --since
    // 01:00 keeps r1, stamped exactly 01:00:00. That is why 06:00:01 is needed to take in r3. The
    // search ignores case in Cyrillic too, so "пожар" finds both "Пожар" and "ПОЖАР". CSV starts
    // with a byte order mark unless --no-bom is given, and a later --csv-bom brings it back.
    // Refused command lines give status 2 and print no records.
    const Case cases[] = {
        {{}, 0, r1 + r2 + r3 + r4},
        {{"--since", "2026-03-06Z"}, 0, r3 + r4},
        {{"--until", "2026-03-05 02:00Z"}, 0, r1},
        {{"--since", "2026-03-05 01:00Z", "--until", "2026-03-06 06:00:01Z"}, 0, r1 + r2 + r3},
        {{"--serial", "10310005"}, 0, r2 + r4},
        {{"--type", "7"}, 0, r3},
        {{"--grep", "пожар"}, 0, r1 + r4},
        {{"--grep", "пожар", "--serial", "10300000"}, 0, r1},
        {{"--grep", "нет такого"}, 0, ""},
        {{"--csv", "--serial", "10310005", "--until", "2026-03-06Z"},
         0,
         "\xEF\xBB\xBF"
         "time,utc,serial,type,index,value,text,run\r\n"
         "2026-03-05 02:00:00 +0000,2026-03-05T02:00:00.000Z,10310005,2,9,1,\"Неисправность \"\"датчик\"\"\",1\r\n"},
        {{"--csv", "--no-bom", "--type", "7"},
         0,
         "time,utc,serial,type,index,value,text,run\r\n"
         "2026-03-06 06:00:00 +0000,2026-03-06T06:00:00.000Z,10300000,7,9,1,связь потеряна,1\r\n"},
        {{"--no-bom", "--csv-bom", "--csv", "--type", "7"},
         0,
         "\xEF\xBB\xBF"
         "time,utc,serial,type,index,value,text,run\r\n"
         "2026-03-06 06:00:00 +0000,2026-03-06T06:00:00.000Z,10300000,7,9,1,связь потеряна,1\r\n"},
        {{"--since=2026-03-06Z", "--type=7"}, 0, r3},
        {{"--json", "--type", "7"},
         0,
         "{\"id\":3,\"time\":\"2026-03-06 06:00:00 +0000\",\"utc\":\"2026-03-06T06:00:00.000Z\",\"serial\":10300000,"
         "\"type\":7,\"index\":9,\"value\":1,\"text\":\"связь потеряна\",\"run\":1}\n"},
        {{"--csv", "--json"}, 2, ""},
        {{"--since", "вчера"}, 2, ""},
        {{"--serial", "-5"}, 2, ""},
        {{"--serial"}, 2, ""},
        {{"--colour"}, 2, ""},
        {{"--serial", "1", "extra"}, 2, ""},
        {{"--since", "25:00"}, 2, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const Run run = Tool(c.args);
        EXPECT_EQ(run.status, c.status) << shown << run.err;
        EXPECT_EQ(run.out, c.out) << shown;
        // Checked in both directions: a success must leave the error stream empty, and a refusal
        // must say something there.
        EXPECT_EQ(run.err.empty(), c.status == 0) << shown << run.err;
    }
}

// Help and version need no journal; a time of today and a span before now select as the full forms do.
TEST_F(JournalTool, HelpVersionAndShortTimes) {
    std::ostringstream out, err;
    std::atomic<bool> stop{false};
    for (const char* help : {"-h", "--help"}) {
        out.str("");
        EXPECT_EQ(RunJournalTool({help, "--path", folder / "none.sqlite"}, out, err, stop), 0) << help;
        EXPECT_NE(out.str().find("--since TIME"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("-3d"), std::string::npos);
    }
    // The stream keeps what earlier calls wrote, so it is emptied before the exact comparison.
    out.str("");
    EXPECT_EQ(RunJournalTool({"--version"}, out, err, stop), 0);
    EXPECT_EQ(out.str(), "p2b-journal 1.0\n");
    // This stream is never emptied, so the one check covers both help calls and the version call.
    EXPECT_EQ(err.str(), "");

    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    Write(now - 3 * Hour, 10300000, 1, "три часа назад");
    Write(now - 1 * Hour, 10300000, 1, "час назад");
    // Two hours back falls between the two new records, so the older must be missing and the newer
    // present.
    EXPECT_EQ(Tool({"--since", "-2h", "--grep", "назад"}).out.find("три часа"), std::string::npos);
    EXPECT_NE(Tool({"--since", "-2h", "--grep", "назад"}).out.find("час назад"), std::string::npos);
    EXPECT_NE(Tool({"--since", "-1d", "--grep", "назад"}).out.find("три часа"), std::string::npos);
    // "ПОЖАР" is stamped T0 + 31 hours, so this holds once the system clock is past T0 + 55 hours.
    EXPECT_EQ(Tool({"--since", "-1d"}).out.find("ПОЖАР"), std::string::npos);
    // Only the status is checked, because what counts as today depends on the hour of the run: at
    // 02:00 the record from three hours ago belongs to yesterday.
    const Run today = Tool({"--since", "00:00", "--grep", "назад"});
    EXPECT_EQ(today.status, 0) << today.err;
    // The start lies after the end here, which selects nothing.
    EXPECT_EQ(Tool({"--since", "23:59:59", "--until", "-1d"}).out, "");
}

TEST_F(JournalTool, NoJournalAtThePathIsAnError) {
    std::ostringstream out, err;
    std::atomic<bool> stop{false};
    // A missing journal gives status 1, distinct from the 2 of a bad command line.
    EXPECT_EQ(RunJournalTool({"--path", folder / "none.sqlite"}, out, err, stop), 1);
    EXPECT_NE(err.str().find("no journal"), std::string::npos);
    EXPECT_EQ(RunJournalTool({"--path", folder.path}, out, err, stop), 1) << "a folder is no journal";
}

// The installed program, pointed at something that is no plain file: once a
// pipe held it in open() for ever, deaf to SIGTERM and SIGINT.
TEST_F(JournalTool, APathThatIsNoPlainFileIsRefusedAtOnce) {
    // No process opens the writing end, so a plain blocking open for reading would wait here
    // without end.
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink(pipe, folder / "link-to-pipe");
    const std::string paths[] = {pipe, folder / "link-to-pipe", "/dev/zero", folder.path};
    // This path hides the fixture's own, so the real journal plays no part in the loop.
    for (const std::string& path : paths) {
        Child tool;
        const std::string output = folder / "refused.out";
        ASSERT_TRUE(tool.Start({P2B_JOURNAL_TOOL, "--path", path}, {}, output));
        if (!tool.WaitForExit(10000)) {
            ADD_FAILURE() << path << " held the tool";
            // SIGKILL cannot be caught or ignored, so it ends even a tool that is stuck.
            tool.Signal(SIGKILL);
            continue;
        }
        // The exit code means something only after a normal exit, so WIFEXITED is tested first.
        EXPECT_TRUE(WIFEXITED(tool.Status()) && WEXITSTATUS(tool.Status()) == 1) << path;
        // The message names the path as it was given, so the link appears under its own name and
        // not its target's.
        EXPECT_EQ(ReadWhole(output), "p2b-journal: " + path + " is not a regular file\n");
    }
}

// Following, the tool ends by itself on an interrupt as on SIGTERM (below).
TEST_F(JournalTool, FollowingEndsOnSigint) {
    Child tool;
    const std::string output = folder / "follow.out";
    ASSERT_TRUE(tool.Start({P2B_JOURNAL_TOOL, "--path", path, "--follow"}, {}, output));
    // The last record of SetUp being out shows that the tool is past its start. A signal sent
    // sooner could meet the default action and kill the process.
    ASSERT_TRUE(WaitUntil([&] { return ReadWhole(output).find("ПОЖАР, зона 2") != std::string::npos; }, 10000));
    tool.Signal(SIGINT);
    ASSERT_TRUE(tool.WaitForExit(10000));
    // Death by the signal itself would fail WIFEXITED, so this proves that the tool returned 0 on
    // its own.
    EXPECT_TRUE(WIFEXITED(tool.Status()) && WEXITSTATUS(tool.Status()) == 0);
}

// The installed program, following a journal the station goes on writing.
TEST_F(JournalTool, FollowPrintsNewRecordsAsTheyCome) {
    Child tool;
    const std::string output = folder / "tool.out";
    ASSERT_TRUE(tool.Start({P2B_JOURNAL_TOOL, "--path", path, "--follow", "--grep", "зона"}, {}, output));
    // Counting line ends leaves out a line that is only partly written.
    auto lines = [&] {
        const std::string text = ReadWhole(output);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    // Two of the four starting records contain "зона". Waiting for them first makes sure the next
    // ones arrive while the tool is following.
    ASSERT_TRUE(WaitUntil([&] { return lines() == 2; }, 10000)) << ReadWhole(output);
    Write(T0 + 40 * Hour, 10300000, 1, "Пожар, зона 3");
    // Placed between two matching records to show that the filter still applies to new ones.
    Write(T0 + 41 * Hour, 10300000, 1, "не подходит");
    Write(T0 + 42 * Hour, 10300000, 1, "Пожар, зона 4");
    ASSERT_TRUE(WaitUntil([&] { return lines() == 4; }, 10000)) << ReadWhole(output);
    tool.Signal(SIGTERM);
    ASSERT_TRUE(tool.WaitForExit(10000));
    EXPECT_TRUE(WIFEXITED(tool.Status()) && WEXITSTATUS(tool.Status()) == 0);
    const std::string text = ReadWhole(output);
    // The two lines are sought as one string, so anything printed between them, such as the record
    // that does not match, fails the test.
    EXPECT_NE(text.find("2026-03-06 16:00:00 +0000  10300000  Пожар, зона 3\n"
                        "2026-03-06 18:00:00 +0000  10300000  Пожар, зона 4\n"),
              std::string::npos)
        << text;
}

}  // namespace
