#pragma once
#include <vector>

#include "sim/PanelFrames.h"
#include "sim/VirtualPanel.h"

namespace virtual_panel {

using Fault = VirtualPanel::Fault;

// Which fault, if any, hits each request received. Every-k plans of different
// faults run side by side, each counting from its own start; where two fall on
// the same request, the one set first wins.
class FaultPlan {
public:
    void Next(Fault fault, unsigned count);
    void Every(Fault fault, unsigned k);
    Fault Take();

private:
    struct EveryPlan {
        Fault fault;
        unsigned k;
        unsigned since;
    };

    Fault nextFault = Fault::None;
    unsigned nextCount = 0;
    std::vector<EveryPlan> every;
};

// What goes on the line for an answer hit by a fault; Late is timed by the caller.
Frame Faulted(Frame answer, Fault fault, const Frame& raw);

}  // namespace virtual_panel
