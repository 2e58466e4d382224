#include "ui/alarms/AlarmLook.h"

#include <QPainter>
#include <QPixmap>

namespace {
struct Look {
    const char* word;
    QRgb colour;
    const char* letter;
    QRgb ink;
};

// Darkest for the worst, so a grey picture still ranks them.
const Look Looks[] = {
    {"норма", qRgb(0xDF, 0xFF, 0xDF), "", qRgb(0, 0, 0)},
    {"ТЕСТ", qRgb(0xF0, 0xF0, 0xF0), "Т", qRgb(0, 0, 0)},
    {"ОТКЛЮЧЕНО", qRgb(0xE0, 0xE0, 0xE0), "О", qRgb(0, 0, 0)},
    {"НЕИСПРАВНОСТЬ", qRgb(0xFF, 0xFF, 0xA0), "Н", qRgb(0, 0, 0)},
    {"ВНИМАНИЕ", qRgb(0xFF, 0x99, 0x33), "В", qRgb(0, 0, 0)},
    {"ПОЖАР", qRgb(0xC0, 0x00, 0x00), "П", qRgb(0xFF, 0xFF, 0xFF)},
};

const Look& LookOf(AlarmLevel level)
{
    return Looks[static_cast<int>(level)];
}
}  // namespace

QString LevelWord(AlarmLevel level)
{
    return QString::fromUtf8(LookOf(level).word);
}

QColor LevelColour(AlarmLevel level)
{
    return QColor(LookOf(level).colour);
}

QIcon LevelIcon(AlarmLevel level)
{
    if (level == AlarmLevel::Normal)
        return QIcon();
    const Look& look = LookOf(level);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(look.colour));
    painter.drawRect(QRectF(0.5, 0.5, 15, 15));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(look.ink));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromUtf8(look.letter));
    return QIcon(pixmap);
}
