/*
 * Turns alarm levels and counts into the words, colours and icons shown for them. LookOf is the
 * single table behind it all: the public functions each take one part of its entry, and the two
 * count texts share one builder that differs only in the wording it picks. A level's appearance is
 * therefore changed in one place.
 */
#include "ui/alarms/AlarmLook.h"

#include <QPainter>
#include <QPixmap>
#include <QStringList>

#include "ui/views/Palette.h"

namespace {
constexpr const char* ShelvedCount = "Отложено %1";
constexpr const char* ShelvedShortCount = "Отлож. %1";
constexpr const char* CountSeparator = " · ";

// The pointers refer to string literals, so a Look can be copied and returned freely; the text is
// converted from UTF-8 where it is used.
struct Look {
    const char* word;
    const char* countWord;
    uint32_t colour;  // #RRGGBB
    const char* letter;
    const char* shortWord;  // the count's word where room is short
};

Look LookOf(AlarmLevel level)
{
    switch (level) {
    case AlarmLevel::FireAlarm:
        return {"ПОЖАР", "Пожар", PaletteFire, "П", "Пож."};
    case AlarmLevel::Attention:
        return {"ВНИМАНИЕ", "Внимание", PaletteAttention, "В", "Вним."};
    case AlarmLevel::Fault:
        return {"НЕИСПРАВНОСТЬ", "Неисправность", PaletteFault, "Н", "Неиспр."};
    case AlarmLevel::Disabled:
        return {"ОТКЛЮЧЕНО", "Отключено", PaletteDisabled, "О", "Откл."};
    case AlarmLevel::Test:
        return {"ТЕСТ", "Тест", PaletteTest, "Т", "Тест"};
    case AlarmLevel::Normal:
        break;
    }
    // Reached for Normal and for a value outside the enumerators, so there is always an entry to
    // return.
    return {"норма", "Норма", PaletteNormal, "", "Норма"};
}
}  // namespace

namespace {
QString Counts(const AlarmCounts& counts, bool shorter)
{
    QStringList parts;
    // The test comes before the decrement: from a count of 6, level runs from 5 down to 1 and
    // index 0 is never listed. Higher levels come first and zero counts are left out.
    for (size_t level = AlarmLevelCount; level-- > 1;) {
        const Look look = LookOf(static_cast<AlarmLevel>(level));
        if (const int n = counts.byLevel[level]; n > 0)
            parts << QStringLiteral("%1 %2").arg(QString::fromUtf8(shorter ? look.shortWord : look.countWord)).arg(n);
    }
    if (counts.shelved > 0)
        parts << QString::fromUtf8(shorter ? ShelvedShortCount : ShelvedCount).arg(counts.shelved);
    // Two fires and one shelved give "Пожар 2 · Отложено 1", or "Пож. 2 · Отлож. 1" when shorter.
    // With nothing to count the text is empty.
    return parts.join(QString::fromUtf8(CountSeparator));
}
}  // namespace

QString CountsText(const AlarmCounts& counts)
{
    return Counts(counts, false);
}

QString ShortCountsText(const AlarmCounts& counts)
{
    return Counts(counts, true);
}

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
    // This QColor constructor ignores the alpha byte, so a #RRGGBB value comes out opaque.
    return QColor(QRgb(LookOf(level).colour));
}

QIcon LevelIcon(AlarmLevel level)
{
    // A null icon, so a normal level shows no picture.
    if (level == AlarmLevel::Normal)
        return QIcon();
    const Look look = LookOf(level);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(QRgb(look.colour)));
    // The half-pixel offset puts the one-pixel border exactly on the outermost pixels: the line
    // centred on 0.5 covers 0 to 1, the one on 15.5 covers 15 to 16.
    painter.drawRect(QRectF(0.5, 0.5, 15, 15));
    QFont font = painter.font();
    font.setBold(true);
    // Set in pixels, not points, so the letter fits the 16-pixel square at any screen resolution.
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(QRgb(PaletteText)));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromUtf8(look.letter));
    return QIcon(pixmap);
}
