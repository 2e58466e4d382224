#include "ui/PanelChanges.h"

#include <iterator>

namespace {
constexpr uint32_t IndexStep = 65536;  // the index sits in the command's upper half
}  // namespace

// The change as the element by places after its own would have it.
PanelChange CPanelChanges::Shifted(PanelChange change, uint32_t by)
{
    change.command += by * IndexStep;
    if (change.state)
        change.state->number += by;
    return change;
}

// An element's changes follow one another: a change of another element, or a
// third of the same, begins the next element. An element that repeats the run
// before it for the next index joins it at once.
void CPanelChanges::Add(const PanelChange& change)
{
    if (openCount > 0 && (open[0].command != change.command || openCount == std::size(open))) {
        runs.push_back(Run{{open[0], open[1]}, openCount, 1});
        openCount = 0;
    }
    open[openCount++] = change;
    if (FollowsLastRun()) {
        ++runs.back().elements;
        openCount = 0;
    }
}

bool CPanelChanges::FollowsLastRun() const
{
    if (runs.empty() || runs.back().width != openCount)
        return false;
    const Run& last = runs.back();
    for (uint32_t j = 0; j < openCount; ++j)
        if (Shifted(last.first[j], last.elements) != open[j])
            return false;
    return true;
}
