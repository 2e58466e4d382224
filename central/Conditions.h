#pragma once
#include <string>

#include "alarm/AlarmLevel.h"

// The conditions' Russian words on the page, by AlarmLevel, least first; a
// rank is the level's number.
inline constexpr const char* ConditionWords[AlarmLevelCount] = {"Норма",         "Тест",     "Отключено",
                                                                "Неисправность", "Внимание", "Пожар"};

// The rank of a station's word ("fire", ...); an unknown word is a fault, so that the operator looks.
int RankOfWord(const std::string& word);
inline int RankOfLevel(AlarmLevel level)
{
    return static_cast<int>(level);
}
// The broker's word of a rank.
inline const char* WordOfRank(int rank)
{
    return LevelName(static_cast<AlarmLevel>(rank));
}
