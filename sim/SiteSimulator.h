#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/Scenario.h"
#include "sim/SiteLogic.h"
#include "sim/StationRequest.h"
#include "sim/VirtualPanel.h"

// A whole site behind one virtual panel, the root: the station's requests make
// the panels report and obey, the actions of a scenario or of the console
// change them, and every record goes through the root's event queue with its
// toggle handshake. The panel's thread runs the requests, the caller's thread
// the actions and Tick.
class SiteSimulator {
public:
    struct LineFaults {
        unsigned corruptEvery = 0;  // a bad check byte in every k-th answer
        unsigned dropEvery = 0;  // no answer to every k-th request
        unsigned delayMs = 0;  // the answers the other two leave, this late
        unsigned jitterMs = 0;  // and a further 0..jitterMs late, drawn for each
        unsigned baud = 0;  // the line paced at this rate; 0: not paced
    };
    using Say = std::function<void(const std::string&)>;

    // say is called on either thread, with one line at a time.
    SiteSimulator(Site site, const std::string& portFolder, uint32_t comNumber, const LineFaults& faults,
                  bool trace, Say say);
    SiteSimulator(const SiteSimulator&) = delete;
    SiteSimulator& operator=(const SiteSimulator&) = delete;

    bool IsReady() const { return panel.IsReady(); }
    std::string SlavePath() const { return panel.SlavePath(); }
    uint32_t Root() const { return root; }
    // The root's line, for a look at what the station sent.
    const VirtualPanel& Line() const { return panel; }

    std::string Check(const Action& action) const;
    // A checked action other than Quit; gives the number of records it queued.
    // A cut and an unplug end in a later Tick.
    size_t Perform(const Action& action, uint64_t nowMs);
    void Tick(uint64_t nowMs);

    // When the station first identified the root; false before that.
    bool FirstContact(uint64_t& ms) const;
    // The records the station acknowledged since the last call, in order.
    SiteRecords TakeAcknowledged();

private:
    void OnRequest(const std::vector<uint8_t>& frame);
    void Act(const StationRequest& request);
    void Queue(const SiteRecords& records);

    const uint32_t root;
    const Say say;
    const bool trace;
    mutable std::mutex lock;  // guards logic, and keeps the queue in the logic's order
    SiteLogic logic;
    std::atomic<bool> cut{false};
    std::atomic<uint64_t> firstContactMs{0};

    // The panel's thread only.
    std::vector<uint8_t> lastFrame;
    bool identifying = false;

    // The caller's thread only.
    uint64_t cutEndsMs = 0;
    uint64_t replugMs = 0;
    size_t acknowledgedSeen = 0;

    VirtualPanel panel;  // last, so that its thread ends before the rest goes
};
