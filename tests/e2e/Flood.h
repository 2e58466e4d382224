#pragma once
// Bursts of records for load: scenario lines "AT event SERIAL TYPE INDEX VALUE"
// that the simulator queues in one go when their time comes. Record k of the
// series, with j = k / 2: for even k a zone record of the root 10300000, zone
// j % 255 + 1 in a state with one of the flags Ф4 to Ф6, 0x80 | (16 + j / 255
// % 112); for odd k a device record of the kind-2 slave 10310005, position
// j % 768 with one of the statuses 3, 4, 6, 7, 8, 254, 255 in turn, (j / 768) % 7.
// The simulator's sites report neither, so no line of a burst is also a line
// of the site's report, and each (serial, text) comes once in the first 10752
// records of the series: every line of the log names the record it stands for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "protocol/P2bPoller.h"

constexpr uint32_t FloodZonePanel = 10300000;
constexpr uint32_t FloodDevicePanel = 10310005;
constexpr size_t FloodUnique = 10752;

inline EventRecord FloodRecord(size_t k) {
    static constexpr uint32_t Statuses[] = {3, 4, 6, 7, 8, 254, 255};
    const uint32_t j = static_cast<uint32_t>(k / 2);
    if (k % 2 == 0) return {FloodZonePanel, 1, j % 255 + 1, 0x80 | (16 + j / 255 % 112)};
    return {FloodDevicePanel, 2, j % 768, Statuses[j / 768 % 7]};
}

// Records first to first + count - 1 of the series, all at the same time.
inline std::string FloodLines(double at, size_t first, size_t count) {
    std::string lines;
    char line[96];
    for (size_t k = first; k < first + count; ++k) {
        const EventRecord r = FloodRecord(k);
        std::snprintf(line, sizeof line, "%g event %u %u %u %u\n", at, r.serial, r.type, r.index, r.value);
        lines += line;
    }
    return lines;
}
