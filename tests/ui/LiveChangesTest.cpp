// Live changes the panel reports, through the poll thread and the window's own
// message dispatch: each reaches its grid row, the line labels or the mode
// banner, and nothing else of the window changes.
#include <QTest>
#include <sstream>

#include "WindowFixture.h"
#include "ui/views/ColoredStatic.h"
#include "ui/views/Colour.h"
#include "ui/views/GridCtrl.h"
#include "ui/views/StatusView.h"

namespace {

struct Cell {
    QString text;
    uint32_t back;  // #RRGGBB
    uint32_t fore;
    bool operator==(const Cell&) const = default;
};

struct Label {
    QString text;
    uint32_t colour;  // #RRGGBB
    bool shown;
    bool operator==(const Label&) const = default;
};

// What the operator sees of the selected panel.
struct Look {
    std::vector<std::vector<Cell>> rows;
    Label lines[4];
    Label banner;
    bool operator==(const Look&) const = default;
};

uint32_t Rgb(const QVariant& brush)
{
    return brush.value<QBrush>().color().rgb() & 0xFFFFFF;
}

Label LabelLook(const CColoredStatic* label)
{
    return {label->text(), ToQColor(label->GetBackColor()).rgb() & 0xFFFFFF, label->isVisible()};
}

std::string Describe(const Cell& c)
{
    return c.text.toStdString() + QString::asprintf(" %06X/%06X", c.back, c.fore).toStdString();
}

std::string Describe(const Label& l)
{
    return l.text.toStdString() + QString::asprintf(" %06X ", l.colour).toStdString() + (l.shown ? "shown" : "hidden");
}

// The differences, one a line; empty when the looks are equal.
std::string Differences(const Look& seen, const Look& expected)
{
    std::ostringstream out;
    if (seen.rows.size() != expected.rows.size())
        out << "rows: " << seen.rows.size() << " instead of " << expected.rows.size() << '\n';
    for (size_t r = 0; r < std::min(seen.rows.size(), expected.rows.size()); ++r)
        for (size_t c = 0; c < std::max(seen.rows[r].size(), expected.rows[r].size()); ++c) {
            const Cell none{QStringLiteral("(no cell)"), 0, 0};
            const Cell& s = c < seen.rows[r].size() ? seen.rows[r][c] : none;
            const Cell& e = c < expected.rows[r].size() ? expected.rows[r][c] : none;
            if (!(s == e))
                out << "row " << r << " column " << c << ": " << Describe(s) << " instead of " << Describe(e) << '\n';
        }
    for (int i = 0; i < 4; ++i)
        if (!(seen.lines[i] == expected.lines[i]))
            out << "line label " << 1019 + i << ": " << Describe(seen.lines[i]) << " instead of "
                << Describe(expected.lines[i]) << '\n';
    if (!(seen.banner == expected.banner))
        out << "banner: " << Describe(seen.banner) << " instead of " << Describe(expected.banner) << '\n';
    return out.str();
}

struct Record {
    uint8_t type;
    uint16_t index;
    uint8_t value;
};

class LiveChanges : public WindowTest {
protected:
    // The window on the root of this serial, in the given view, once the
    // records of its first contact have been handled.
    void Open(uint32_t serial, int view)
    {
        root.SetSerial(serial);
        OpenWindow();
        ASSERT_TRUE(WaitForTabs({serial}));
        if (view == ViewZones)
            Control<QPushButton>(1007)->click();
        ASSERT_TRUE(WaitForPolls(root));
        ASSERT_TRUE(Grid()->isVisible());
    }

    CGridCtrl* Grid() const { return Control<CGridCtrl>(1004); }

    Look Seen() const
    {
        Look look;
        CGridCtrl* grid = Grid();
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            std::vector<Cell>& row = look.rows.emplace_back();
            for (int c = 0; c < grid->GetColumnCount(); ++c) {
                const QModelIndex cell = grid->IndexOf(r, c);
                row.push_back({cell.data().toString(), Rgb(cell.data(Qt::BackgroundRole)),
                               Rgb(cell.data(Qt::ForegroundRole))});
            }
        }
        for (int i = 0; i < 4; ++i)
            look.lines[i] = LabelLook(Control<CColoredStatic>(1019 + i));
        look.banner = LabelLook(Control<CColoredStatic>(1023));
        return look;
    }

    void Report(const std::vector<Record>& records, uint32_t serial)
    {
        for (const Record& r : records)
            root.QueueEvent(serial, r.type, r.index, r.value);
    }

    // Waits until the window looks as expected, then lets the poll thread
    // take two more status passes, so that whatever the records caused has
    // been handled, and looks again.
    void ExpectLook(const Look& expected, const std::string& what)
    {
        const bool reached = WaitFor([&] { return Seen() == expected; });
        EXPECT_TRUE(reached) << what << ": never showed\n" << Differences(Seen(), expected);
        if (!reached)
            return;
        ASSERT_TRUE(WaitForPolls(root));
        EXPECT_EQ(Differences(Seen(), expected), "") << what << ": changed after";
    }
};

// A device or a zone record restyles its one row; the cells of column 0
// keep their name or number, the other rows, the labels and the banner stay.
struct RowCase {
    const char* what;
    uint32_t serial;
    int view;
    std::vector<Record> records;
    int row;
    std::vector<const char*> texts;  // from column 1 on
    uint32_t back;
    uint32_t fore;
};

const RowCase RowCases[] = {
    {"kind-1 smoke detector 7, nearly dusty", 10300000, ViewDevices, {{4, 7, 5}, {5, 7, 40}, {2, 7, 7}}, 7,
     {"0.05дБ/м", "40%", "почти запылен"}, 0xFFFFA0, 0x202020},
    {"kind-1 heat detector 255, normal", 10300000, ViewDevices, {{6, 255, 65}, {2, 255, 0}}, 255,
     {"-5гр", "", "Норма"}, 0xDFFFDF, 0x202020},
    {"kind-2 device 0, triggered", 10310000, ViewDevices, {{2, 0, 1}}, 1, {"СРАБОТАЛ"}, 0xFFBFBF, 0x202020},
    {"kind-2 device 767, unknown code", 10310000, ViewDevices, {{2, 767, 11}}, 768, {"?????? (Код=11)"}, 0xFFFFFF,
     0x202020},
    {"kind-1 zone 5, alarm and fault", 10300000, ViewZones, {{1, 5, 0x8B}}, 6,
     {"10001011", "ТРЕВОГА и неисправность, автоматика включена"}, 0xFFBFBF, 0x202020},
    {"kind-2 zone 255, blocked", 10310000, ViewZones, {{9, 255, 0}}, 256, {"", "- блокирован -"}, 0xBFF4FF, 0x202020},
};

TEST_F(LiveChanges, DeviceAndZoneRecordsRestyleTheirRowOnly)
{
    for (const RowCase& c : RowCases) {
        SCOPED_TRACE(c.what);
        Open(c.serial, c.view);
        Look expected = Seen();
        ASSERT_LT(c.row, static_cast<int>(expected.rows.size()));
        std::vector<Cell>& row = expected.rows[c.row];
        ASSERT_EQ(row.size(), c.texts.size() + 1);
        for (size_t col = 0; col < row.size(); ++col) {
            row[col].back = c.back;
            row[col].fore = c.fore;
            if (col > 0)
                row[col].text = QString::fromUtf8(c.texts[col - 1]);
        }
        Report(c.records, c.serial);
        ExpectLook(expected, c.what);
        window.reset();
    }
}

// The lines word and the mode reach the four labels and the banner. Lines
// records leave the grid as it was; a mode that forgets the panel's states
// restyles the rows too, which the row cases above see to. A handler reads the
// present state, so a case in stages waits for each before the next.
struct Stage {
    std::vector<Record> records;
    bool silence;  // the root stops answering
    bool gridKept;
    std::vector<std::pair<const char*, uint32_t>> lines;  // none: the labels stay
    const char* bannerText;                               // none: the banner stays
    uint32_t bannerColour;
    bool bannerShown;
};

struct SummaryCase {
    const char* what;
    std::vector<Stage> stages;
};

const char* const ConfigText = "Прибор находится в режиме конфигурирования";

const SummaryCase SummaryCases[] = {
    {"lines 5",
     {{{{0, 0, 37}}, false, true,
       {{"КЗ ША1", 0xFFFFA0}, {"ША2 норма", 0xBFFFBF}, {"обрыв", 0xFFFFA0}, {"изоляция ОК", 0xBFFFBF}},
       nullptr, 0, false}}},
    {"lines 10",
     {{{{0, 0, 42}}, false, true,
       {{"ША1 норма", 0xBFFFBF}, {"КЗ ША2", 0xFFFFA0}, {"кольцо ОК", 0xBFFFBF}, {"утечка", 0xFFFFA0}},
       nullptr, 0, false}}},
    {"configuration mode, then working mode",
     {{{{0, 0, 9}}, false, false, {}, ConfigText, 0xFFFFA0, true},
      {{{0, 0, 2}}, false, false, {}, ConfigText, 0xFFFFA0, false}}},
    {"failures in the configuration",
     {{{{0, 0, 13}}, false, false, {}, "Конфигурация прибора содержит ошибки", 0xFFFFA0, true}}},
    {"link lost", {{{}, true, false, {}, "НЕТ СВЯЗИ", 0xFFFFA0, true}}},
};

TEST_F(LiveChanges, LinesAndModeReachTheLabelsAndTheBanner)
{
    for (const SummaryCase& c : SummaryCases) {
        SCOPED_TRACE(c.what);
        Open(RootSerial, ViewDevices);
        Look expected = Seen();
        // What the first contact left: nothing known yet, no banner.
        for (const Label& l : expected.lines)
            ASSERT_EQ(l, (Label{QStringLiteral("---"), 0xE0E0E0, true}));
        ASSERT_FALSE(expected.banner.shown);
        for (const Stage& s : c.stages) {
            for (size_t i = 0; i < s.lines.size(); ++i)
                expected.lines[i] = {QString::fromUtf8(s.lines[i].first), s.lines[i].second, true};
            if (s.bannerText != nullptr)
                expected.banner = {QString::fromUtf8(s.bannerText), s.bannerColour, s.bannerShown};
            Report(s.records, RootSerial);
            if (s.silence)
                root.SetSilent(true);
            if (s.gridKept) {
                ExpectLook(expected, c.what);
                continue;
            }
            const auto summary = [this] {
                Look look = Seen();
                look.rows.clear();
                return look;
            };
            expected.rows.clear();
            EXPECT_TRUE(WaitFor([&] { return summary() == expected; }))
                << c.what << ": never showed\n" << Differences(summary(), expected);
        }
        window.reset();
    }
}

}  // namespace
