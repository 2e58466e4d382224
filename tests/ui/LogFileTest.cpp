// The log file beside the executable: its opening, its lines byte for byte,
// and the "Log" setting. These tests share one file and never run in parallel.
#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "WindowFixture.h"
#include "ui/LogFile.h"

namespace {

std::string LogPath()
{
    return QCoreApplication::applicationDirPath().toStdString() + "/log.txt";
}

std::string LogBytes()
{
    std::ifstream file(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

long LogLines()
{
    const std::string bytes = LogBytes();
    return std::count(bytes.begin(), bytes.end(), '\n');
}

class LogFile : public WindowTest {
protected:
    void SetUp() override { std::filesystem::remove(LogPath()); }
    void TearDown() override
    {
        WindowTest::TearDown();
        std::filesystem::remove(LogPath());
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
    EXPECT_TRUE(window->logFile.IsOpen());
    ASSERT_TRUE(ReportZone(0x80));
    EXPECT_EQ(LogBytes().find("earlier"), std::string::npos);
    EXPECT_EQ(LogLines(), Rows()->rowCount());  // logging since the first record
}

// Another writer holds the file: no log and no message, the box stays ticked.
TEST_F(LogFile, LockedFileGivesNoLog)
{
    CLogFile other;
    ASSERT_TRUE(other.Open(LogPath()));
    other.Write("held\n");
    OpenAndSettle();
    MessageBoxWatch watch;
    LogBox()->click();
    EXPECT_TRUE(LogBox()->isChecked());
    EXPECT_EQ(StoredValue("Log").toInt(), 1);
    EXPECT_FALSE(window->logFile.IsOpen());
    ASSERT_TRUE(ReportZone(0x80));
    EXPECT_EQ(LogBytes(), "held\n");
    EXPECT_TRUE(watch.seen.empty());
}

}  // namespace
