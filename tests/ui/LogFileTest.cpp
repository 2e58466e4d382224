// The log file beside the executable: its opening, its lines byte for byte,
// the "Log" setting, the state folder when the executable's folder takes no
// file, and a full disk. These tests share one file and never run in parallel.
#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "WindowFixture.h"
#include "station/LogFile.h"
#include "station/LogPlaces.h"

namespace {

std::string LogPath()
{
    return QCoreApplication::applicationDirPath().toStdString() + "/log.txt";
}

std::string StateLogPath()
{
    return StateFolder() + "/log.txt";
}

std::string Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string LogBytes()
{
    return Bytes(LogPath());
}

// A regular file in the test's own folder: no file can be made under it.
std::string PlainFile()
{
    const std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/plain";
    std::ofstream(path) << "no folder\n";
    return path;
}

QString WrittenTo(const std::string& path)
{
    return QStringLiteral("Лог записывается в файл ") + QString::fromStdString(path);
}

const QString NoLogFile = QStringLiteral("Файл лога открыть не удалось");

long LogLines()
{
    const std::string bytes = LogBytes();
    return std::count(bytes.begin(), bytes.end(), '\n');
}

class LogFile : public WindowTest {
protected:
    // A log.txt that is a link goes as a link, never its target.
    void SetUp() override
    {
        std::filesystem::remove(LogPath());
        std::filesystem::remove_all(StateFolder());
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        std::filesystem::remove(LogPath());
        std::filesystem::remove_all(StateFolder());
    }
    void OpenAndSettle()
    {
        OpenWindow();
        ASSERT_TRUE(WaitForTabs({RootSerial}));
        ASSERT_TRUE(WaitForPolls(root));
    }
    // Queues a record of zone 5 and waits for its row.
    bool ReportZone(uint8_t value)
    {
        const int before = Rows()->rowCount();
        root.QueueEvent(RootSerial, 1, 5, value);
        return WaitFor([&] { return Rows()->rowCount() == before + 1; });
    }
    QCheckBox* LogBox() const { return Control<QCheckBox>(1018); }
};

TEST_F(LogFile, FirstStartWritesNoLog)
{
    OpenAndSettle();
    EXPECT_FALSE(LogBox()->isChecked());
    EXPECT_FALSE(StoredValue("Log").isValid());
    ASSERT_TRUE(ReportZone(0x80));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(LogFile, LineByteForByte)
{
    OpenAndSettle();
    LogBox()->click();
    EXPECT_EQ(StoredValue("Log").toInt(), 1);
    EXPECT_EQ(LogBytes(), "");
    ASSERT_TRUE(ReportZone(0x80));
    ASSERT_EQ(RowText(0, 2), QStringLiteral("Луч(5) стал норма"));
    const std::string prefix = RowText(0, 0).toStdString() + " 10300000  ";
    ASSERT_EQ(prefix.size(), 26u);
    // "Луч(5) стал норма" in code page 866, then one line feed.
    const std::string text = "\x8B\xE3\xE7(5) \xE1\xE2\xA0\xAB \xAD\xAE\xE0\xAC\xA0\n";
    EXPECT_EQ(LogBytes(), prefix + text);
}

TEST_F(LogFile, TickingAgainStartsAnEmptyFileAndClearedWritesNothing)
{
    OpenAndSettle();
    LogBox()->click();
    ASSERT_TRUE(ReportZone(0x80));
    const std::string first = LogBytes();
    ASSERT_FALSE(first.empty());
    LogBox()->click();
    EXPECT_EQ(StoredValue("Log").toInt(), 0);
    ASSERT_TRUE(ReportZone(0x81));
    EXPECT_EQ(LogBytes(), first);
    LogBox()->click();
    EXPECT_EQ(LogBytes(), "");
    ASSERT_TRUE(ReportZone(0x82));
    EXPECT_EQ(LogLines(), 1);
}

TEST_F(LogFile, StoredLogStartsAnEmptyFile)
{
    std::ofstream(LogPath()) << "a line of an earlier run\n";
    StoreValue("Log", 1);
    OpenAndSettle();
    EXPECT_TRUE(LogBox()->isChecked());
    EXPECT_TRUE(station->Log().IsOpen());
    EXPECT_EQ(LogBox()->toolTip(), WrittenTo(LogPath()));
    ASSERT_TRUE(ReportZone(0x80));
    EXPECT_EQ(LogBytes().find("earlier"), std::string::npos);
    EXPECT_EQ(LogLines(), Rows()->rowCount());  // logging since the first record
}

// Another writer holds the file: no log and no message, the box stays ticked.
TEST_F(LogFile, LockedFileGivesNoLog)
{
    CLogFile other;
    ASSERT_TRUE(other.Open({LogPath()}));
    other.Write("held\n");
    OpenAndSettle();
    MessageBoxWatch watch;
    LogBox()->click();
    EXPECT_TRUE(LogBox()->isChecked());
    EXPECT_EQ(StoredValue("Log").toInt(), 1);
    EXPECT_FALSE(station->Log().IsOpen());
    EXPECT_EQ(LogBox()->toolTip(), NoLogFile);
    ASSERT_TRUE(ReportZone(0x80));
    EXPECT_EQ(LogBytes(), "held\n");
    EXPECT_FALSE(std::filesystem::exists(StateLogPath()));
    EXPECT_TRUE(watch.seen.empty());
}

// Any text other than a whole number counts as absent, so the log stays off.
TEST_F(LogFile, StoredLogValues)
{
    struct Row {
        const char* stored;
        bool on;
    };
    const Row rows[] = {{"yes", false}, {"0", false}, {"", false}, {"2", true}, {"-1", true}};
    for (const Row& r : rows) {
        StoreText("Log", r.stored);
        OpenWindow();
        EXPECT_EQ(LogBox()->isChecked(), r.on) << r.stored;
        EXPECT_EQ(station->Log().IsOpen(), r.on) << r.stored;
        EXPECT_EQ(std::filesystem::exists(LogPath()), r.on) << r.stored;
        EXPECT_EQ(LogBox()->toolTip(), r.on ? WrittenTo(LogPath()) : QString()) << r.stored;
        window.reset();
        std::filesystem::remove(LogPath());
    }
}

// Installed in /usr/bin the executable's folder takes no file; a log.txt that
// leads under a regular file stands in for it here, since root writes into any
// folder. The log then goes to the state folder, or nowhere when that too fails.
TEST_F(LogFile, ExecutableFolderTakesNoFile)
{
    struct Row {
        const char* name;
        bool stateFolderUsable;
        uint8_t zoneValue;
    };
    const Row rows[] = {{"state folder", true, 0x80}, {"nowhere", false, 0x81}};
    std::filesystem::create_symlink(PlainFile() + "/log.txt", LogPath());
    const std::string stateHome = std::getenv("XDG_STATE_HOME");
    OpenAndSettle();
    for (const Row& r : rows) {
        setenv("XDG_STATE_HOME", r.stateFolderUsable ? stateHome.c_str() : (PlainFile() + "/state").c_str(), 1);
        MessageBoxWatch watch;
        LogBox()->click();
        EXPECT_TRUE(LogBox()->isChecked()) << r.name;
        EXPECT_EQ(StoredValue("Log").toInt(), 1) << r.name;
        EXPECT_EQ(station->Log().IsOpen(), r.stateFolderUsable) << r.name;
        EXPECT_EQ(LogBox()->toolTip(), r.stateFolderUsable ? WrittenTo(StateLogPath()) : NoLogFile) << r.name;
        ASSERT_TRUE(ReportZone(r.zoneValue)) << r.name;
        if (r.stateFolderUsable) {
            EXPECT_EQ(Bytes(StateLogPath()).substr(26), "\x8B\xE3\xE7(5) \xE1\xE2\xA0\xAB \xAD\xAE\xE0\xAC\xA0\n")
                << r.name;
        }
        EXPECT_TRUE(watch.seen.empty()) << r.name;
        LogBox()->click();
        EXPECT_EQ(LogBox()->toolTip(), QString()) << r.name;
    }
    setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
}

// Lines that do not fit (here a size limit, as a full disk): each is lost and
// cut off again, the rows still come, the file keeps whole lines only and the
// box's tooltip says how many lines the file lacks.
TEST_F(LogFile, LostLinesAreShownInTheTooltip)
{
    StoreValue("Log", 1);
    OpenAndSettle();
    ASSERT_TRUE(station->Log().IsOpen());
    const std::string before = LogBytes();
    const uint64_t lostAtStart = station->Log().Lost().lines;
    {
        FileSizeLimit limit(before.size() + 10);  // room for a part of the next line
        ASSERT_TRUE(limit.set);
        for (uint8_t value : {0x80, 0x81, 0x82})
            ASSERT_TRUE(ReportZone(value)) << int(value);
    }
    const uint64_t lost = station->Log().Lost().lines;
    EXPECT_EQ(lost, lostAtStart + 3);
    EXPECT_EQ(LogBytes(), before);
    EXPECT_EQ(LogBox()->toolTip(), WrittenTo(LogPath()) + QStringLiteral("\nНе записано строк: ") +
                                       QString::number(lost) +
                                       QStringLiteral(" (файл достиг предельного размера)"));
    EXPECT_TRUE(LogBox()->isChecked());
    ASSERT_TRUE(ReportZone(0x80));
    EXPECT_EQ(LogBytes().substr(0, before.size()), before);
    EXPECT_EQ(LogLines(), std::count(before.begin(), before.end(), '\n') + 1) << "a line glued to a part";
}

}  // namespace
