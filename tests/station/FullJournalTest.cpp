// A journal that takes no records for a while (a file-size limit, a small
// file system that fills up): the records wait in order, their count is
// told, and once there is room again the journal holds every one once, in
// the order they came.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include "journal/JournalReader.h"
#include "station/FileSizeLimit.h"
#include "station/StationJournal.h"

namespace {

namespace fs = std::filesystem;

bool Pump(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Records numbered from..to-1, their number the text, from a thread of their own as the poll thread writes.
void WriteRecords(CStationJournal& journal, int from, int to, size_t padding = 0)
{
    std::thread poll([&] {
        for (int n = from; n < to; ++n)
            journal.Write({10300000, 1, static_cast<uint32_t>(n % 200), 1}, std::to_string(n) + std::string(padding, ' '),
                          StationClock::Now());
    });
    poll.join();
}

// Every record's number as the journal holds them, oldest first.
std::vector<int> Numbers(const std::string& path)
{
    CJournalReader reader;
    std::vector<JournalEntry> page;
    std::vector<int> numbers;
    if (!reader.Open(path))
        return numbers;
    for (int64_t after = 0; reader.Since({}, after, 1000, page) && !page.empty(); after = page.back().id)
        for (const JournalEntry& e : page)
            numbers.push_back(std::stoi(e.record.text));
    return numbers;
}

std::vector<int> Range(int count)
{
    std::vector<int> numbers;
    for (int n = 0; n < count; ++n)
        numbers.push_back(n);
    return numbers;
}

class FullJournal : public ::testing::Test {
protected:
    void OpenJournal(const std::string& at)
    {
        path = at;
        journal.Open(path);
        ASSERT_TRUE(Pump([&] { return journal.HasOpened(); }));
        ASSERT_TRUE(journal.Notice().isEmpty()) << journal.Notice().toStdString();
        journal.BeginRun(1);
    }

    // Written while the journal takes none, then with room again: all of them,
    // once, in order. The next records come at once, or only once those that
    // waited have been tried again by themselves.
    void FillThenGiveRoom(const std::function<void()>& fill, const std::function<void()>& giveRoom, bool atOnce)
    {
        WriteRecords(journal, 0, 20);
        fill();
        WriteRecords(journal, 20, 400, 3000);
        const size_t waiting = journal.Waiting();
        EXPECT_GT(waiting, 0u);
        ASSERT_TRUE(Pump([&] { return journal.Notice().startsWith(QStringLiteral("Ждут записи в журнал событий: ")); }))
            << journal.Notice().toStdString();
        EXPECT_TRUE(journal.Notice().contains(QString::number(journal.Waiting()))) << journal.Notice().toStdString();
        giveRoom();
        if (atOnce)
            WriteRecords(journal, 400, 410);
        ASSERT_TRUE(Pump([&] { return journal.Waiting() == 0; })) << journal.Notice().toStdString();
        EXPECT_TRUE(Pump([&] { return journal.Notice().isEmpty(); })) << journal.Notice().toStdString();
        if (!atOnce)
            WriteRecords(journal, 400, 410);
        journal.Close();
        EXPECT_EQ(Numbers(path), Range(410));
    }

    std::string path;
    CStationJournal journal;
};

TEST_F(FullJournal, ASizeLimitLosesNoRecord)
{
    const fs::path folder = fs::path(std::getenv("XDG_STATE_HOME")) / "full";
    fs::create_directories(folder);
    OpenJournal((folder / "journal.sqlite").string());
    std::unique_ptr<FileSizeLimit> limit;
    FillThenGiveRoom(
        [&] {
            limit = std::make_unique<FileSizeLimit>(fs::file_size(path) + 64 * 1024);
            ASSERT_TRUE(limit->set);
        },
        [&] { limit.reset(); }, true);
    fs::remove_all(folder);
}

// A file system of its own, in a mount namespace of the test's own, filled by another file.
TEST_F(FullJournal, AFullDiskLosesNoRecord)
{
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of the test's own here: " << std::strerror(errno);
    const fs::path folder = fs::path(std::getenv("XDG_STATE_HOME")) / "tmpfs";
    fs::create_directories(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        const fs::path& folder;
        ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    OpenJournal((folder / "journal.sqlite").string());
    const fs::path filler = folder / "filler";
    FillThenGiveRoom(
        [&] {
            std::ofstream file(filler, std::ios::binary);
            const std::string block(4096, 'f');
            while (file.write(block.data(), block.size()) && file.flush()) {
            }
        },
        [&] { fs::remove(filler); }, false);
}

}  // namespace
