#pragma once
#include <string>

// $XDG_STATE_HOME/Ostel/P2B poller/journal.sqlite, with ~/.local/state when
// the variable is unset or empty.
std::string DefaultJournalPath();
