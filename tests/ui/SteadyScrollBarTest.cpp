// The scroll bar drawn again only when its look changes.
#include <gtest/gtest.h>

#include <QScreen>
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

}  // namespace
