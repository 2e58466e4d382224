#include "sim/Outbox.h"

#include <unistd.h>

namespace virtual_panel {

void Outbox::Add(Frame bytes, uint64_t dueUs) {
    if (!bytes.empty()) pending.emplace(dueUs, std::move(bytes));  // equal keys keep order
}

void Outbox::SendDue(int fd, uint64_t nowUs, uint64_t byteUs) {
    while (!pending.empty() && pending.begin()->first <= nowUs) {
        const uint64_t due = pending.begin()->first;
        Frame bytes = std::move(pending.begin()->second);
        pending.erase(pending.begin());
        const size_t now = byteUs ? 1 : bytes.size();
        // A few bytes into an empty terminal buffer; a failure is a lost answer.
        [[maybe_unused]] ssize_t written = write(fd, bytes.data(), now);
        if (now < bytes.size()) pending.emplace(due + byteUs, Frame(bytes.begin() + now, bytes.end()));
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
    if (pending.empty()) return -1;
    uint64_t due = pending.begin()->first;
    return due > nowUs ? static_cast<int64_t>(due - nowUs) : 0;
}

}  // namespace virtual_panel
