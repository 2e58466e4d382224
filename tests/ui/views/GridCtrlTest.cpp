#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include "ui/views/Colour.h"
#include "ui/views/GridCellRBtn.h"
#include "ui/views/GridCtrl.h"

namespace {

class GridCtrlTest : public ::testing::Test {
protected:
    GridCtrlTest()
    {
        grid.resize(400, 300);
        grid.SetFixedRowCount(1);
        grid.SetColumnCount(3);
        grid.SetRowCount(4);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                grid.SetItemText(r, c, QString::asprintf("%d,%d", r, c));
        grid.show();
        QApplication::processEvents();
    }

    QModelIndexList Selected() const { return grid.selectionModel()->selectedIndexes(); }

    CGridCtrl grid;
};

TEST_F(GridCtrlTest, ReplacedCellKeepsTextColoursLayoutAndState)
{
    CGridCell* old = grid.GetCell(2, 1);
    old->SetBackClr(FromRgb(0x123456));
    old->SetTextClr(FromRgb(0x654321));
    old->SetFormat(GridFormatCentre);
    old->SetState(GridCellReadOnly);

    auto* cell = grid.ReplaceCell<CGridCellRBtn>(2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(grid.GetCell(2, 1), cell);
    EXPECT_EQ(cell->GetText(), QStringLiteral("2,1"));
    EXPECT_EQ(cell->GetBackClr(), FromRgb(0x123456));
    EXPECT_EQ(cell->GetTextClr(), FromRgb(0x654321));
    EXPECT_EQ(cell->GetFormat(), static_cast<uint32_t>(GridFormatCentre));
    EXPECT_EQ(cell->GetState(), static_cast<uint32_t>(GridCellReadOnly));
    EXPECT_EQ(grid.IndexOf(2, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0x12, 0x34, 0x56));

    EXPECT_EQ(grid.ReplaceCell<CGridCellRBtn>(4, 0), nullptr);
    EXPECT_EQ(grid.ReplaceCell<CGridCellRBtn>(0, 3), nullptr);
}

TEST_F(GridCtrlTest, CountsChangeAtTheEndsAndKeepTheRest)
{
    grid.setColumnWidth(1, 57);
    grid.SetColumnCount(5);
    grid.SetRowCount(6);
    EXPECT_EQ(grid.GetItemText(3, 2), QStringLiteral("3,2"));
    EXPECT_EQ(grid.GetItemText(5, 4), QString());
    EXPECT_EQ(grid.columnWidth(1), 57);
    EXPECT_EQ(grid.model()->rowCount(), 5);

    grid.SetColumnCount(2);
    grid.SetRowCount(3);
    EXPECT_EQ(grid.GetCell(3, 0), nullptr);
    EXPECT_EQ(grid.GetCell(0, 2), nullptr);
    EXPECT_EQ(grid.GetItemText(2, 1), QStringLiteral("2,1"));
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("0,1"));
    EXPECT_EQ(grid.IndexOf(2, 1).data().toString(), QStringLiteral("2,1"));
    EXPECT_EQ(grid.columnWidth(1), 57);
    EXPECT_FALSE(grid.IndexOf(0, 1).isValid());
}

TEST_F(GridCtrlTest, ClicksSelectCellsAndRangesButNotRowsOrColumns)
{
    const auto centre = [this](int row, int column) { return grid.visualRect(grid.IndexOf(row, column)).center(); };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, centre(1, 0));
    ASSERT_EQ(Selected(), QModelIndexList({grid.IndexOf(1, 0)}));

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(2, 1));
    EXPECT_EQ(Selected().size(), 4);

    QHeaderView* header = grid.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    EXPECT_EQ(Selected().size(), 4);
}

TEST_F(GridCtrlTest, LastColumnOfSomeWidthFillsAndIsNeverNarrowed)
{
    struct Case {
        int widths[3];
        int grown;  // the column that takes the rest
    };
    const int client = grid.viewport()->width();
    for (const Case& row : {Case{{50, 60, 70}, 2}, Case{{50, 60, 0}, 1}, Case{{50, 60, client}, -1}}) {
        for (int c = 0; c < 3; ++c)
            grid.setColumnWidth(c, row.widths[c]);
        grid.ExpandLastColumn();
        int total = 0;
        for (int c = 0; c < 3; ++c) {
            total += grid.columnWidth(c);
            if (c != row.grown) {
                EXPECT_EQ(grid.columnWidth(c), row.widths[c]) << "case growing " << row.grown << ", column " << c;
            }
        }
        if (row.grown >= 0) {
            EXPECT_EQ(total, client) << "case growing " << row.grown;
        }
    }
}

}  // namespace
