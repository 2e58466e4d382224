#pragma once
#include <string>

// The UTF-8 text in code page 866, as the log file holds it. A character that
// 866 lacks, and each broken UTF-8 sequence, becomes one '?'; ASCII stays as
// it is. Safe on any thread: it keeps no state.
std::string Utf8ToCp866(const std::string& text);
