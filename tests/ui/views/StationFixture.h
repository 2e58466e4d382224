#pragma once
#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QWidget>
#include <ostream>

#include "tree/P2bTree.h"
#include "ui/views/ColoredStatic.h"
#include "ui/views/Colour.h"
#include "ui/views/GridCtrl.h"
#include "ui/views/StatusView.h"

// Failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

constexpr uint32_t Kind1Panel = 10300000;
constexpr uint32_t OtherKind1Panel = 10300001;
constexpr uint32_t Kind2Panel = 10310000;
constexpr uint32_t Kind0Panel = 12345678;

// The real tree, fed as the poll thread would feed it; the setters are open
// for the words that no record carries.
class TestTree : public CP2bTree {
public:
    using CP2bTree::SetLines;
    using CP2bTree::SetMode;
    using CP2bTree::SetZoneState;

    void Feed(uint32_t serial, uint32_t type, uint32_t index, uint32_t value)
    {
        OnEvent(EventRecord{serial, type, index, value});
    }
};

// The grid, the four line labels and the banner where the window puts them.
class StationFixture : public ::testing::Test {
protected:
    StationFixture()
        : banner(new CColoredStatic(&window)),
          grid(new CGridCtrl(&window)),
          lineLabels{new CColoredStatic(&window), new CColoredStatic(&window), new CColoredStatic(&window),
                     new CColoredStatic(&window)},
          view(*grid, lineLabels, *banner, tree)
    {
        window.resize(720, 450);
        grid->setGeometry(10, 120, 696, 314);
        banner->setGeometry(10, 120, 696, 312);
        for (int i = 0; i < 4; ++i) {
            lineLabels[i]->setGeometry(25 + 88 * i, 97, 74, 21);
            lineLabels[i]->SetThinBorder(true);
            lineLabels[i]->hide();
        }
        banner->hide();
        grid->SetTree(&tree);
        window.show();
        tree.Feed(Kind1Panel, 3, 0, 0);
        tree.Feed(OtherKind1Panel, 3, 0, 0);
        tree.Feed(Kind2Panel, 3, 0, 0);
    }

    QString Text(int row, int column) const { return grid->IndexOf(row, column).data().toString(); }
    // Colours as drawn, in #RRGGBB.
    uint32_t Back(int row, int column) const { return Rgb(grid->IndexOf(row, column).data(Qt::BackgroundRole)); }
    uint32_t Fore(int row, int column) const { return Rgb(grid->IndexOf(row, column).data(Qt::ForegroundRole)); }
    static uint32_t Rgb(const QVariant& brush) { return brush.value<QBrush>().color().rgb() & 0xFFFFFF; }
    static uint32_t Rgb(const QColor& colour) { return colour.rgb() & 0xFFFFFF; }
    static uint32_t LabelRgb(const CColoredStatic& label) { return Rgb(ToQColor(label.GetBackColor())); }

    TestTree tree;
    QWidget window;
    // Made before the grid, so that only raising it puts it above the grid.
    CColoredStatic* banner;
    CGridCtrl* grid;
    CColoredStatic* lineLabels[4];
    CStatusView view;
};
