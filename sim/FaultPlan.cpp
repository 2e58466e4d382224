#include "sim/FaultPlan.h"

namespace virtual_panel {

void FaultPlan::Next(Fault fault, unsigned count) {
    nextFault = fault;
    nextCount = fault == Fault::None ? 0 : count;
}

void FaultPlan::Every(Fault fault, unsigned k) {
    if (fault == Fault::None) {
        every.clear();
        return;
    }
    std::erase_if(every, [fault](const EveryPlan& plan) { return plan.fault == fault; });
    if (k > 0) every.push_back({fault, k, 0});
}

Fault FaultPlan::Take() {
    Fault due = Fault::None;
    for (EveryPlan& plan : every) {
        if (++plan.since % plan.k == 0 && due == Fault::None) due = plan.fault;
    }
    if (nextCount > 0) {
        --nextCount;
        return nextFault;
    }
    return due;
}

Frame Faulted(Frame answer, Fault fault, const Frame& raw) {
    switch (fault) {
    case Fault::Silent:
        return {};
    case Fault::BadCheck:
        // A serial frame has no check byte: bit 7 in its last byte spoils the
        // packing instead, which the station refuses as surely.
        if (!answer.empty()) answer.back() ^= answer[0] == SerialFrameStart ? 0x80 : 0x01;
        return answer;
    case Fault::WrongLength:
        if (!answer.empty()) answer.pop_back();
        return answer;
    case Fault::Raw:
        return raw;
    default:
        return answer;
    }
}

}  // namespace virtual_panel
