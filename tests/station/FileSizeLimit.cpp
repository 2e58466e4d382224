/*
 * Swaps in a lower soft limit and an ignored SIGXFSZ, both process-wide, so nested objects must
 * end in reverse order.
 */
#include "station/FileSizeLimit.h"

#include <csignal>
#include <sys/resource.h>

FileSizeLimit::FileSizeLimit(uint64_t limit)
{
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    saved[0] = before.rlim_cur;
    saved[1] = before.rlim_max;
    previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = before;
    lowered.rlim_cur = limit;
    set = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    const rlimit before{saved[0], saved[1]};
    // Limit first: with the handler back earlier, another thread's oversized write could raise a
    // fatal SIGXFSZ.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
}
