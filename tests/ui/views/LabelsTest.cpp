#include <QImage>

#include "StationFixture.h"

namespace {

class LabelsTest : public StationFixture {};

constexpr uint32_t Grey = 0xE0E0E0;
constexpr uint32_t Green = 0xBFFFBF;
constexpr uint32_t Yellow = 0xFFFFA0;

struct LinesCase {
    int32_t lines;
    const char* texts[4];
    uint32_t colours[4];
};

const LinesCase LinesCases[] = {
    {128, {"---", "---", "---", "---"}, {Grey, Grey, Grey, Grey}},
    {0, {"ША1 норма", "ША2 норма", "кольцо ОК", "изоляция ОК"}, {Green, Green, Green, Green}},
    {15, {"КЗ ША1", "КЗ ША2", "обрыв", "утечка"}, {Yellow, Yellow, Yellow, Yellow}},
    {0x85, {"КЗ ША1", "ША2 норма", "обрыв", "изоляция ОК"}, {Yellow, Green, Yellow, Green}},
};

TEST_F(LabelsTest, LineLabelsShowOneBitEach)
{
    for (const LinesCase& row : LinesCases) {
        // Line reports carry 0 to 15; the other words are set directly.
        if (row.lines < 16)
            tree.Feed(Kind1Panel, 0, 0, 32 + row.lines);
        else
            tree.SetLines(tree.FindPanel(Kind1Panel), row.lines);
        ASSERT_EQ(tree.GetLines(Kind1Panel), row.lines);
        view.UpdateLineLabels(Kind1Panel, Kind1Panel);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(lineLabels[i]->text(), QString::fromUtf8(row.texts[i])) << "lines " << row.lines << ", label " << i;
            EXPECT_EQ(LabelRgb(*lineLabels[i]), row.colours[i]) << "lines " << row.lines << ", label " << i;
        }
    }
}

TEST_F(LabelsTest, LabelsOfAnotherPanelStayAsTheyAre)
{
    view.UpdateLineLabels(Kind1Panel, Kind1Panel);
    tree.Feed(Kind1Panel, 0, 0, 9);  // configuration mode, which shows the banner
    tree.Feed(Kind1Panel, 0, 0, 32 + 15);
    view.UpdateLineLabels(OtherKind1Panel, Kind1Panel);
    view.UpdateModeLabel(OtherKind1Panel, Kind1Panel);
    EXPECT_EQ(lineLabels[0]->text(), QStringLiteral("---"));
    EXPECT_EQ(banner->text(), QString());
    EXPECT_FALSE(banner->isVisible());
}

// Applied in order: modes 1 and 5 keep what the steps before left.
struct ModeStep {
    const char* what;
    uint32_t recordType;  // 0 with a code, 7 with a link value; 255: the mode set directly
    uint32_t value;
    int32_t mode;
    const char* text;
    uint32_t colour;
    bool shown;
};

const ModeStep ModeSteps[] = {
    {"configuration", 0, 9, 2, "Прибор находится в режиме конфигурирования", Yellow, true},
    {"mode 5", 255, 5, 5, "Прибор находится в режиме конфигурирования", Yellow, true},
    {"working", 0, 31, 1, "Прибор находится в режиме конфигурирования", Yellow, false},
    {"configuration errors", 0, 13, 3, "Конфигурация прибора содержит ошибки", Yellow, true},
    {"no link", 7, 0, 4, "НЕТ СВЯЗИ", Yellow, true},
    {"link back, mode not yet known", 7, 1, 0, "Состояние еще не определено", Grey, false},
};

TEST_F(LabelsTest, ModeBannerFollowsTheMode)
{
    view.RebuildGrid(Kind1Panel, ViewZones);
    const QPoint insideGrid = grid->geometry().center();
    for (const ModeStep& step : ModeSteps) {
        if (step.recordType == 255)
            tree.SetMode(tree.FindPanel(Kind1Panel), step.mode);
        else
            tree.Feed(Kind1Panel, step.recordType, 0, step.value);
        ASSERT_EQ(tree.GetMode(Kind1Panel), step.mode) << step.what;
        view.UpdateModeLabel(Kind1Panel, Kind1Panel);
        EXPECT_EQ(banner->text(), QString::fromUtf8(step.text)) << step.what;
        EXPECT_EQ(LabelRgb(*banner), step.colour) << step.what;
        EXPECT_EQ(banner->isVisible(), step.shown) << step.what;
        if (step.shown) {
            EXPECT_EQ(window.childAt(insideGrid), banner) << step.what << ": the banner lies over the grid";
        }
    }
}

TEST(ColoredStaticTest, PaintsItsColourWithRedInTheLowByte)
{
    struct Case {
        bool border;
        uint32_t colour;  // #RRGGBB
    };
    for (const Case& row : {Case{false, 0xC0C0C0}, Case{true, 0xFFFFA0}, Case{false, 0x102030}}) {
        CColoredStatic label;
        label.resize(60, 20);
        label.SetThinBorder(row.border);
        if (row.colour != 0xC0C0C0)
            label.SetBackColor(FromRgb(row.colour));
        const QImage image = label.grab().toImage();
        EXPECT_EQ(image.pixel(3, 3) & 0xFFFFFF, row.colour) << std::hex << row.colour;
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, row.border ? 0u : row.colour) << std::hex << row.colour;
    }
}

TEST(ColoredStaticTest, TextIsCentredOnOneLine)
{
    CColoredStatic label;
    label.resize(120, 40);
    label.SetBackColor(FromRgb(0xFFFFFF));
    label.setText(QStringLiteral("ab cd"));
    const QImage image = label.grab().toImage();
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), 60, 3);
    EXPECT_NEAR(ink.center().y(), 20, 4);
    EXPECT_LE(ink.height(), label.fontMetrics().height());
}

}  // namespace
