#pragma once
#include <cstdint>
#include <map>

#include "sim/PanelFrames.h"

namespace virtual_panel {

// Answers waiting for their time on the line, in the order they fall due
// (monotonic us). With a byte time, each byte goes out one byte time after
// the one before, as on a paced line: an answer that falls due while another
// is on the line follows it, never between its bytes.
class Outbox {
public:
    void Add(Frame bytes, uint64_t dueUs);

    void SendDue(int fd, uint64_t nowUs, uint64_t byteUs);

    // The first frame due by now, whole, and when it fell due; false when none is.
    bool TakeDue(uint64_t nowUs, Frame& frame, uint64_t& dueUs);

    // Microseconds until the next byte is due; -1 when none waits.
    int64_t UsUntilDue(uint64_t nowUs) const;

private:
    bool Waiting() const { return !sending.empty() || !pending.empty(); }
    uint64_t NextDueUs() const;

    std::multimap<uint64_t, Frame> pending;
    Frame sending;             // the rest of the answer on the line
    uint64_t sendingDueUs = 0;  // when its next byte is due
    uint64_t lineFreeUs = 0;    // a byte time after the latest byte sent
};

}  // namespace virtual_panel
