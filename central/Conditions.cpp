/*
 * Turns a station's level word into its rank by trying LevelName's words in order.
 */
#include "central/Conditions.h"

int RankOfWord(const std::string& word)
{
    for (size_t rank = 0; rank < AlarmLevelCount; ++rank)
        if (word == LevelName(static_cast<AlarmLevel>(rank)))
            return static_cast<int>(rank);
    return RankOfLevel(AlarmLevel::Fault);
}
