// Times a kind-2 rebuild of the status grid and a burst of 1,793 row updates
// (the notifications of one panel reset) against a shown QTableView on a
// plain model that shows the same cells, and prints the ratios. Every run
// changes what the cells show (the tree's statuses alternate between two sets
// whose looks differ on every row), and each figure is the median of several
// runs of the process's CPU time, including the paint that follows. Then the
// event list's memory: the heap that 100,000 kept rows take, per row, against
// the row's own size.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <vector>

#include <QAbstractTableModel>
#include <QTableView>

#include "Station.h"
#include "tests/ui/PaintCounter.h"
#include "tree/Texts.h"
#include "ui/EventList.h"
#include "ui/views/Colour.h"
#include "ui/views/StatusTables.h"

namespace {

constexpr uint32_t Kind2Panel = 10310000;
constexpr int Runs = 15;

double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs prepare untimed, then times work and the events it leaves, drawing
// included; a run after which the measured widget was not drawn is reported.
template <class Prepare, class Work>
double MedianMs(QWidget* drawn, Prepare prepare, Work work)
{
    PaintCounter paints(drawn);
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        prepare(run);
        QApplication::processEvents();
        const int before = paints.count;
        const double start = CpuMs();
        work(run);
        for (int pass = 0; pass < 3; ++pass)  // the update requests come on the next pass (no idle time set)
            QApplication::processEvents();
        times.push_back(CpuMs() - start);
        if (paints.count == before)
            std::printf("warning: run %d was not drawn\n", run);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The status of a device in one of the two sets; the sets' looks differ on every row.
int32_t Status(uint32_t index, int set)
{
    const int32_t first = static_cast<int32_t>(index % 11);
    if (set == 0)
        return first;
    const DeviceStateEntry& look = PickDeviceEntry(first);
    for (int32_t step = 1; step < 256; ++step) {
        const DeviceStateEntry& other = PickDeviceEntry((first + step) % 256);
        if (other.back != look.back && other.fore != look.fore)
            return (first + step) % 256;
    }
    return first;
}

void FeedSet(FedTree& tree, int set)
{
    for (uint32_t index = 0; index < DeviceCount(Kind2Panel); ++index)
        tree.Feed(Kind2Panel, 2, index, static_cast<uint32_t>(Status(index, set)));
}

// What the peer shows for one device row.
struct PeerRow {
    QString name;
    QString status;
    QBrush back;
    QBrush fore;
};

std::vector<PeerRow> PeerRows(int set)
{
    std::vector<PeerRow> rows;
    for (uint32_t index = 0; index < DeviceCount(Kind2Panel); ++index) {
        char name[64];
        FormatElementName(name, sizeof name, Kind2Panel, index);
        const int32_t status = Status(index, set);
        const DeviceStateEntry& entry = PickDeviceEntry(status);
        rows.push_back({QString::fromUtf8(name), QString::asprintf(entry.format, status),
                        QBrush(ToQColor(entry.back)), QBrush(ToQColor(entry.fore))});
    }
    return rows;
}

// A plain two-column model of the device rows.
class PeerModel : public QAbstractTableModel {
public:
    void Fill(const std::vector<PeerRow>& looks)
    {
        beginResetModel();
        rows = looks;
        endResetModel();
    }
    void SetStatus(int row, const PeerRow& look)
    {
        rows[static_cast<size_t>(row)].status = look.status;
        Q_EMIT dataChanged(index(row, 1), index(row, 1));
    }
    void SetColours(int row, const PeerRow& look)
    {
        rows[static_cast<size_t>(row)].back = look.back;
        rows[static_cast<size_t>(row)].fore = look.fore;
        Q_EMIT dataChanged(index(row, 0), index(row, 1));
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const PeerRow& row = rows[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? row.name : row.status;
        if (role == Qt::BackgroundRole)
            return row.back;
        if (role == Qt::ForegroundRole)
            return row.fore;
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return QString::fromUtf8(section == 0 ? "Устройство" : "Состояние");
    }

private:
    std::vector<PeerRow> rows;
};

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

// The same rows really changing: each device's status, then its colours.
void PeerBurst(PeerModel& model, const std::vector<PeerRow>& looks)
{
    for (int r = 0; r < static_cast<int>(looks.size()); ++r) {
        model.SetStatus(r, looks[static_cast<size_t>(r)]);
        model.SetColours(r, looks[static_cast<size_t>(r)]);
    }
}

void Report(const char* what, double grid, double peer)
{
    std::printf("%-44s grid %8.2f ms   shown QTableView, plain model %8.2f ms   ratio %5.2f\n", what, grid, peer,
                grid / peer);
}

// Heap in use, small blocks and mapped ones alike.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void ReportEventListMemory(QWidget& window)
{
    CEventList list(&window);
    list.setGeometry(window.rect());
    list.show();
    QApplication::processEvents();
    const size_t before = HeapInUse();
    for (int k = 0; k < CEventListModel::MaxRows; ++k)
        list.AddRow(MakeEventRow(EventRecord{Kind2Panel, 2, static_cast<uint32_t>(k % 768), 4}));
    QApplication::processEvents();
    const double perRow = static_cast<double>(HeapInUse() - before) / CEventListModel::MaxRows;
    std::printf("event list, %d rows kept: %.1f bytes per row   the row itself %zu bytes   ratio %5.2f\n",
                CEventListModel::MaxRows, perRow, sizeof(EventRow), perRow / static_cast<double>(sizeof(EventRow)));
}

}  // namespace

int main(int argc, char** argv)
{
    UseOffscreenScreen();
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");  // drawings follow on the next pass of the loop, not 5 ms later
    QApplication app(argc, argv);
    FedTree tree;
    tree.Feed(Kind2Panel, 3, 0, 0);
    FeedSet(tree, 0);
    Station station(tree);
    PeerModel model;
    QTableView peer(&station.window);
    peer.setModel(&model);
    peer.setGeometry(station.grid->geometry());
    peer.show();
    const std::vector<PeerRow> looks[2] = {PeerRows(0), PeerRows(1)};

    // Each run shows the other set than the one before it, on either side.
    int treeSet = 0, peerSet = 0;
    auto flipTree = [&](int) { FeedSet(tree, treeSet = 1 - treeSet); };
    auto flipPeer = [&]() -> const std::vector<PeerRow>& { return looks[peerSet = 1 - peerSet]; };
    station.grid->raise();
    const double rebuild = MedianMs(station.grid->viewport(), flipTree,
                                    [&](int) { station.view.RebuildGrid(Kind2Panel, ViewDevices); });
    peer.raise();
    const double peerFill = MedianMs(peer.viewport(), [](int) {}, [&](int) { model.Fill(flipPeer()); });
    station.grid->raise();
    const double burst = MedianMs(station.grid->viewport(), flipTree, [&](int) { Burst(station); });
    peer.raise();
    const double peerBurst = MedianMs(peer.viewport(), [](int) {}, [&](int) { PeerBurst(model, flipPeer()); });

    std::printf("median of %d runs of CPU time, each with the paint that follows (platform %s)\n", Runs,
                qPrintable(QApplication::platformName()));
    Report("kind-2 rebuild, 769 rows", rebuild, peerFill);
    Report("burst of 1,793 row updates", burst, peerBurst);
    ReportEventListMemory(station.window);
    return 0;
}
