#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/PanelFrames.h"

namespace virtual_panel {

using EventBytes = std::array<uint8_t, 8>;

// Events waiting for the station, with the toggle handshake of FetchEvent: the
// answered head stays until a fetch with the other toggle acknowledges it.
class EventQueue {
public:
    void Push(const EventBytes& event) { waiting.push_back(event); }

    // The event that answers a fetch with this toggle; none for the no-event form.
    std::optional<EventBytes> Fetch(uint8_t toggle);

    // After a new address the station starts over, so the head goes out again.
    void Restart() { headSent = false; }

    size_t Pending() const { return waiting.size(); }
    const std::vector<Frame>& Acknowledged() const { return acknowledged; }

private:
    std::deque<EventBytes> waiting;
    std::vector<Frame> acknowledged;
    bool headSent = false;
    uint8_t headToggle = 0;
};

// The panel's answers from the frame tables; an empty answer means silence
// (preamble, bad check byte, a request for another panel).
struct PanelLogic {
    uint32_t serial = 10300000;
    uint8_t kindCode = 3;
    uint8_t identCode = 1;
    uint8_t settleFlag = 0;
    bool writeReady = true;
    bool hasData = false;
    uint32_t dataWord = 0;
    uint8_t address = 1;
    EventQueue events;

    Frame Answer(const Frame& request);

private:
    Frame AnswerSerialFrame(const Frame& request);
    Frame AnswerAddressFrame(const Frame& request);
    void AppendStatus(Frame& answer) const;
    void AppendEvent(Frame& answer, uint8_t toggle);
};

}  // namespace virtual_panel
