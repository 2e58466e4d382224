#pragma once
#include <string>

// What lies at a path a user named.
enum class PlainFile { Regular, Missing, NotRegular, Unreadable };

// Looked at without waiting for it: opened for reading without blocking (a
// pipe or a device never holds it up), then the node opened looked at itself.
PlainFile InspectPlainFile(const std::string& path);
