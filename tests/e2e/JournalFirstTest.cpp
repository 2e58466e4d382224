// The journal holds a record before the panel is told: the station is killed
// at points of a burst the test picks, some with the journal held by the
// test so that a record can go in only once it lets go, and every record the
// simulator saw acknowledged, by any of the stations, is in the journal.
#include <chrono>
#include <set>
#include <sqlite3.h>
#include <thread>

#include "Flood.h"
#include "StationFixture.h"
#include "journal/JournalReader.h"

namespace {

constexpr size_t Burst = 240;
constexpr size_t KillEvery = 40;  // records acknowledged between two kills
// How long the journal is held before the kill: long enough for a station
// that acknowledges without its journal to do it a few times, short beside
// the 200 ms a station waits for a held journal before it counts the record lost.
constexpr auto HoldFor = std::chrono::milliseconds(40);

// The journal held by another writer, as long as this lives.
class HeldJournal {
public:
    explicit HeldJournal(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
        sqlite3_busy_timeout(db, 10000);
        held = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldJournal() {
        if (held) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    HeldJournal(const HeldJournal&) = delete;
    HeldJournal& operator=(const HeldJournal&) = delete;
    bool Held() const { return held; }

private:
    sqlite3* db = nullptr;
    bool held = false;
};

class JournalFirst : public StationAgainstSimulator {
protected:
    size_t FloodAcknowledged() const {
        size_t count = 0;
        for (const Recorded& r : Records()) count += flood.count(r.key);
        return count;
    }

    // Until at least count records of the burst are acknowledged, looking
    // often, so that the kill comes right after the acknowledgement.
    bool WaitForAcknowledged(size_t count) const {
        return WaitWhileMoving([&] {
            for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
                 std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
                if (FloodAcknowledged() >= count) return true;
            }
            return false;
        });
    }

    void Kill() {
        station.Signal(SIGKILL);
        ASSERT_TRUE(station.WaitForExit(ExitMs));
    }

    // The journal held, the station killed while it waits for it.
    void KillWhileTheJournalIsHeld() {
        HeldJournal held(JournalPath());
        ASSERT_TRUE(held.Held()) << JournalPath();
        const size_t before = Records().size();
        const auto until = std::chrono::steady_clock::now() + HoldFor;
        while (std::chrono::steady_clock::now() < until && Records().size() < before + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Kill();
    }

    std::set<LogKey, bool (*)(const LogKey&, const LogKey&)> Journaled() const {
        std::set<LogKey, bool (*)(const LogKey&, const LogKey&)> keys(Before);
        CJournalReader reader;
        std::vector<JournalEntry> entries;
        EXPECT_TRUE(reader.Open(JournalPath()) && reader.Since({}, 0, 1 << 30, entries)) << JournalPath();
        for (const JournalEntry& e : entries) keys.insert({e.record.serial, e.record.text});
        return keys;
    }

    static bool Before(const LogKey& a, const LogKey& b) {
        return a.serial != b.serial ? a.serial < b.serial : a.text < b.text;
    }

    std::set<LogKey, bool (*)(const LogKey&, const LogKey&)> flood{Before};
};

TEST_F(JournalFirst, EveryAcknowledgedRecordIsInTheJournalWhereverTheStationIsKilled) {
    for (size_t k = 0; k < Burst; ++k) flood.insert(MakeRecorded(FloodRecord(k)).key);
    ASSERT_EQ(flood.size(), Burst);
    std::ofstream(folder + "/site.txt") << "panel 10300000\nlines ok\nzone 1-2\ndevice 1 smoke zone 1\n";
    Start(FloodLines(1, 0, Burst), {"--site", folder + "/site.txt"});

    // Every other kill with the journal held: a record journaled anywhere
    // but before its acknowledgement is then acknowledged and lost.
    size_t kills = 0;
    for (size_t point = KillEvery; point + KillEvery / 2 < Burst; point += KillEvery, ++kills) {
        ASSERT_TRUE(WaitForAcknowledged(point)) << Diagnosis();
        if (kills % 2 == 0) KillWhileTheJournalIsHeld();
        else Kill();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_LT(FloodAcknowledged(), Burst) << "the station was to be killed in the middle of the burst";
        StartStation();
    }
    ASSERT_TRUE(WaitForAcknowledged(Burst)) << Diagnosis();
    StopBoth();

    const auto journaled = Journaled();
    std::vector<LogKey> missing;
    for (const Recorded& r : Records())
        if (!journaled.count(r.key)) missing.push_back(r.key);
    EXPECT_TRUE(missing.empty()) << missing.size() << " acknowledged records are not in the journal after " << kills
                                 << " kills:\n" << Show(missing).substr(0, 3000);
}

}  // namespace
