#include "journal/JournalPlace.h"

#include <cstdlib>

std::string DefaultJournalPath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && *state != 0) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.local/state";
    }
    return base + "/Ostel/P2B poller/journal.sqlite";
}
