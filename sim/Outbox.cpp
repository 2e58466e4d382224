#include "sim/Outbox.h"

#include <algorithm>
#include <unistd.h>

namespace virtual_panel {

void Outbox::Add(Frame bytes, uint64_t dueUs) {
    if (!bytes.empty()) pending.emplace(dueUs, std::move(bytes));  // equal keys keep order
}

void Outbox::SendDue(int fd, uint64_t nowUs, uint64_t byteUs) {
    while (Waiting() && NextDueUs() <= nowUs) {
        if (sending.empty()) {
            sendingDueUs = NextDueUs();
            sending = std::move(pending.begin()->second);
            pending.erase(pending.begin());
        }
        const size_t now = byteUs ? 1 : sending.size();
        // A few bytes into an empty terminal buffer; a failure is a lost answer.
        [[maybe_unused]] ssize_t written = write(fd, sending.data(), now);
        sending.erase(sending.begin(), sending.begin() + static_cast<std::ptrdiff_t>(now));
        lineFreeUs = sendingDueUs + byteUs;
        sendingDueUs = lineFreeUs;
    }
}

bool Outbox::TakeDue(uint64_t nowUs, Frame& frame, uint64_t& dueUs) {
    if (pending.empty() || pending.begin()->first > nowUs) return false;
    dueUs = pending.begin()->first;
    frame = std::move(pending.begin()->second);
    pending.erase(pending.begin());
    return true;
}

int64_t Outbox::UsUntilDue(uint64_t nowUs) const {
    if (!Waiting()) return -1;
    const uint64_t due = NextDueUs();
    return due > nowUs ? static_cast<int64_t>(due - nowUs) : 0;
}

// The rest of the answer on the line first; the next answer once the line is free.
uint64_t Outbox::NextDueUs() const {
    if (!sending.empty()) return sendingDueUs;
    return std::max(pending.begin()->first, lineFreeUs);
}

}  // namespace virtual_panel
