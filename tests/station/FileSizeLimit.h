#pragma once
#include <cstdint>

// Files of this process may grow to limit bytes while it lives, and a write
// beyond gets EFBIG rather than the signal that would end the process. Any
// user may lower the limit and raise it again up to the hard one.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t limit);
    ~FileSizeLimit();
    bool set = false;

private:
    uint64_t saved[2] = {};  // the soft and hard limits before
    void (*previous)(int) = nullptr;
};
