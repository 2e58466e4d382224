#include "ui/SteadyScrollBar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyleOptionSlider>

CSteadyScrollBar::Look CSteadyScrollBar::Now() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(),
            value() == maximum(),
            minimum() == maximum(),
            size(),
            option.state,
            palette().cacheKey()};
}

void CSteadyScrollBar::sliderChange(SliderChange change)
{
    if (drawn && *drawn == Now())
        return;  // the screen shows it as it stands
    QScrollBar::sliderChange(change);
}

// Which part is lit or held the bar alone knows: while the pointer is on it
// or a button is down, it draws itself each time.
void CSteadyScrollBar::paintEvent(QPaintEvent* e)
{
    const Look now = Now();
    const bool same = drawn && *drawn == now && !picture.isNull();
    drawn = now;
    if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        picture = QPixmap();
        QScrollBar::paintEvent(e);
        return;
    }
    if (!same) {
        picture = QPixmap(size() * devicePixelRatio());
        picture.setDevicePixelRatio(devicePixelRatio());
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;  // as the bar draws itself with nothing lit or held
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
    QPainter(this).drawPixmap(0, 0, picture);
}
