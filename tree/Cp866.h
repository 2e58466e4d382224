#pragma once
#include <string>

// The UTF-8 text in code page 866, as the log file holds it. A character that
// 866 lacks becomes '?'; ASCII stays as it is.
std::string Utf8ToCp866(const std::string& text);
