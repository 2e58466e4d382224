// Renders the status views of two example panels into the README's pictures:
// render_views [folder], by default docs/.
#include <cstdio>

#include <QDir>
#include <QPixmap>

#include "Station.h"

namespace {

constexpr uint32_t Kind1Panel = 10300000;
constexpr uint32_t Kind2Panel = 10310000;

struct DeviceLook {
    uint32_t index;
    int smoke;            // -1: not a smoke detector
    int dust;
    int temperatureCode;  // -1: not a heat detector
    uint32_t status;
};

const DeviceLook Kind1Devices[] = {
    {1, 5, 12, -1, 0},  {2, 9, 20, -1, 2},  {3, 18, 25, -1, 1}, {4, -1, -1, 93, 0}, {5, 6, 71, -1, 7},
    {6, 4, 96, -1, 4},  {7, -1, -1, -1, 5}, {8, -1, -1, -1, 3}, {9, -1, -1, -1, 9}, {10, -1, -1, -1, 253},
    {11, -1, -1, -1, 11}, {12, 3, 8, -1, 6}, {13, -1, -1, 88, 8},
};

const uint32_t Kind1Zones[][2] = {
    {0, 0x80}, {1, 0x81}, {2, 0x82}, {3, 0x84}, {4, 0x88}, {6, 0x83}, {7, 0x86}, {8, 0xF0}, {9, 0x80},
};

const uint32_t Kind2Statuses[][2] = {
    {0, 0}, {1, 0},  {2, 2},   {3, 0},   {4, 5},   {5, 0},  {6, 1},
    {7, 3}, {8, 0},  {9, 9},   {10, 10}, {11, 255}, {12, 253}, {13, 0},
};

void FeedKind1(FedTree& tree)
{
    tree.Feed(Kind1Panel, 0, 0, 31);      // working mode
    tree.Feed(Kind1Panel, 0, 0, 32 + 4);  // the ring is broken
    for (const DeviceLook& device : Kind1Devices) {
        if (device.smoke >= 0) {
            tree.Feed(Kind1Panel, 4, device.index, device.smoke);
            tree.Feed(Kind1Panel, 5, device.index, device.dust);
        }
        if (device.temperatureCode >= 0)
            tree.Feed(Kind1Panel, 6, device.index, device.temperatureCode);
        tree.Feed(Kind1Panel, 2, device.index, device.status);
    }
    for (const auto& zone : Kind1Zones)
        tree.Feed(Kind1Panel, 1, zone[0], zone[1]);
    tree.Feed(Kind1Panel, 9, 5, 0);  // zone 5 blocked
    tree.Settle(Kind1Panel);
}

void FeedKind2(FedTree& tree)
{
    tree.Feed(Kind2Panel, 0, 0, 31);
    tree.Feed(Kind2Panel, 0, 0, 32);
    for (const auto& device : Kind2Statuses)
        tree.Feed(Kind2Panel, 2, device[0], device[1]);
    tree.Settle(Kind2Panel);
}

bool Render(Station& station, uint32_t serial, int viewMode, const QString& path)
{
    station.view.RebuildGrid(serial, viewMode);
    QApplication::processEvents();
    // The labels and the grid, without the rest of the window's area.
    const QRect shown(0, station.lineLabels[0]->y() - 8, station.window.width(),
                      station.window.height() - station.lineLabels[0]->y() + 8);
    const bool saved = station.window.grab(shown).save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    UseOffscreenScreen();
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));
    FedTree tree;
    FeedKind1(tree);
    FeedKind2(tree);
    Station station(tree);
    const bool done = Render(station, Kind1Panel, ViewDevices, folder.filePath("grid-kind1-devices.png")) &&
                      Render(station, Kind1Panel, ViewZones, folder.filePath("grid-kind1-zones.png")) &&
                      Render(station, Kind2Panel, ViewDevices, folder.filePath("grid-kind2-devices.png"));
    return done ? 0 : 1;
}
