#pragma once
#include <string>

#include "alarm/AlarmLevel.h"

// The conditions, least first: a rank is an index into Conditions.
struct Condition {
    const char* word;     // as the stations publish it
    const char* russian;  // as the page shows it
};
inline constexpr Condition Conditions[] = {
    {"normal", "Норма"},       {"test", "Тест"},         {"disabled", "Отключено"},
    {"fault", "Неисправность"}, {"attention", "Внимание"}, {"fire", "Пожар"},
};
inline constexpr int ConditionCount = static_cast<int>(std::size(Conditions));

// The rank of a station's word; an unknown word is a fault, so that the operator looks.
int RankOfWord(const std::string& word);
int RankOfLevel(AlarmLevel level);
