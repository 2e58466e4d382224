#pragma once
#include <optional>

// What comes before the window's application: the command line, read without
// a display, so that help, the version and a refusal need none; then the
// display. The exit status when the program must end here, nothing when the
// window may open.
std::optional<int> BeforeTheWindow(int argc, char** argv);
