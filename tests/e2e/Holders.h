#pragma once
// Who holds which terminal, read from /proc: how a test makes sure that the
// station it started took its own simulator's terminal and no other.
#include <string>
#include <sys/types.h>
#include <vector>

#include "Child.h"

// Every terminal (/dev/pts/N, /dev/tty...) that the process has open.
std::vector<std::string> TerminalsOf(pid_t pid);
// Every process this one may look into that has device open, other than itself.
std::vector<pid_t> HoldersOf(const std::string& device);
// Waits up to timeoutMs until the station holds terminal, holds another one
// (not one it inherited from this process), ends, or a process other than the
// station and the simulator holds terminal. Empty when the station holds
// terminal, no other, and no one else does; otherwise what went wrong: whether
// the station still runs, which terminals it holds, who else holds terminal.
std::string ProblemHolding(Child& station, pid_t simulator, const std::string& terminal, unsigned timeoutMs);
