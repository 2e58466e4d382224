#include "ui/SteadyScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

CSteadyScrollBar::Look CSteadyScrollBar::Now() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum(), minimum() == maximum()};
}

void CSteadyScrollBar::sliderChange(SliderChange change)
{
    if (drawn && *drawn == Now())
        return;  // the screen shows it as it stands
    QScrollBar::sliderChange(change);
}

void CSteadyScrollBar::paintEvent(QPaintEvent* e)
{
    drawn = Now();
    QScrollBar::paintEvent(e);
}
