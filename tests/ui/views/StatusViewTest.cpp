/*
 * Drives the status view through a real grid widget and checks what it shows. The tests put panel
 * state into the tree, by records or a direct setter, have the view rebuild the grid or update one
 * row, and then read cells, colours, geometry and paint events back. Feeding the tree alone does
 * not alter the grid here, so each expected change needs an explicit view call after it. Grid row
 * 0 is the header, which is why zone rows sit one below their number and why row 0 can stand for
 * "not found".
 */
#include <QApplication>
#include <QPaintEvent>
#include <QScrollBar>

#include "StationFixture.h"
#include "tree/Texts.h"
#include "ui/views/GridCellRBtn.h"

namespace {

class StatusViewTest : public StationFixture {
protected:
    // Reads the title from the model's horizontal header data, so the column count starts at 0 as
    // it does for cells.
    QString HeaderText(int column) const
    {
        return grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }

    // Every cell of the row carries the same two colours.
    void ExpectRowColours(int row, uint32_t back, uint32_t fore, const char* what) const
    {
        // Expectations rather than assertions, so one run reports each column that has the wrong
        // colour.
        for (int c = 0; c < grid->GetColumnCount(); ++c) {
            EXPECT_EQ(Back(row, c), back) << what << ", column " << c;
            EXPECT_EQ(Fore(row, c), fore) << what << ", column " << c;
        }
    }
};

// Record type 1 carries a state byte, type 9 a block; 0 marks a word set
// directly, since no record gives it.
struct ZoneCase {
    const char* what;
    uint32_t recordType;
    int32_t state;
    // The state's low eight bits as binary digits, highest first: 0x8B gives 10001011. The cases
    // that are unknown, absent or blocked expect an empty text.
    const char* flags;
    const char* text;
    uint32_t back;
    uint32_t fore;
};

// The position in the table is also the zone number, so a new case belongs at the end or shifts
// the zones after it. The last case combines 256 and 512 (0x300) and expects the text and colours
// of the unknown state: unknown wins over blocked.
const ZoneCase ZoneCases[] = {
    {"not yet known", 0, 256, "", "состояние еще не определено", 0xE0E0E0, 0x1F1F1F},
    {"not in the system", 1, 0, "", "нет в системе", 0xE0E0E0, 0x606060},
    {"in use", 1, 128, "10000000", "Норма", 0xDFFFDF, 0x202020},
    {"alarm, fault, bit 3", 1, 0x8B, "10001011", "ТРЕВОГА и неисправность, автоматика включена", 0xFFBFBF, 0x202020},
    {"attention, bits 4 to 6", 1, 0xF4, "11110100", "ВНИМАНИЕ, Ф4, Ф5, Ф6", 0xFF8F40, 0x202020},
    {"blocked", 9, 512, "", "- блокирован -", 0xBFF4FF, 0x202020},
    {"not yet known and blocked", 0, 0x300, "", "состояние еще не определено", 0xE0E0E0, 0x1F1F1F},
};

TEST_F(StatusViewTest, ZoneRowsShowStateTextColoursAndFlags)
{
    // The grid is built before any state is set, so the rows start out as unknown and the expected
    // texts can only come from the row updates below.
    view.RebuildGrid(Kind1Panel, ViewZones);
    for (uint32_t zone = 0; zone < std::size(ZoneCases); ++zone) {
        const ZoneCase& row = ZoneCases[zone];
        if (row.recordType == 1)
            tree.Feed(Kind1Panel, 1, zone, row.state);
        else if (row.recordType == 9)
            tree.Feed(Kind1Panel, 9, zone, 0);
        else
            tree.SetZoneState(tree.FindPanel(Kind1Panel), zone, row.state);
        // Checks the tree first: if the record did not produce the intended state, the comparisons
        // of the row would say nothing about the view.
        ASSERT_EQ(tree.GetZoneState(Kind1Panel, zone), row.state) << row.what;
        view.UpdateZoneRow(Kind1Panel, ViewZones, Kind1Panel, zone);

        // Zone 0 is in grid row 1, below the header.
        const int r = zone + 1;
        EXPECT_EQ(Text(r, 0), QString::asprintf("%03u", zone)) << row.what;
        EXPECT_EQ(Text(r, 1), QString::fromUtf8(row.flags)) << row.what;
        EXPECT_EQ(Text(r, 2), QString::fromUtf8(row.text)) << row.what;
        ExpectRowColours(r, row.back, row.fore, row.what);
    }
}

// Readings as records give them: -1 leaves a record out.
struct DeviceCase {
    const char* what;
    int smoke;
    int dust;
    // The raw code is 70 above the degrees shown: 65 is expected as -5.
    int temperatureCode;
    uint32_t status;
    const char* reading;
    const char* dustText;
    const char* text;
    uint32_t back;
    uint32_t fore;
};

// The smoke cases feed the same readings, 5 and 40, and differ only in status. Status 7 shows
// both, while 4, 11 and 254 must leave both cells empty, so the status decides whether readings
// appear.
const DeviceCase DeviceCases[] = {
    {"smoke, nearly dusty", 5, 40, -1, 7, "0.05дБ/м", "40%", "почти запылен", 0xFFFFA0, 0x202020},
    {"smoke, dusty", 5, 40, -1, 4, "", "", "запылен", 0xFFFFA0, 0x202020},
    {"heat at -5", -1, -1, 65, 0, "-5гр", "", "Норма", 0xDFFFDF, 0x202020},
    {"unnamed status", 5, 40, -1, 11, "", "", "?????? (Код=11)", 0xFFFFFF, 0x202020},
    {"not in the system", 5, 40, -1, 254, "", "", "нет в системе", 0xE0E0E0, 0x606060},
};

TEST_F(StatusViewTest, Kind1DeviceRowsShowReadingsByStatus)
{
    view.RebuildGrid(Kind1Panel, ViewDevices);
    for (uint32_t i = 0; i < std::size(DeviceCases); ++i) {
        const DeviceCase& row = DeviceCases[i];
        // Kind-1 devices count from 1, so here the device number equals its grid row.
        const uint32_t device = i + 1;
        if (row.smoke >= 0)
            tree.Feed(Kind1Panel, 4, device, row.smoke);
        if (row.dust >= 0)
            tree.Feed(Kind1Panel, 5, device, row.dust);
        if (row.temperatureCode >= 0)
            tree.Feed(Kind1Panel, 6, device, row.temperatureCode);
        tree.Feed(Kind1Panel, 2, device, row.status);
        view.UpdateDeviceRow(Kind1Panel, ViewDevices, Kind1Panel, device);

        const int r = view.FindDeviceRow(Kind1Panel, ViewDevices, Kind1Panel, device);
        // Stops on a wrong row, since the cell checks below would then read another device.
        ASSERT_EQ(r, static_cast<int>(device)) << row.what;
        EXPECT_EQ(Text(r, 0), QString::asprintf("%03u", device)) << row.what;
        EXPECT_EQ(Text(r, 1), QString::fromUtf8(row.reading)) << row.what;
        EXPECT_EQ(Text(r, 2), QString::fromUtf8(row.dustText)) << row.what;
        EXPECT_EQ(Text(r, 3), QString::fromUtf8(row.text)) << row.what;
        ExpectRowColours(r, row.back, row.fore, row.what);
    }
}

// Uses wide readings, 99 for smoke and 100 for dust, and compares each column's width with what
// its cell asks for.
TEST_F(StatusViewTest, ReadingsFitTheirColumns)
{
    view.RebuildGrid(Kind1Panel, ViewDevices);
    tree.Feed(Kind1Panel, 4, 1, 99);
    tree.Feed(Kind1Panel, 5, 1, 100);
    tree.Feed(Kind1Panel, 2, 1, 0);
    view.UpdateDeviceRow(Kind1Panel, ViewDevices, Kind1Panel, 1);
    ASSERT_EQ(Text(1, 1), QStringLiteral("0.99дБ/м"));
    // What the cells need to show their texts whole, as the view draws them.
    for (const QString& text : {QStringLiteral("0.99дБ/м"), QStringLiteral("100%")}) {
        // match() looks only down the column of its start index, so the smoke text is searched in
        // column 1 and the dust text in column 2. One exact hit is enough.
        const QModelIndexList found =
            grid->model()->match(grid->model()->index(0, 1), Qt::DisplayRole, text, 1, Qt::MatchExactly);
        const QModelIndexList inDust =
            grid->model()->match(grid->model()->index(0, 2), Qt::DisplayRole, text, 1, Qt::MatchExactly);
        // value(0) on an empty list gives an invalid index instead of failing, and the assertion
        // below catches it.
        const QModelIndex index = found.isEmpty() ? inDust.value(0) : found.first();
        ASSERT_TRUE(index.isValid()) << text.toStdString();
        EXPECT_GE(grid->columnWidth(index.column()), grid->sizeHintForIndex(index).width()) << text.toStdString();
    }
}

TEST_F(StatusViewTest, Kind2DeviceRowShowsOnlyNameAndStatus)
{
    tree.Feed(Kind2Panel, 4, 130, 5);
    tree.Feed(Kind2Panel, 2, 130, 1);
    // Built after the records were fed, so this covers the state that a rebuild itself fills in,
    // without a row update.
    view.RebuildGrid(Kind2Panel, ViewDevices);

    const int r = view.FindDeviceRow(Kind2Panel, ViewDevices, Kind2Panel, 130);
    // Kind-2 devices count from 0, so index 130 is in row 131.
    ASSERT_EQ(r, 131);
    ASSERT_EQ(grid->GetColumnCount(), 2);
    EXPECT_EQ(Text(r, 0), QString::fromUtf8("КР6 00.3"));
    EXPECT_EQ(Text(r, 1), QString::fromUtf8("СРАБОТАЛ"));
    ExpectRowColours(r, 0xFFBFBF, 0x202020, "kind 2, triggered");
}

struct LayoutCase {
    const char* what;
    uint32_t serial;
    int viewMode;
    // Includes the header row: 256 zones give 257, and 768 kind-2 devices give 769.
    int rows;
    std::vector<const char*> headers;
    int lastRow;
    const char* lastName;
    int32_t rowKind;
    // The element's own index, not its row: the last kind-2 device is 767 in row 768.
    int32_t lastNumber;
};

TEST_F(StatusViewTest, LayoutsFollowViewAndKindOverEarlierOnes)
{
    // Built one over the other, so a layout must not keep the last one's cells.
    const LayoutCase cases[] = {
        {"kind-2 devices", Kind2Panel, ViewDevices, 769, {"Устройство", "Состояние"}, 768, "БК 127", RowKindDevice, 767},
        {"zones", Kind1Panel, ViewZones, 257, {"Луч", "Флаги", "Описание"}, 256, "255", RowKindZone, 255},
        {"kind-1 devices", Kind1Panel, ViewDevices, 256, {"У-во", "Знач.", "Пыль", "Состояние"}, 255, "255",
         RowKindDevice, 255},
    };
    for (const LayoutCase& layout : cases) {
        view.RebuildGrid(layout.serial, layout.viewMode);
        // Lets pending show and layout events run before visibility and widths are read.
        QApplication::processEvents();
        ASSERT_TRUE(grid->isVisible()) << layout.what;
        ASSERT_EQ(grid->GetRowCount(), layout.rows) << layout.what;
        ASSERT_EQ(grid->GetColumnCount(), static_cast<int>(layout.headers.size())) << layout.what;
        // The header counts as a grid row but not as a model row, hence one less.
        ASSERT_EQ(grid->model()->rowCount(), layout.rows - 1) << layout.what;
        int total = 0;
        for (int c = 0; c < grid->GetColumnCount(); ++c) {
            EXPECT_EQ(HeaderText(c), QString::fromUtf8(layout.headers[c])) << layout.what;
            total += grid->columnWidth(c);
        }
        EXPECT_EQ(Text(layout.lastRow, 0), QString::fromUtf8(layout.lastName)) << layout.what;
        // A row past the end reads as an empty text, so nothing of a longer earlier layout is left
        // there.
        EXPECT_EQ(grid->GetItemText(layout.lastRow + 1, 0), QString()) << layout.what;

        const int last = grid->GetColumnCount() - 1;
        // The cell itself carries the serial, row kind and number of its element. The last column
        // is checked, where the state text stands.
        auto* cell = dynamic_cast<CGridCellRBtn*>(grid->GetCell(layout.lastRow, last));
        ASSERT_NE(cell, nullptr) << layout.what;
        EXPECT_EQ(cell->serial, layout.serial) << layout.what;
        EXPECT_EQ(cell->rowKind, layout.rowKind) << layout.what;
        EXPECT_EQ(cell->number, layout.lastNumber) << layout.what;

        // The columns fill the grid exactly, so no horizontal scroll bar.
        EXPECT_EQ(total, grid->viewport()->width()) << layout.what;
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << layout.what;
    }
}

// Goes through every device index of both kinds, comparing the row found with the name formatted
// for that index.
TEST_F(StatusViewTest, FindDeviceRowGivesTheRowNamedForTheIndex)
{
    for (uint32_t serial : {Kind1Panel, Kind2Panel}) {
        view.RebuildGrid(serial, ViewDevices);
        const uint32_t first = FirstDevice(serial);
        for (uint32_t index = first; index < first + DeviceCount(serial); ++index) {
            char name[64];
            FormatElementName(name, sizeof name, serial, index);
            const int row = view.FindDeviceRow(serial, ViewDevices, serial, index);
            ASSERT_NE(row, 0) << serial << " index " << index;
            ASSERT_EQ(grid->GetItemText(row, 0), QString::fromUtf8(name)) << serial << " index " << index;
        }
    }
}

TEST_F(StatusViewTest, NoPanelOrKind0HidesGridAndBannerOnly)
{
    for (uint32_t current : {0u, Kind0Panel}) {
        tree.Feed(Kind1Panel, 0, 0, 9);  // configuration mode: the banner shows
        // Each round shows grid and banner again first, so the hiding is tested from a visible
        // state.
        view.RebuildGrid(Kind1Panel, ViewZones);
        ASSERT_TRUE(grid->isVisible());
        ASSERT_TRUE(banner->isVisible());
        const QString lineText = lineLabels[0]->text();

        view.RebuildGrid(current, ViewZones);
        EXPECT_FALSE(grid->isVisible()) << current;
        EXPECT_FALSE(banner->isVisible()) << current;
        EXPECT_TRUE(lineLabels[0]->isVisible()) << current;
        EXPECT_EQ(lineLabels[0]->text(), lineText) << current;
    }
}

TEST_F(StatusViewTest, ZoneUpdatesForAnotherPanelOrViewChangeNothing)
{
    view.RebuildGrid(Kind1Panel, ViewZones);
    tree.Feed(Kind1Panel, 1, 3, 128);
    tree.Feed(OtherKind1Panel, 1, 3, 128);
    const QString unknown = QString::fromUtf8("состояние еще не определено");
    // What is selected (panel and view) and the panel that the update is for.
    struct Call {
        uint32_t current;
        int viewMode;
        uint32_t serial;
    };
    // Another panel selected, the devices view, or a tab chosen without a rebuild.
    for (const Call& call : {Call{OtherKind1Panel, ViewZones, Kind1Panel}, Call{Kind1Panel, ViewDevices, Kind1Panel},
                             Call{OtherKind1Panel, ViewZones, OtherKind1Panel}}) {
        view.UpdateZoneRow(call.current, call.viewMode, call.serial, 3);
        EXPECT_EQ(Text(4, 2), unknown) << call.current << " view " << call.viewMode << " serial " << call.serial;
    }
    // Zone 256 is one past the last; the update must not add a row for it.
    view.UpdateZoneRow(Kind1Panel, ViewZones, Kind1Panel, 256);
    EXPECT_EQ(grid->GetRowCount(), 257);

    // The same update with everything matching does change the row, which proves that the calls
    // above were ignored and not merely without effect.
    view.UpdateZoneRow(Kind1Panel, ViewZones, Kind1Panel, 3);
    EXPECT_EQ(Text(4, 2), QString::fromUtf8("Норма"));
}

TEST_F(StatusViewTest, DeviceRowsAreFoundOnlyInTheirOwnLayout)
{
    view.RebuildGrid(Kind1Panel, ViewDevices);
    EXPECT_EQ(view.FindDeviceRow(Kind1Panel, ViewDevices, Kind1Panel, 3), 3);
    EXPECT_EQ(view.FindDeviceRow(Kind1Panel, ViewZones, Kind1Panel, 3), 0);
    EXPECT_EQ(view.FindDeviceRow(OtherKind1Panel, ViewDevices, Kind1Panel, 3), 0);
    // Here the selected panel and the asked panel agree, but the grid was built for another one,
    // so there is still no row.
    EXPECT_EQ(view.FindDeviceRow(OtherKind1Panel, ViewDevices, OtherKind1Panel, 3), 0);
    // Index 0 is no kind-1 device, and 0 as the answer means no row.
    EXPECT_EQ(view.FindDeviceRow(Kind1Panel, ViewDevices, Kind1Panel, 0), 0);

    tree.Feed(OtherKind1Panel, 2, 3, 1);
    view.UpdateDeviceRow(OtherKind1Panel, ViewDevices, OtherKind1Panel, 3);
    EXPECT_EQ(Text(3, 3), QString::fromUtf8("состояние еще не определено"));
}

// Paint events of the viewport, as they arrive.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* watched) { watched->installEventFilter(this); }
    QRegion painted;
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++count;
        }
        // Returning false passes the event on, so the viewport still paints itself.
        return false;
    }
};

TEST_F(StatusViewTest, RowUpdatePaintsThatRowAtOnceAndNothingElse)
{
    view.RebuildGrid(Kind1Panel, ViewZones);
    // Uses up the paints caused by the rebuild before the spy starts counting.
    QApplication::processEvents();
    // Zone 2 is in grid row 3; joining the rectangles of its first and last cells covers the whole
    // row.
    const QRect row = grid->visualRect(grid->IndexOf(3, 0)) | grid->visualRect(grid->IndexOf(3, 2));
    PaintSpy spy(grid->viewport());
    tree.Feed(Kind1Panel, 1, 2, 0x81);

    view.UpdateZoneRow(Kind1Panel, ViewZones, Kind1Panel, 2);
    // No events have been processed since the update, so the paint must have happened inside the
    // call.
    EXPECT_GT(spy.count, 0) << "painted before the event loop ran";
    // Also collects paints that were only queued, so a delayed repaint of other rows would fail
    // the check below.
    QApplication::processEvents();
    EXPECT_TRUE(row.contains(spy.painted.boundingRect()))
        << "painted " << spy.painted.boundingRect().y() << "+" << spy.painted.boundingRect().height();
}

}  // namespace
