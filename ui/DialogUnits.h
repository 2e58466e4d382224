#pragma once
#include <QFont>
#include <QRect>

// Dialog units to pixels as dialog templates are laid out: a horizontal unit
// is a quarter of the font's average character width, a vertical unit an
// eighth of its height, so a window keeps its proportions whatever the font.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    QRect ToPixels(int x, int y, int width, int height) const;
    int BaseX() const { return baseX; }
    int BaseY() const { return baseY; }

private:
    int baseX;
    int baseY;
};
