#pragma once
#include <cstdint>
#include <string>

#include "alarm/AlarmBoard.h"

// What the operator did to the calls, for the journal.
struct OperatorAction {
    enum class Kind : uint8_t {
        Acknowledge,
        Silence,  // every call's sound; alarm.peak is the level that sounded
        Shelve,
    };
    Kind kind = Kind::Acknowledge;
    AlarmEntry alarm{};    // as it stood before the act
    int64_t untilMs = 0;   // a shelving's end
    std::string comment;   // the operator's; a shelving's reason
};
