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
// Waits up to timeoutMs until the child holds terminal, holds another one
// (not one it inherited from this process) or ends. Empty when it holds
// terminal and no other; otherwise what went wrong: whether the child still
// runs, which terminals it holds, and who holds terminal instead.
std::string ProblemHolding(Child& child, const std::string& terminal, unsigned timeoutMs);
