#include "ui/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {
QPixmap DrawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(0x40, 0x10, 0x10), s / 16));
    p.setBrush(QColor(0xC8, 0x20, 0x20));
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.14, s * 0.14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xF0, 0xE8));
    p.drawRect(QRectF(s * 0.2, s * 0.18, s * 0.6, s * 0.28));  // the panel's display
    const QColor lamps[3] = {QColor(0x30, 0xD0, 0x30), QColor(0xFF, 0xD0, 0x20), QColor(0xFF, 0xFF, 0xFF)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(lamps[i]);
        p.drawEllipse(QRectF(s * (0.2 + 0.22 * i), s * 0.6, s * 0.16, s * 0.16));
    }
    return pixmap;
}
}  // namespace

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(DrawIcon(size));
    return icon;
}
