// calls_bench: the window thread's CPU time per event in a burst of 2,000
// records (tests/e2e/Flood.h: zone records of the root, device records of a
// kind-2 slave, hundreds of them faults, disablements and tests), with the
// real window offscreen against a virtual panel on a pseudo-terminal, in three
// runs side by side: with the list of calls open, as it opens by itself on
// the burst's first fault; with nothing of the list drawn (its paint events
// dropped), so the figure beside it is the event list's, the grid's and the
// rest's own; and with the peer, a plain QTableView on the list's own model
// in a window of its own, drawn in the list's place. The poll thread and the
// virtual panel run on threads of their own; only the window's thread is
// measured (CLOCK_THREAD_CPUTIME_ID), while it waits for the burst's last row
// with a timer, not by spinning. With --shot FILE it saves the list of calls
// as the burst left it.
//
//   calls_bench [--events N] [--shot FILE]      (N 2000 by default)
#include <QApplication>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Flood.h"
#include "OffscreenWindow.h"
#include "ui/EventList.h"
#include "ui/PanelTabs.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"

namespace {

constexpr uint8_t HasSlaveRecord = 8;
constexpr uint8_t ZoneRecord = 1;
constexpr uint8_t ZoneNormal = 0x80;
constexpr int WaitMs = 120000;

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Nothing of a window is drawn: its rows are renewed as ever, and it is shown
// as ever when a call opens it, but each of its widgets' paint events is dropped.
class NotDrawn : public QObject {
public:
    explicit NotDrawn(QWidget& window) : window(window) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        return e->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == &window;
    }

private:
    QWidget& window;
};

// The offscreen platform's note at every raise of the list.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (!text.contains(QStringLiteral("does not support")))
        std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type == QtFatalMsg)
        std::abort();
}

struct Run {
    double cpuPerEvent = 0;
    int calls = 0;
    bool listShown = false;
};

// What is drawn of the calls in the burst: the list of calls, nothing of it,
// or a plain QTableView on the list's own model in a window of its own.
enum class Drawn { List, Nothing, Peer };

bool Burst(QApplication& app, Drawn drawn, size_t events, const std::string& shot, Run& run)
{
    OffscreenWindow station("p2b_calls_bench", FloodZonePanel);
    if (!station.folder.Made())
        return false;
    VirtualPanel& root = station.root;
    CAnnunciator& calls = station.window.Annunciator();
    NotDrawn notDrawn(calls.ListWindow());
    if (drawn != Drawn::List)
        app.installEventFilter(&notDrawn);
    QTableView peer;
    if (drawn == Drawn::Peer) {
        peer.setModel(calls.ListWindow().List()->model());
        peer.resize(calls.ListWindow().List()->size());
        peer.show();
    }
    auto* tabs = station.window.findChild<CPanelTabs*>(QStringLiteral("1001"));
    auto* eventList = station.window.findChild<CEventList*>(QStringLiteral("1000"));
    root.QueueEvent(FloodZonePanel, HasSlaveRecord, FloodDevicePanel & 0xFFFF, FloodDevicePanel >> 16);
    root.QueueEvent(FloodDevicePanel, ZoneRecord, 1, ZoneNormal);
    if (!WaitUntil([&] { return tabs->count() == 2 && root.PendingEvents() == 0; }, WaitMs) ||
        !WaitUntil([&] { return eventList->model()->rowCount() >= 2; }, WaitMs))
        return false;
    QApplication::processEvents();
    const int before = eventList->model()->rowCount();
    const double cpuBefore = ThreadCpuMs();
    for (size_t k = 0; k < events; ++k) {
        const EventRecord r = FloodRecord(k);
        root.QueueEvent(r.serial, static_cast<uint8_t>(r.type), static_cast<uint16_t>(r.index),
                        static_cast<uint8_t>(r.value));
    }
    const bool ok = WaitUntil([&] { return eventList->model()->rowCount() >= before + static_cast<int>(events); },
                              WaitMs);
    run.cpuPerEvent = (ThreadCpuMs() - cpuBefore) / static_cast<double>(events);
    run.calls = calls.ListWindow().List()->model()->rowCount();
    run.listShown = calls.ListWindow().isVisible() && (drawn != Drawn::Peer || peer.isVisible());
    if (ok && !shot.empty())
        calls.ListWindow().grab().save(QString::fromStdString(shot));
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    size_t events = 2000;
    std::string shot;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--events")
            events = std::strtoul(argv[i + 1], nullptr, 10);
        else if (name == "--shot")
            shot = argv[i + 1];
    }
    if (events < 1 || events > FloodUnique) {
        std::fprintf(stderr, "usage: calls_bench [--events N] [--shot FILE]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(QuietHandler);
    QApplication app(argc, argv);
    Run open, closed, peer;
    if (!Burst(app, Drawn::List, events, shot, open) || !Burst(app, Drawn::Nothing, events, std::string(), closed) ||
        !Burst(app, Drawn::Peer, events, std::string(), peer)) {
        std::fprintf(stderr, "calls_bench: the burst never reached the event list\n");
        return 1;
    }
    std::printf("burst of %zu records; the window thread's CPU per event:\n", events);
    std::printf("  list of calls open (%d calls listed, shown: %s): %.3f ms\n", open.calls,
                open.listShown ? "yes" : "no", open.cpuPerEvent);
    std::printf("  list of calls open, nothing of it drawn: %.3f ms\n", closed.cpuPerEvent);
    std::printf("  the peer, a plain QTableView on the same model, drawn instead (%d calls, shown: %s): %.3f ms\n",
                peer.calls, peer.listShown ? "yes" : "no", peer.cpuPerEvent);
    std::printf("  the drawing's share: the list %.3f ms per event, the peer %.3f ms per event\n",
                open.cpuPerEvent - closed.cpuPerEvent, peer.cpuPerEvent - closed.cpuPerEvent);
    return 0;
}
