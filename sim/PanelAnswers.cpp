#include "sim/PanelAnswers.h"

namespace virtual_panel {

std::optional<EventBytes> EventQueue::Fetch(uint8_t toggle) {
    if (headSent && toggle != headToggle) {
        acknowledged.emplace_back(waiting.front().begin(), waiting.front().end());
        waiting.pop_front();
        headSent = false;
    }
    if (waiting.empty()) return std::nullopt;
    headSent = true;
    headToggle = toggle;
    return waiting.front();
}

Frame PanelLogic::Answer(const Frame& request) {
    return request[0] == SerialFrameStart ? AnswerSerialFrame(request)
                                          : AnswerAddressFrame(request);
}

Frame PanelLogic::AnswerSerialFrame(const Frame& request) {
    uint32_t named = UnpackSerial(request);
    if (request.size() == AssignFrameLength) {
        if (named != serial) return {};
        address = request[5];
        events.Restart();
        return request;
    }
    uint8_t command = request[4] & SerialCommandMask;
    if (command == SerialCommandIdentity && named == serial) {
        Frame answer = request;
        answer.push_back(kindCode);
        answer.push_back(identCode);
        return answer;
    }
    if (command == 0 && named == 0) {
        Frame answer{SerialFrameStart};
        AppendPackedSerial(answer, serial);
        return answer;
    }
    return {};  // the preamble, and serial frames for another panel
}

Frame PanelLogic::AnswerAddressFrame(const Frame& request) {
    if (XorOf(request) != CheckTotal || request[0] != SerialFrameStart + address) return {};
    uint8_t code = request[1];
    Frame answer{request[0]};
    if (code == CodeSettleFlag) {
        answer.push_back(settleFlag);
    } else if ((code & ~1) == CodeFetchEvent) {
        AppendEvent(answer, code & 1);
    } else if ((code & ~1) == CodeQueryStatus) {
        AppendStatus(answer);
    } else if (code == CodeWriteUnused) {
        return {};
    } else {
        return request;  // SendCommandBits and SendWriteFrame are echoed
    }
    AppendCheck(answer);
    return answer;
}

void PanelLogic::AppendStatus(Frame& answer) const {
    uint8_t status = (events.Pending() ? StatusHasEvents : 0) |
                     (writeReady ? StatusWriteReady : 0) | (hasData ? StatusHasData : 0);
    answer.push_back(status);
    if (!hasData) return;
    for (int i = 0; i < 4; ++i) answer.push_back(static_cast<uint8_t>(dataWord >> (8 * i)));
}

void PanelLogic::AppendEvent(Frame& answer, uint8_t toggle) {
    std::optional<EventBytes> event = events.Fetch(toggle);
    if (!event) {
        answer.push_back(EventNone);
        return;
    }
    answer.push_back(EventPresent);
    answer.insert(answer.end(), event->begin(), event->end());
}

}  // namespace virtual_panel
