#pragma once
#include <QColor>
#include <QIcon>
#include <QString>

#include "alarm/AlarmLevel.h"

// How a level looks: a word, a colour, and an icon whose letter and darkness
// tell the levels apart in greyscale too. Normal has no icon.
QString LevelWord(AlarmLevel level);
QColor LevelColour(AlarmLevel level);
QIcon LevelIcon(AlarmLevel level);
