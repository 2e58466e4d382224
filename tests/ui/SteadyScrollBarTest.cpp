// The scroll bar drawn again only when its look changes.
#include <gtest/gtest.h>

#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include "PaintCounter.h"
#include "ui/SteadyScrollBar.h"

namespace {

// What the bar last put on the screen: its part of its window's backing store.
QImage Shown(QWidget& bar)
{
    QWidget* window = bar.window();
    const QRect area(bar.mapTo(window, QPoint(0, 0)), bar.size());
    return window->screen()->grabWindow(window->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
}

// A list's bar as rows come, are scrolled to and go, one change a step: after
// each the screen holds what the bar draws afresh, and a change that leaves
// its look as it was (the range grown with the handle at its least length, at
// the top) draws nothing.
TEST(SteadyScrollBar, TheScreenShowsTheBarAsItStandsAndAnUnchangedLookIsNotDrawnAgain)
{
    enum class Set { Maximum, Value, Page };
    struct Step {
        Set what;
        int to;
        bool drawn;  // the look changed
    };
    const Step steps[] = {
        {Set::Maximum, 10, true},   {Set::Maximum, 100, true},  {Set::Maximum, 5000, true},
        {Set::Maximum, 5001, false}, {Set::Maximum, 9000, false}, {Set::Value, 1, true},
        {Set::Value, 4500, true},   {Set::Value, 9000, true},   {Set::Maximum, 9400, true},
        {Set::Value, 9400, true},   {Set::Page, 5000, true},     {Set::Value, 0, true},
        {Set::Maximum, 0, true},
    };
    QWidget window;
    window.resize(40, 300);
    CSteadyScrollBar bar(Qt::Vertical, &window);
    bar.setGeometry(0, 0, 20, 300);
    bar.setRange(0, 0);
    bar.setPageStep(20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(s.what) << " to " << s.to);
        PaintCounter paints(&bar);
        if (s.what == Set::Maximum)
            bar.setMaximum(s.to);
        else if (s.what == Set::Value)
            bar.setValue(s.to);
        else
            bar.setPageStep(s.to);
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.count > 0, s.drawn);
        EXPECT_TRUE(Shown(bar) == bar.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// Counts the scroll bars it draws.
class CountingStyle : public QProxyStyle {
public:
    CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    mutable int drawn = 0;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        drawn += control == CC_ScrollBar;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

// Asked to draw itself again with its look unchanged, as when its list is laid
// out anew, the bar draws nothing of itself through the style; after each
// change it shows what a plain scroll bar in the same state shows.
TEST(SteadyScrollBar, ItLooksAsAPlainBarAndAnUnchangedLookIsCopied)
{
    struct Look {
        int maximum, value, page;
    };
    const Look looks[] = {{0, 0, 20}, {100, 0, 20}, {100, 50, 20}, {5000, 5000, 20}, {5000, 10, 900}};
    CountingStyle style;
    QWidget window;
    window.resize(80, 320);
    CSteadyScrollBar bar(Qt::Vertical, &window);
    QScrollBar plain(Qt::Vertical, &window);
    for (QScrollBar* b : {static_cast<QScrollBar*>(&bar), &plain})
        b->setStyle(&style);
    bar.setGeometry(20, 10, 20, 300);  // away from the pointer, at the window's corner
    plain.setGeometry(50, 10, 20, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Look& l : looks) {
        SCOPED_TRACE(testing::Message() << "range 0–" << l.maximum << ", at " << l.value << ", page " << l.page);
        for (QScrollBar* b : {static_cast<QScrollBar*>(&bar), &plain}) {
            b->setRange(0, l.maximum);
            b->setValue(l.value);
            b->setPageStep(l.page);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(Shown(bar) == Shown(plain));
        const int before = style.drawn;
        bar.repaint();
        EXPECT_EQ(style.drawn, before);
        EXPECT_TRUE(Shown(bar) == Shown(plain));
    }
    window.setEnabled(false);  // the same range and place, drawn otherwise
    QCoreApplication::processEvents();
    EXPECT_TRUE(Shown(bar) == Shown(plain)) << "disabled";
}

}  // namespace
