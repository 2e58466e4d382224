#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "alarm/AlarmBoard.h"
#include "central/CentralMessages.h"
#include "central/CentralRecord.h"

// Every station behind the broker as the centre knows it: presence, panels
// with their last states, and the calls on the centre's operator, with a
// revision that grows with every change so that the page is sent only what
// changed. Any thread.
class CSites {
public:
    // The station's own call (its link to the broker), as the station keeps its own faults.
    static constexpr uint32_t StationSerial = 0;
    static constexpr size_t FeedSize = 500;

    void Status(const std::string& station, const StationStatus& status, int64_t nowMs);
    // A panel's state; null when the station cleared it.
    void Panel(const std::string& station, uint32_t serial, const PanelState* state, int64_t nowMs);
    // Records stored: the event stream shows them.
    void Stored(const std::vector<CentralRecord>& records);
    void Broker(bool connected, const std::string& reason);
    void Store(bool ok, const std::string& reason);

    // The call of the station's element; element is "station", "zone", "device", "lines" or "mode".
    // Acknowledged once record took the acknowledgement; false when there is
    // no such call or record refused it.
    bool Acknowledge(const std::string& station, const std::string& element, uint32_t serial, uint32_t number,
                     const std::string& user, int64_t nowMs, const std::function<bool(const CentralAck&)>& record);

    uint64_t Revision() const;
    // Until the revision passes since, or timeoutMs; the revision then.
    uint64_t WaitChange(uint64_t since, int timeoutMs) const;
    // What changed since the revision and record sequence given (0, 0: everything), as JSON.
    // The revision and sequence it reaches go to the pointers given.
    std::string StateJson(uint64_t sinceRevision, uint64_t sinceRecord, uint64_t* revisionNow = nullptr,
                          uint64_t* recordNow = nullptr) const;
    // A panel's zones and devices; false when the station has no such panel.
    bool PanelJson(const std::string& station, uint32_t serial, std::string& json) const;

private:
    enum class Presence { Unknown, Online, Offline };
    struct PanelEntry {
        PanelState state;
        uint64_t revision = 0;
    };
    struct StationEntry {
        Presence presence = Presence::Unknown;
        int64_t sinceMs = 0;
        StationStatus status;
        std::map<uint32_t, PanelEntry> panels;
        CAlarmBoard calls;
        uint64_t revision = 0;
    };

    StationEntry& Touch(const std::string& station);
    void TakeCalls(StationEntry& s, const PanelState& state, int64_t nowMs);
    void Changed(StationEntry& s, bool calls);
    int StationRank(const StationEntry& s) const;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::map<std::string, StationEntry> stations;
    uint64_t revision = 0;
    uint64_t callsRevision = 0;
    uint64_t statusRevision = 0;
    bool brokerConnected = false;
    std::string brokerReason;
    bool storeOk = true;
    std::string storeReason;
    std::deque<std::pair<uint64_t, CentralRecord>> feed;
    uint64_t recordSeq = 0;
};
