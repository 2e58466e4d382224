/*
 * Fills a grid with one row per zone or per device of a panel, and sets four line labels and a
 * mode banner from the same tree. RebuildGrid lays out the grid and records which panel and view
 * it was built for. The row updates compare their arguments with that record, drop what does not
 * match, then read the state from the tree, pick a table entry and write its colours and texts.
 * Building a row ends in the same update, so the record must be set before the first row is built.
 */
#include "ui/views/StatusView.h"

#include <algorithm>
#include <cstdio>

#include "tree/P2bTree.h"
#include "tree/Texts.h"
#include "ui/views/ColoredStatic.h"
#include "ui/views/GridCellRBtn.h"
#include "ui/views/GridCtrl.h"
#include "ui/views/StatusTables.h"

namespace {

using GridColumn = CStatusView::GridColumn;

// Sizing strings are measured in a header cell; the underscores give room.
// In fonts with a narrow underscore the sizing string of "Знач." is narrower
// than a smoke reading, so that column is also made wide enough for one.
constexpr GridColumn ZoneColumns[] = {
    {"Луч", "_Луч_", nullptr},
    {"Флаги", "_00000000_", nullptr},
    {"Описание", nullptr, nullptr},
};

constexpr GridColumn Kind1Columns[] = {
    {"У-во", "_У-во_", nullptr},
    {"Знач.", "_Знач.___", "_0.00дБ/м_"},
    {"Пыль", "_Пыль_", "_100%_"},
    {"Состояние", nullptr, nullptr},
};

constexpr GridColumn Kind2Columns[] = {
    {"Устройство", "_Устройство_", nullptr},
    {"Состояние", nullptr, nullptr},
};

// The zones view has the same columns for all panels; in the devices view a kind other than 1 gets
// two columns. UpdateZoneRow and UpdateDeviceRow write by fixed column numbers, so a change of
// order here must be made there too.
std::span<const GridColumn> ColumnsFor(uint32_t serial, int viewMode)
{
    if (viewMode == ViewZones)
        return ZoneColumns;
    return PanelKind(serial) == 1 ? std::span<const GridColumn>(Kind1Columns)
                                  : std::span<const GridColumn>(Kind2Columns);
}

// The format must take no more than one int. The result is cut at 127 bytes, counted in UTF-8,
// where a Cyrillic letter takes two.
QString Format(const char* format, int32_t value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromUtf8(text);
}

QString ElementName(uint32_t serial, uint32_t index)
{
    char text[64];
    FormatElementName(text, sizeof text, serial, index);
    return QString::fromUtf8(text);
}

// Bits 7 down to 0 of the state word.
QString FlagsText(int32_t state)
{
    QString text;
    // The highest bit comes first: state 5 gives "00000101". Bits above 7 do not appear.
    for (int bit = 7; bit >= 0; --bit)
        text += (state >> bit) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

QString ZoneText(const ZoneStateEntry& entry, int32_t state)
{
    QString text = QString::fromUtf8(entry.text);
    // Suffixes add up in table order, so a state with two of the bits gets both texts.
    for (const ZoneSuffix& suffix : ZoneSuffixes)
        if (state & suffix.bit)
            text += QString::fromUtf8(suffix.text);
    return text;
}

}  // namespace

// The label pointers are copied, so the array may go away, but the labels, grid, banner and tree
// must outlive this object. No label may be null, as they are used unchecked.
CStatusView::CStatusView(CGridCtrl& gridCtrl, CColoredStatic* const labels[4], CColoredStatic& modeBanner,
                         CP2bTree& panelTree)
    : grid(gridCtrl), lineLabels{labels[0], labels[1], labels[2], labels[3]}, banner(modeBanner), tree(panelTree)
{
}

void CStatusView::RebuildGrid(uint32_t current, int viewMode)
{
    if (current == 0 || PanelKind(current) == 0) {
        grid.hide();
        banner.hide();
        return;
    }
    for (CColoredStatic* label : lineLabels)
        label->show();
    // Passing the panel as both arguments meets the serial == current test in the update.
    UpdateLineLabels(current, current);
    UpdateModeLabel(current, current);
    grid.show();
    BuildLayout(current, viewMode);
}

void CStatusView::BuildLayout(uint32_t serial, int viewMode)
{
    const std::span<const GridColumn> columns = ColumnsFor(serial, viewMode);
    const int dataRows = viewMode == ViewZones ? static_cast<int>(ZoneCount) : static_cast<int>(DeviceCount(serial));
    grid.BeginUpdate();
    grid.SetFixedRowCount(1);
    grid.SetColumnCount(static_cast<int>(columns.size()));
    grid.SetRowCount(dataRows + 1);
    // Recorded before the rows are built: HoldsLayout compares against these two, and without them
    // the row updates below would return early and leave the rows unfilled.
    layoutSerial = serial;
    layoutView = viewMode;
    // Sized before BuildRow stores into it by device index. The zones view clears it as well, so
    // no row numbers of an earlier devices layout remain.
    deviceRows.assign(DeviceSlots, 0);
    for (size_t c = 0; c < columns.size(); ++c) {
        grid.SetItemText(0, static_cast<int>(c), QString::fromUtf8(columns[c].header));
        grid.GetCell(0, static_cast<int>(c))->SetFormat(GridFormatCentre);
    }
    for (int row = 1; row <= dataRows; ++row)
        BuildRow(serial, viewMode, row);
    grid.EndUpdate();
    SetColumnWidths(columns);
    // Comes after the sized columns have their widths, since the last column takes what is left.
    grid.ExpandLastColumn();
}

void CStatusView::BuildRow(uint32_t serial, int viewMode, int row)
{
    const bool zones = viewMode == ViewZones;
    // Row 0 is the header. Row 3 is zone 2, shown as "002"; with a first device of 1 it would be
    // device 3.
    const uint32_t index = zones ? row - 1 : FirstDevice(serial) + row - 1;
    // A device is blocked by its index, the number the panel gives it in its
    // own device reports.
    for (int c = 0; c < grid.GetColumnCount(); ++c)
        grid.ReplaceCell<CGridCellRBtn>(row, c)->SetTarget(serial, zones ? RowKindZone : RowKindDevice,
                                                           static_cast<int32_t>(index));
    grid.SetItemText(row, 0, zones ? Format("%03d", static_cast<int32_t>(index)) : ElementName(serial, index));
    CGridCell* first = grid.GetCell(row, 0);
    first->SetFormat(GridFormatCentre);
    first->SetState(first->GetState() | GridCellReadOnly);
    if (zones) {
        UpdateZoneRow(serial, viewMode, serial, index);
    } else {
        // Must precede the update, which looks its row up here and gives up on 0.
        deviceRows[index] = row;
        UpdateDeviceRow(serial, viewMode, serial, index);
    }
}

void CStatusView::SetColumnWidths(std::span<const GridColumn> columns)
{
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].sizing != nullptr) {
            const int column = static_cast<int>(c);
            int width = grid.GetTextExtent(0, column, QString::fromUtf8(columns[c].sizing)).width();
            if (columns[c].reading != nullptr)
                width = std::max(width, grid.GetTextExtent(0, column, QString::fromUtf8(columns[c].reading)).width());
            grid.setColumnWidth(column, width);
        }
}

bool CStatusView::HoldsLayout(uint32_t current, int viewMode, uint32_t serial, int view) const
{
    // All four must agree: the update concerns the selected panel, the window is in the wanted
    // view, and the grid was last built for both. Before the first build layoutView is -1, which
    // matches neither view.
    return serial == current && viewMode == view && layoutSerial == serial && layoutView == view;
}

void CStatusView::PaintRow(int row, uint32_t back, uint32_t fore)
{
    for (int c = 0; c < grid.GetColumnCount(); ++c) {
        CGridCell* cell = grid.GetCell(row, c);
        cell->SetBackClr(back);
        cell->SetTextClr(fore);
    }
}

void CStatusView::UpdateZoneRow(uint32_t current, int viewMode, uint32_t serial, uint32_t zone)
{
    if (!HoldsLayout(current, viewMode, serial, ViewZones) || zone >= ZoneCount)
        return;
    const int32_t state = tree.GetZoneState(serial, zone);
    const ZoneStateEntry& entry = PickZoneEntry(state);
    // Zone 0 sits in row 1, below the header.
    const int row = static_cast<int>(zone) + 1;
    PaintRow(row, entry.back, entry.fore);
    grid.SetItemText(row, 1, entry.flags ? FlagsText(state) : QString());
    grid.SetItemText(row, 2, ZoneText(entry, state));
    grid.RedrawRow(row);
}

QString CStatusView::DeviceReading(uint32_t serial, uint32_t index, int32_t type) const
{
    // The level is printed as hundredths: 7 becomes "0.07дБ/м".
    if (type == DeviceTypeSmoke)
        return Format("0.%02dдБ/м", tree.GetSmokeLevel(serial, index));
    if (type == DeviceTypeHeat)
        return Format("%dгр", tree.GetTemperature(serial, index));
    return {};
}

QString CStatusView::DeviceDust(uint32_t serial, uint32_t index, int32_t type) const
{
    return type == DeviceTypeSmoke ? Format("%d%%", tree.GetDustLevel(serial, index)) : QString();
}

void CStatusView::UpdateDeviceRow(uint32_t current, int viewMode, uint32_t serial, uint32_t index)
{
    const uint32_t first = FirstDevice(serial);
    // With a first device of 1 and a count of 10, indexes 1 to 10 pass.
    if (index < first || index >= first + DeviceCount(serial))
        return;
    const int row = FindDeviceRow(current, viewMode, serial, index);
    // Row 0 is the header, so 0 can stand for "no row".
    if (row == 0)
        return;
    const int32_t status = tree.GetDeviceStatus(serial, index);
    const DeviceStateEntry& entry = PickDeviceEntry(status);
    PaintRow(row, entry.back, entry.fore);
    const QString statusText = Format(entry.format, status);
    if (PanelKind(serial) == 1) {
        // The entries of 250 and 254 show no readings either.
        const int32_t type = entry.readings ? tree.GetDeviceType(serial, index) : DeviceTypePlain;
        // Both texts are written even when empty, which clears a value left from an earlier
        // status.
        grid.SetItemText(row, 1, DeviceReading(serial, index, type));
        grid.SetItemText(row, 2, DeviceDust(serial, index, type));
        grid.SetItemText(row, 3, statusText);
    } else {
        grid.SetItemText(row, 1, statusText);
    }
    grid.RedrawRow(row);
}

int CStatusView::FindDeviceRow(uint32_t current, int viewMode, uint32_t serial, uint32_t index)
{
    // The size test also covers the time before the first layout, when the vector is empty.
    if (!HoldsLayout(current, viewMode, serial, ViewDevices) || index >= deviceRows.size())
        return 0;
    return deviceRows[index];
}

void CStatusView::UpdateLineLabels(uint32_t current, uint32_t serial)
{
    if (serial != current)
        return;
    const int32_t lines = tree.GetLines(serial);
    for (size_t i = 0; i < lineLabels.size(); ++i) {
        CColoredStatic* label = lineLabels[i];
        // Compared as a whole value before any bit is tested, so that its bits are not read as set
        // lines.
        if (lines == LinesUnknown) {
            label->SetBackColor(LabelGrey);
            label->setText(QStringLiteral("---"));
            continue;
        }
        // Label i goes with table entry i, so the constructor's labels must come in the table's
        // order.
        const LineLabelEntry& entry = LineLabelTable[i];
        const bool set = (lines & entry.bit) != 0;
        label->SetBackColor(set ? LabelYellow : LabelGreen);
        label->setText(QString::fromUtf8(set ? entry.setText : entry.clearText));
    }
}

void CStatusView::UpdateModeLabel(uint32_t current, uint32_t serial)
{
    if (serial != current)
        return;
    const ModeEntry* entry = FindModeEntry(tree.GetMode(serial));
    // Such a mode leaves the banner as it was, its visibility included.
    if (entry == nullptr)
        return;
    if (entry->text != nullptr) {
        banner.SetBackColor(entry->colour);
        banner.setText(QString::fromUtf8(entry->text));
    }
    // Reached without a text too, so an entry can show or hide the banner and keep its old text
    // and colour.
    if (!entry->shown) {
        banner.hide();
        return;
    }
    banner.show();
    // The banner lies over the grid's area.
    banner.raise();
}
