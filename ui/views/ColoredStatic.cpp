#include "ui/views/ColoredStatic.h"

#include <QPainter>

#include "ui/views/Colour.h"

CColoredStatic::CColoredStatic(QWidget* parent) : QFrame(parent), backColour(FromRgb(0xC0C0C0))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
}

void CColoredStatic::SetBackColor(uint32_t colour)
{
    backColour = colour;
    update();
}

void CColoredStatic::setText(const QString& text)
{
    label = text;
    update();
}

void CColoredStatic::SetThinBorder(bool on)
{
    setFrameStyle(on ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    setLineWidth(1);
}

void CColoredStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(backColour));
    if (!label.isEmpty()) {
        // Centred by halves that truncate toward zero; a text wider than the
        // label runs over both sides alike and is cut at the edges.
        const QRect area = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        const int x = (area.left() + area.left() + area.width()) / 2;
        const int y = (area.top() + area.top() + area.height()) / 2;
        painter.setClipRect(area);
        painter.setPen(Qt::black);
        painter.drawText(x - metrics.horizontalAdvance(label) / 2,
                         y - metrics.height() / 2 + metrics.ascent(), label);
        painter.setClipping(false);
    }
    drawFrame(&painter);
}
