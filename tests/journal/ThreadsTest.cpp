// The poll thread writing records while the window's thread writes the
// operator's acknowledgements through the same journal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <thread>

#include "TempFolder.h"
#include "journal/Journal.h"
#include "journal/JournalReader.h"

namespace {

constexpr int64_t T0 = 1772668800000;
constexpr int Records = 2000;
constexpr int Acknowledgements = 300;

TEST(JournalThreads, RecordsAndAcknowledgementsFromTwoThreadsAreAllKept) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    CJournal journal;
    ASSERT_EQ(journal.Open(path, T0).opening, CJournal::Opening::Created);
    ASSERT_TRUE(journal.BeginRun({1, "/dev/ttyS0", "1.0"}, T0));
    int recordFailures = 0, ackFailures = 0;
    std::thread poll([&] {
        for (int i = 0; i < Records; ++i)
            recordFailures += journal.Write({T0 + i, 0, 10300000, 1, static_cast<uint32_t>(i), 0x81, "ТРЕВОГА"}) ? 0 : 1;
    });
    for (int i = 0; i < Acknowledgements; ++i)
        ackFailures += journal.Acknowledge({T0 + i, 0, 10300000, "zone", static_cast<uint32_t>(i), 3, "ТРЕВОГА"}) ? 0 : 1;
    poll.join();
    EXPECT_EQ(recordFailures, 0);
    EXPECT_EQ(ackFailures, 0);
    EXPECT_EQ(journal.Lost().records, 0u);
    journal.Close();

    CJournalReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<JournalEntry> records;
    std::vector<JournalAckEntry> acks;
    ASSERT_TRUE(reader.Since({}, 0, 1 << 30, records));
    ASSERT_TRUE(reader.AcksSince({}, 0, 1 << 30, acks));
    ASSERT_EQ(records.size(), static_cast<size_t>(Records));
    ASSERT_EQ(acks.size(), static_cast<size_t>(Acknowledgements));
    for (int i = 0; i < Records; ++i)
        EXPECT_EQ(records[i].record.index, static_cast<uint32_t>(i)) << "in the order written";
    for (int i = 0; i < Acknowledgements; ++i) {
        EXPECT_EQ(acks[i].ack.number, static_cast<uint32_t>(i));
        EXPECT_EQ(acks[i].run, 1);
    }
}

// Writes that fail on both threads at once (the file may grow no more) are
// each counted once.
TEST(JournalThreads, FailuresOnBothThreadsAreEachCountedOnce) {
    TempFolder folder;
    CJournal journal;
    ASSERT_EQ(journal.Open(folder / "journal.sqlite", T0).opening, CJournal::Opening::Created);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const std::string big(3000, 'z');  // either thread alone outgrows the limit
    uint64_t recordFailures = 0, ackFailures = 0;
    std::thread poll([&] {
        for (int i = 0; i < 200; ++i)
            recordFailures += journal.Write({T0 + i, 0, 10300000, 1, static_cast<uint32_t>(i), 0x81, big}) ? 0 : 1;
    });
    for (int i = 0; i < 200; ++i)
        ackFailures += journal.Acknowledge({T0 + i, 0, 10300000, "zone", static_cast<uint32_t>(i), 3, big}) ? 0 : 1;
    poll.join();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_GT(recordFailures, 0u);
    EXPECT_GT(ackFailures, 0u);
    EXPECT_EQ(journal.Lost().records, recordFailures + ackFailures);
    EXPECT_TRUE(journal.Acknowledge({T0 + 500, 0, 10300000, "zone", 1, 3, "после"})) << "room again";
}

// The frames in the write-ahead log and those of them copied into the file,
// as its index in the -shm file says (SQLite's WAL-index header, then the
// checkpoint's; native byte order). False while it cannot be read.
bool LogFrames(const std::string& path, uint32_t& frames, uint32_t& folded) {
    std::ifstream shm(path + "-shm", std::ios::binary);
    const std::string head((std::istreambuf_iterator<char>(shm)), std::istreambuf_iterator<char>());
    if (head.size() < 100) return false;
    std::memcpy(&frames, head.data() + 16, 4);
    std::memcpy(&folded, head.data() + 96, 4);
    return true;
}

// The log is folded into the file by the journal's own thread once it has
// grown, before the writes would do it themselves, and whatever they put there
// reaches the file.
TEST(JournalThreads, TheLogIsFoldedInOnceItHasGrown) {
    for (const bool durable : {false, true}) {
        SCOPED_TRACE(durable ? "Durable=1" : "by default");
        TempFolder folder;
        const std::string path = folder / "journal.sqlite";
        CJournal journal;
        ASSERT_EQ(journal.Open(path, T0, durable).opening, CJournal::Opening::Created);
        uint32_t frames = 0, folded = 0;
        int written = 0;
        // Until a write leaves the log grown enough for the thread to fold it in.
        while (written < 20000 && !(LogFrames(path, frames, folded) && frames >= CJournalCheckpoints::ThreadPages))
            ASSERT_TRUE(journal.Write({T0 + written, 0, 10300000, 1, static_cast<uint32_t>(written++), 0x81, "ТРЕВОГА"}));
        ASSERT_GE(frames, static_cast<uint32_t>(CJournalCheckpoints::ThreadPages));
        ASSERT_LT(frames, static_cast<uint32_t>(CJournalCheckpoints::WriterPages));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(LogFrames(path, frames, folded) && folded == frames) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(folded, frames) << "every frame of the log in the file";
        journal.Close();
        CJournalReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::vector<JournalEntry> records;
        ASSERT_TRUE(reader.Since({}, 0, 1 << 30, records));
        EXPECT_EQ(records.size(), static_cast<size_t>(written));
    }
}

}  // namespace
