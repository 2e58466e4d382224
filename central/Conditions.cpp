#include "central/Conditions.h"

namespace {
constexpr int FaultRank = 3;
}

int RankOfWord(const std::string& word)
{
    for (int rank = 0; rank < ConditionCount; ++rank)
        if (word == Conditions[rank].word)
            return rank;
    return FaultRank;
}

int RankOfLevel(AlarmLevel level)
{
    switch (level) {
    case AlarmLevel::Normal:
        return 0;
    case AlarmLevel::Fault:
        return FaultRank;
    case AlarmLevel::Attention:
        return 4;
    case AlarmLevel::FireAlarm:
        return 5;
    }
    return FaultRank;
}
