// Times a kind-2 rebuild of the status grid and a burst of 1,793 row updates
// (the notifications of one panel reset) against the same cells filled into a
// bare QTableWidget, and prints the ratios. Each figure is the median of
// several runs and includes the paint that follows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QTableWidget>

#include "Station.h"
#include "tree/Texts.h"
#include "ui/views/Colour.h"
#include "ui/views/StatusTables.h"

namespace {

constexpr uint32_t Kind2Panel = 10310000;
constexpr int Runs = 15;

template <class Work>
double MedianMs(Work work)
{
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        QApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// What the bare table shows for one device row, made once beforehand.
struct BareRow {
    QString name;
    QString status;
    QBrush back;
    QBrush fore;
};

std::vector<BareRow> BareRows(FedTree& tree)
{
    std::vector<BareRow> rows;
    for (uint32_t index = 0; index < DeviceCount(Kind2Panel); ++index) {
        char name[64];
        FormatElementName(name, sizeof name, Kind2Panel, index);
        const DeviceStateEntry& entry = PickDeviceEntry(tree.GetDeviceStatus(Kind2Panel, index));
        rows.push_back({QString::fromUtf8(name), QString::fromUtf8(entry.format), QBrush(ToQColor(entry.back)),
                        QBrush(ToQColor(entry.fore))});
    }
    return rows;
}

void StyleBareRow(QTableWidget& table, int row, const BareRow& look)
{
    for (int c = 0; c < 2; ++c) {
        QTableWidgetItem* item = table.item(row, c);
        item->setBackground(look.back);
        item->setForeground(look.fore);
    }
    table.item(row, 1)->setText(look.status);
}

void FillBare(QTableWidget& table, const std::vector<BareRow>& rows)
{
    table.clear();
    table.setColumnCount(2);
    table.setRowCount(static_cast<int>(rows.size()));
    table.setHorizontalHeaderLabels({QString::fromUtf8("Устройство"), QString::fromUtf8("Состояние")});
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        table.setItem(r, 0, new QTableWidgetItem(rows[r].name));
        table.setItem(r, 1, new QTableWidgetItem());
        StyleBareRow(table, r, rows[r]);
    }
}

// The notifications of a kind-2 panel's reset: lines, type and status of
// every device, every zone.
void Burst(Station& station)
{
    CStatusView& view = station.view;
    view.UpdateLineLabels(Kind2Panel, Kind2Panel);
    for (uint32_t index = 0; index < DeviceCount(Kind2Panel); ++index) {
        view.UpdateDeviceRow(Kind2Panel, ViewDevices, Kind2Panel, index);
        view.UpdateDeviceRow(Kind2Panel, ViewDevices, Kind2Panel, index);
    }
    for (uint32_t zone = 0; zone < ZoneCount; ++zone)
        view.UpdateZoneRow(Kind2Panel, ViewDevices, Kind2Panel, zone);
}

void BareBurst(QTableWidget& table, const std::vector<BareRow>& rows)
{
    for (int pass = 0; pass < 2; ++pass)
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            StyleBareRow(table, r, rows[r]);
}

void Report(const char* what, double grid, double bare)
{
    std::printf("%-44s grid %8.2f ms   bare QTableWidget %8.2f ms   ratio %5.2f\n", what, grid, bare, grid / bare);
}

}  // namespace

int main(int argc, char** argv)
{
    UseOffscreenScreen();
    QApplication app(argc, argv);
    FedTree tree;
    tree.Feed(Kind2Panel, 3, 0, 0);
    for (uint32_t index = 0; index < DeviceCount(Kind2Panel); index += 3)
        tree.Feed(Kind2Panel, 2, index, index % 11);
    Station station(tree);
    QTableWidget table(&station.window);
    table.setGeometry(station.grid->geometry());
    const std::vector<BareRow> rows = BareRows(tree);

    const double rebuild = MedianMs([&] { station.view.RebuildGrid(Kind2Panel, ViewDevices); });
    table.raise();
    const double bareFill = MedianMs([&] { FillBare(table, rows); });
    station.grid->raise();
    const double burst = MedianMs([&] { Burst(station); });
    table.raise();
    const double bareBurst = MedianMs([&] { BareBurst(table, rows); });

    std::printf("median of %d runs, each with the paint that follows (platform %s)\n", Runs,
                qPrintable(QApplication::platformName()));
    Report("kind-2 rebuild, 769 rows", rebuild, bareFill);
    Report("burst of 1,793 row updates", burst, bareBurst);
    return 0;
}
