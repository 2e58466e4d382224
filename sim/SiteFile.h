#pragma once
#include <cstdint>
#include <istream>
#include <string>

#include "sim/Site.h"
#include "sim/Words.h"

// The site file: one panel block after another, the root first, each block a
// "panel" line followed by its "lines", "zone" and "device" lines
// (docs/simulator.md gives the format).

// False, with "line N: reason" in error, when the text is not a valid site.
bool ReadSite(std::istream& in, Site& site, std::string& error);
bool ReadSiteFile(const std::string& path, Site& site, std::string& error);

// The site played when no file is given; sim/sites/default.txt holds the same text.
extern const char* const DefaultSiteText;
Site DefaultSite();

// "ok", or one or more of l1 l2 ring leak: the line faults, as site and
// scenario lines give them.
std::string TakeLineFaults(Words& words, uint8_t& bits);
