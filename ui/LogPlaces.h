#pragma once
#include <string>
#include <vector>

// Where "log.txt" goes. Beside the executable comes first; an installed
// program's folder (/usr/bin) takes no file from its user, so the per-user
// state folder follows it.

// $XDG_STATE_HOME/Ostel/P2B poller, with ~/.local/state when the variable is unset or empty.
std::string StateFolder();
// "log.txt" beside the executable (when its path can be had), then in StateFolder().
std::vector<std::string> LogFilePlaces();
