#pragma once
#include <string>
#include <vector>

// Where "log.txt" goes. Beside the executable comes first, unless the program
// lies in a system folder (an installed one, in /usr/bin say), which is no
// place for a log, not even when run as root; the per-user state folder
// follows it.

// $XDG_STATE_HOME/Ostel/P2B poller, with ~/.local/state when the variable is unset or empty.
std::string StateFolder();
// Whether the folder is or lies under one of the system's own (/usr, /opt, ...).
bool IsSystemFolder(const std::string& folder);
// "log.txt" beside the executable (when its path can be had and it lies in no
// system folder), then in StateFolder().
std::vector<std::string> LogFilePlaces();
std::vector<std::string> LogFilePlaces(const std::string& programFolder);
