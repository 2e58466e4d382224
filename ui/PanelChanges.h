#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "alarm/AlarmBoard.h"

// A stored state as the change left it, read on the poll thread when it
// changed: zone state word, device status, lines word or mode.
struct ElementState {
    AlarmElement element;
    uint32_t number;
    int32_t value;
    bool reported;  // false: the tree forgot the state, the panel said nothing of it
    bool operator==(const ElementState&) const = default;
};

// One tree notification: command = id + index × 65536; with the state it
// left, for the calls on the operator, which must see every state a record
// left, not only the latest.
struct PanelChange {
    uint32_t command;
    std::optional<ElementState> state;
    bool operator==(const PanelChange&) const = default;
};

// The changes of one panel in the order made, kept as runs: a run holds the
// one or two changes of an element and repeats them for the elements after it
// in turn, each with its own index and number. A settling, a reset or a report
// changes whole ranges of zones and devices alike, so its changes take a few
// runs instead of an entry each, and a site that settles at once stays small
// while it waits for the window.
class CPanelChanges {
public:
    void Add(const PanelChange& change);
    bool Empty() const { return runs.empty() && openCount == 0; }
    // Runs kept, the latest element's changes counted as one.
    size_t RunCount() const { return runs.size() + (openCount > 0 ? 1 : 0); }

    // Every change in the order added.
    template <class Take>
    void ForEach(Take take) const
    {
        for (const Run& run : runs)
            for (uint32_t k = 0; k < run.elements; ++k)
                for (uint32_t j = 0; j < run.width; ++j)
                    take(Shifted(run.first[j], k));
        for (uint32_t j = 0; j < openCount; ++j)
            take(open[j]);
    }

private:
    struct Run {
        PanelChange first[2];  // the changes of the run's first element
        uint32_t width;        // changes an element: 1 or 2
        uint32_t elements;
    };
    static PanelChange Shifted(PanelChange change, uint32_t by);
    // The latest element's changes are the last run's for its next element.
    bool FollowsLastRun() const;

    std::vector<Run> runs;
    PanelChange open[2];  // the latest element's changes, not yet in a run
    uint32_t openCount = 0;
};
