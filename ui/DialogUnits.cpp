#include "ui/DialogUnits.h"

#include <QFontMetrics>

namespace {
// a × b / c rounded half away from zero, as dialog layout rounds.
int MulDiv(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}
}  // namespace

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX = MulDiv(metrics.horizontalAdvance(alphabet), 1, 52);
    baseY = metrics.height();
}

QRect CDialogUnits::ToPixels(int x, int y, int width, int height) const
{
    return QRect(MulDiv(x, baseX, 4), MulDiv(y, baseY, 8), MulDiv(width, baseX, 4), MulDiv(height, baseY, 8));
}
