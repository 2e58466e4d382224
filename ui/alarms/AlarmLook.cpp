#include "ui/alarms/AlarmLook.h"

#include <QPainter>
#include <QPixmap>

#include "ui/views/Palette.h"

namespace {
struct Look {
    const char* word;
    const char* countWord;
    uint32_t colour;  // #RRGGBB
    const char* letter;
};

Look LookOf(AlarmLevel level)
{
    switch (level) {
    case AlarmLevel::FireAlarm:
        return {"ПОЖАР", "Пожар", PaletteFire, "П"};
    case AlarmLevel::Attention:
        return {"ВНИМАНИЕ", "Внимание", PaletteAttention, "В"};
    case AlarmLevel::Fault:
        return {"НЕИСПРАВНОСТЬ", "Неисправность", PaletteFault, "Н"};
    case AlarmLevel::Normal:
        break;
    }
    return {"норма", "Норма", PaletteNormal, ""};
}
}  // namespace

QString LevelWord(AlarmLevel level)
{
    return QString::fromUtf8(LookOf(level).word);
}

QString CountWord(AlarmLevel level)
{
    return QString::fromUtf8(LookOf(level).countWord);
}

QColor LevelColour(AlarmLevel level)
{
    return QColor(QRgb(LookOf(level).colour));
}

QIcon LevelIcon(AlarmLevel level)
{
    if (level == AlarmLevel::Normal)
        return QIcon();
    const Look look = LookOf(level);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(QRgb(look.colour)));
    painter.drawRect(QRectF(0.5, 0.5, 15, 15));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(QRgb(PaletteText)));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromUtf8(look.letter));
    return QIcon(pixmap);
}
