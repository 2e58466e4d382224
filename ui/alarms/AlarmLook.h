#pragma once
#include <QColor>
#include <QIcon>
#include <QString>

#include "alarm/AlarmBoard.h"
#include "alarm/AlarmLevel.h"

// How a condition looks wherever it is shown: a word, the word its count
// goes by, the palette's colour, and an icon whose letter tells the
// conditions apart without their colours. Normal has no icon.
QString LevelWord(AlarmLevel level);
QString CountWord(AlarmLevel level);
QColor LevelColour(AlarmLevel level);
QIcon LevelIcon(AlarmLevel level);
// The calls of each condition, worst first, and the shelved ones, such as
// "Пожар 2 · Внимание 1 · Неисправность 5 · Отключено 3"; empty when none.
QString CountsText(const AlarmCounts& counts);
// The same in short words, for where room is short: "Пож. 2 · Вним. 1 · Неиспр. 5 · Откл. 3".
QString ShortCountsText(const AlarmCounts& counts);
