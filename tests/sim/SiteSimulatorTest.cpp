// The site simulator against the station's real poll engine over a
// pseudo-terminal: the report on contact, the station's commands and writes,
// a cut line and a closed port.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "comm/PortFolder.h"
#include "protocol/P2bPoller.h"
#include "sim/Reports.h"
#include "sim/SiteFile.h"
#include "sim/SiteSimulator.h"

namespace {

constexpr uint32_t Root = 10300000;
constexpr uint32_t Slave = 10310005;
constexpr unsigned WaitMs = 60000;  // generous: only a stuck test waits this long

const char* const SmallSite =
    "panel 10300000\n"
    "zone 1-2\n"
    "device 1-2 smoke zone 1\n"
    "device 3 plain zone 2 status 9\n"
    "panel 10310005 master 10300000\n"
    "zone 4\n"
    "device 16 plain zone 4\n";

Site MakeSite() {
    std::istringstream in(SmallSite);
    Site site;
    std::string error;
    EXPECT_TRUE(ReadSite(in, site, error)) << error;
    return site;
}

uint64_t Ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Same(const EventRecord& a, const SiteRecord& b) {
    return a.serial == b.serial && a.type == b.type && a.index == b.index && a.value == b.value;
}

std::string Dump(const std::vector<EventRecord>& records, size_t from) {
    std::string text;
    for (size_t i = from; i < records.size(); ++i) {
        const EventRecord& r = records[i];
        text += std::to_string(r.serial) + " " + std::to_string(r.type) + " " + std::to_string(r.index) + " " +
                std::to_string(r.value) + "\n";
    }
    return text;
}

bool IsLink(const EventRecord& r, uint32_t value) { return r.type == EventTypeLink && r.value == value; }

// The station's engine, keeping every record it is handed.
class Station : public CP2bPoller {
public:
    ~Station() override {
        Stop();
        WaitForThreadEnd();
    }

    std::vector<EventRecord> Records() const {
        std::lock_guard<std::mutex> guard(lock);
        return records;
    }

    // Waits until pred holds, calling tick now and then (the caller's thread duties).
    bool WaitFor(const std::function<bool(const std::vector<EventRecord>&)>& pred,
                 const std::function<void()>& tick = {}) const {
        uint64_t deadline = Ms() + WaitMs;
        std::unique_lock<std::mutex> guard(lock);
        while (!pred(records)) {
            if (Ms() > deadline) return false;
            changed.wait_for(guard, std::chrono::milliseconds(50));
            if (tick) {
                guard.unlock();
                tick();
                guard.lock();
            }
        }
        return true;
    }

protected:
    void OnEvent(const EventRecord& record) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            records.push_back(record);
        }
        changed.notify_all();
    }

private:
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<EventRecord> records;
};

// Records after the index-th, that is the panels' records from then on.
size_t CountFrom(const std::vector<EventRecord>& records, size_t from, const SiteRecord& wanted) {
    size_t count = 0;
    for (size_t i = from; i < records.size(); ++i) count += Same(records[i], wanted);
    return count;
}

// Whether wanted stands in records from position from on, in order, one after the other.
bool Follows(const std::vector<EventRecord>& records, size_t from, const SiteRecords& wanted) {
    for (size_t i = from; i + wanted.size() <= records.size(); ++i) {
        bool all = true;
        for (size_t k = 0; k < wanted.size() && all; ++k) all = Same(records[i + k], wanted[k]);
        if (all) return true;
    }
    return false;
}

class SiteSimulatorTest : public ::testing::Test {
protected:
    SiteSimulatorTest() : folder(MakeFolder()) {}

    ~SiteSimulatorTest() override {
        station.reset();
        simulator.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    static std::string MakeFolder() {
        char pattern[] = "/tmp/p2b_site_XXXXXX";
        std::string made = mkdtemp(pattern) ? pattern : "";
        setenv("XDG_CONFIG_HOME", made.c_str(), 1);
        return made;
    }

    void Start(const SiteSimulator::LineFaults& faults = {}) {
        simulator = std::make_unique<SiteSimulator>(MakeSite(), PortFolder(), 1, faults, false,
                                                    [](const std::string&) {});
        ASSERT_TRUE(simulator->IsReady());
        station = std::make_unique<Station>();
        ASSERT_TRUE(station->OpenPort(1));
        ASSERT_EQ(station->FindRoot(), Root);
        station->SetPanel(1, Root);
        station->Start();
        report = mirror.Contact();
        ASSERT_TRUE(station->WaitFor([this](auto& r) { return Follows(r, 0, report); }))
            << "the report on contact never came whole";
        contactEnd = station->Records().size();
    }

    bool WaitForRecords(const SiteRecords& wanted) {
        return station->WaitFor([&](auto& r) { return Follows(r, contactEnd, wanted); },
                                [this] { simulator->Tick(Ms()); });
    }

    void Perform(const std::string& command) {
        Action action;
        std::string error;
        ASSERT_TRUE(ParseAction(command, action, error)) << error;
        ASSERT_EQ(simulator->Check(action), "");
        simulator->Perform(action, Ms());
        mirror.Apply(action);
    }

    std::string folder;
    std::unique_ptr<SiteSimulator> simulator;
    std::unique_ptr<Station> station;
    SiteLogic mirror{MakeSite()};  // what the site should send, worked out beside it
    SiteRecords report;
    size_t contactEnd = 0;
};

TEST_F(SiteSimulatorTest, ContactReportArrivesWholeAndAcknowledged) {
    Start();
    std::vector<EventRecord> records = station->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(IsLink(records[0], LinkFirstMade));
    EXPECT_TRUE(Follows(records, 1, report)) << "the report follows the first contact at once";
    EXPECT_EQ(records.size(), report.size() + 1);
    uint64_t contact = 0;
    EXPECT_TRUE(simulator->FirstContact(contact));
    SiteRecords acknowledged = simulator->TakeAcknowledged();
    EXPECT_TRUE(std::equal(acknowledged.begin(), acknowledged.end(), report.begin()))
        << "acknowledged in the order sent";
    EXPECT_GE(acknowledged.size() + 10, report.size()) << "at most the last pass's fetches wait";
}

TEST_F(SiteSimulatorTest, ScriptedAlarmAndSensorReset) {
    Start();
    Perform("alarm 10300000 device 2");
    ASSERT_TRUE(WaitForRecords({{Root, 2, 2, 1}, {Root, 1, 1, 0x81}}));
    station->PostCommand(Root, CmdResetSensors);
    ASSERT_TRUE(WaitForRecords({{Root, 0, 0, 21}, {Root, 2, 2, 0}, {Root, 1, 1, 0x80}, {Slave, 0, 0, 21}}));
}

TEST_F(SiteSimulatorTest, RelaysAndAlarmReset) {
    Start();
    station->PostCommand(Root, CmdResetRelays | CmdResetAlarm);
    ASSERT_TRUE(WaitForRecords(
        {{Root, 0, 0, 28}, {Root, 2, 3, 0}, {Root, 0, 0, 29}, {Slave, 0, 0, 28}, {Slave, 0, 0, 29}}));
}

TEST_F(SiteSimulatorTest, ZoneAndDeviceBlockingOfBothKinds) {
    Start();
    ASSERT_TRUE(station->QueueWrite(Root, Root, 2, WriteBlockZone));
    ASSERT_TRUE(WaitForRecords({{Root, 9, 2, 0}}));
    ASSERT_TRUE(station->WaitFor([this](auto&) { return station->IsWriteFree(Root); }));
    ASSERT_TRUE(station->QueueWrite(Root, Root, 2, WriteUnblockZone));
    ASSERT_TRUE(WaitForRecords({{Root, 9, 2, 1}, {Root, 1, 2, 0x80}}));
    ASSERT_TRUE(station->WaitFor([this](auto&) { return station->IsWriteFree(Root); }));
    ASSERT_TRUE(station->QueueWrite(Root, Slave, 16, WriteBlockDevice));
    ASSERT_TRUE(WaitForRecords({{Slave, 2, 16, 253}}));
    ASSERT_TRUE(station->WaitFor([this](auto&) { return station->IsWriteFree(Root); }));
    ASSERT_TRUE(station->QueueWrite(Root, Slave, 16, WriteUnblockDevice));
    ASSERT_TRUE(WaitForRecords({{Slave, 2, 16, 0}}));
}

// A spoilt echo makes the station send the same command again; the panels act
// once. Until a retry has been seen, the reset is asked for again.
TEST_F(SiteSimulatorTest, CommandRepeatedAfterASpoiltEchoActsOnce) {
    Start({2, 0, 0});
    const SiteRecord started{Root, 0, 0, 21};
    const std::vector<uint8_t> command = {0x81, 0x1B, 0x01, 0x00, 0x31};
    bool retried = false;
    for (int round = 1; round <= 12 && !retried; ++round) {
        size_t before = simulator->Line().Requests().size();
        station->PostCommand(Root, CmdResetSensors);
        ASSERT_TRUE(station->WaitFor([&](auto& r) { return CountFrom(r, contactEnd, started) >= size_t(round); }));
        std::vector<VirtualPanel::Request> requests = simulator->Line().Requests();
        for (size_t i = before + 1; i < requests.size(); ++i)
            retried = retried || (requests[i].bytes == command && requests[i - 1].bytes == command);
        EXPECT_EQ(CountFrom(station->Records(), contactEnd, started), size_t(round));
    }
    EXPECT_TRUE(retried) << "no command was sent twice in twelve rounds";
}

TEST_F(SiteSimulatorTest, CutLineLosesTheLinkAndTheSiteReportsAgain) {
    Start();
    Perform("cut 1.5");
    ASSERT_TRUE(station->WaitFor([&](auto& r) { return IsLink(r.back(), LinkLost); }));
    Perform("alarm 10300000 zone 2");  // heard of only when the line is back
    SiteRecords reportAgain = mirror.Contact();  // with the alarm, and without power on
    auto reportedAgain = [&](const std::vector<EventRecord>& r) {
        size_t restored = contactEnd;
        while (restored < r.size() && !IsLink(r[restored], LinkRestored)) ++restored;
        return Follows(r, restored, {{Root, 1, 2, 0x81}}) && Follows(r, restored, reportAgain);
    };
    EXPECT_TRUE(station->WaitFor(reportedAgain, [this] { simulator->Tick(Ms()); }))
        << "after the link came back: the alarm, then the whole report\n" << Dump(station->Records(), contactEnd);
}

TEST_F(SiteSimulatorTest, UnpluggedPortIsReplugged) {
    Start();
    Perform("unplug 1");
    ASSERT_TRUE(station->WaitFor([&](auto& r) { return IsLink(r.back(), LinkLost); }));
    EXPECT_FALSE(simulator->IsReady());
    ASSERT_TRUE(station->WaitFor([&](auto& r) { return IsLink(r.back(), LinkRestored); },
                                 [this] { simulator->Tick(Ms()); }));
    EXPECT_TRUE(simulator->IsReady());
    EXPECT_TRUE(WaitForRecords(mirror.Contact())) << "the report again, without power on";
}

}  // namespace
