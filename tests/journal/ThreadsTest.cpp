// The poll thread writing records while the window's thread writes the
// operator's acknowledgements through the same journal.
#include <gtest/gtest.h>

#include <csignal>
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

}  // namespace
