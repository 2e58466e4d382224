// annunc_bench: from a fire alarm record entering the virtual panel's queue to
// its log line, to the sound's start (the tone handed to the audio layer, or
// the bell rung where there is no audio device), to the panel tab's level and
// to the list of calls drawn with the fire's row (its throttling under a flood
// lets the first change after a quiet spell through at once), with the real window offscreen against a virtual panel on a pseudo-terminal.
// The bar: the median idle poll pass of the same run, from the panel's own
// record of the station's status requests. With --shot FILE it also saves the window
// and the list of calls in alarm, for the README.
//
//   annunc_bench [--alarms N] [--shot FILE]      (N 50 by default)
#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "alarm/AlarmBoard.h"
#include "OffscreenWindow.h"
#include "ui/PanelTabs.h"
#include "ui/alarms/AlarmSound.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t Root = 10300000;
constexpr uint32_t Slave = 10300001;
constexpr uint8_t ZoneRecord = 1;
constexpr uint8_t ZoneAlarm = 0x81;
constexpr uint8_t ZoneNormal = 0x80;
constexpr int WaitMs = 30000;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Pumps the window's events until the condition holds; false on time-out.
template <class Condition>
bool Pump(Condition condition)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// log.txt read as it grows: the count of whole lines and when the last came.
class LogFollower {
public:
    explicit LogFollower(std::string path) : path(std::move(path)) {}
    ~LogFollower()
    {
        if (fd >= 0)
            close(fd);
    }
    void Poll()
    {
        if (fd < 0)
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char bytes[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (bytes[i] == '\n') {
                    ++lines;
                    lastAt = Clock::now();
                }
    }
    size_t lines = 0;
    Clock::time_point lastAt{};

private:
    std::string path;
    int fd = -1;
};

// When the list of calls was first drawn holding the element's fire, not yet
// acknowledged, since the time given.
class ListDrawn : public QObject {
public:
    ListDrawn(const CCallList& list, const AlarmKey& key) : list(list), key(key)
    {
        list.viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && at < since && Holds())
            at = Clock::now();
        return false;
    }
    void Since(Clock::time_point t) { since = t; }
    Clock::time_point at{};

private:
    bool Holds() const
    {
        for (int r = 0; r < list.Calls().rowCount(); ++r) {
            const AlarmEntry& e = list.Calls().At(r).entry;
            if (e.key == key && e.level == AlarmLevel::FireAlarm && !e.acknowledged)
                return true;
        }
        return false;
    }

    const CCallList& list;
    AlarmKey key;
    Clock::time_point since{};
};

int Fail(const char* why)
{
    std::fprintf(stderr, "annunc_bench: %s\n", why);
    return 1;
}


}  // namespace

int main(int argc, char** argv)
{
    int alarms = 50;
    std::string shotFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--alarms")
            alarms = std::atoi(argv[i + 1]);
        else if (name == "--shot")
            shotFile = argv[i + 1];
    }
    if (alarms < 1)
        return Fail("usage: annunc_bench [--alarms N] [--shot FILE]");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    OffscreenWindow station("p2b_annunc_bench", Root);
    if (!station.folder.Made())
        return Fail("cannot make a temporary folder");
    VirtualPanel& root = station.root;
    CP2B_dazove3Dlg& window = station.window;
    CAnnunciator& calls = window.Annunciator();
    auto* tabs = window.findChild<CPanelTabs*>(QStringLiteral("1001"));
    LogFollower log(station.station.Log().Path());
    root.QueueEvent(Root, 8, Slave & 0xFFFF, Slave >> 16);
    root.QueueEvent(Slave, ZoneRecord, 5, ZoneNormal);
    if (!Pump([&] { return tabs->count() == 2; }))
        return Fail("the slave's tab never came");

    std::vector<double> toLog, toSound, toTab, toList, soundBeyondLog, tabBeyondLog;
    const AlarmKey zone{Slave, AlarmElement::Zone, 5};
    ListDrawn listDrawn(*calls.ListWindow().List(), zone);
    for (int i = 0; i < alarms; ++i) {
        log.Poll();
        const size_t linesBefore = log.lines;
        const Clock::time_point queued = Clock::now();
        listDrawn.Since(queued);
        root.QueueEvent(Slave, ZoneRecord, 5, ZoneAlarm);
        const bool seen = Pump([&] {
            log.Poll();
            return log.lines > linesBefore && calls.Sound().StartedAt() > queued && calls.TabChangedAt() > queued &&
                   listDrawn.at > queued;
        });
        if (!seen)
            return Fail("the alarm never sounded, showed or reached the log");
        toLog.push_back(Ms(log.lastAt - queued));
        toSound.push_back(Ms(calls.Sound().StartedAt() - queued));
        toTab.push_back(Ms(calls.TabChangedAt() - queued));
        toList.push_back(Ms(listDrawn.at - queued));
        soundBeyondLog.push_back(Ms(calls.Sound().StartedAt() - log.lastAt));
        tabBeyondLog.push_back(Ms(calls.TabChangedAt() - log.lastAt));
        if (i == 0 && !shotFile.empty()) {
            tabs->setCurrentIndex(1);
            Q_EMIT tabs->currentChanged(1);
            window.findChild<QPushButton*>(QStringLiteral("1007"))->click();  // the zones
            QCoreApplication::processEvents();
            SaveShot(window, calls.ListWindow(), QString::fromStdString(shotFile));
        }
        root.QueueEvent(Slave, ZoneRecord, 5, ZoneNormal);
        if (!Pump([&] { return calls.Board().Find(zone) != nullptr && calls.Board().Find(zone)->level == AlarmLevel::Normal; }))
            return Fail("the zone never returned to normal");
        calls.AcknowledgeAll();
        if (!Pump([&] { return calls.Sound().Playing() == AlarmLevel::Normal && tabs->Level(Slave) == AlarmLevel::Normal; }))
            return Fail("the call never ended");
    }

    // The bar: idle passes right after, one status request each.
    root.ClearRequests();
    if (!root.WaitForRequests(40, WaitMs))
        return Fail("the station stopped polling");
    std::vector<double> passes;
    const auto requests = root.Requests();
    uint64_t last = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (VirtualPanel::Describe(requests[i].bytes).rfind("QueryStatus", 0) != 0)
            continue;
        if (last != 0)
            passes.push_back(static_cast<double>(requests[i].timeMs - last));
        last = requests[i].timeMs;
    }
    const double pass = Median(passes);
    const bool bell = !calls.Sound().FallbackReason().isEmpty();
    std::printf("%d fire alarms, sound through %s\n", alarms, bell ? "the bell (no audio device)" : "the audio device");
    std::printf("median ms: record to log line %.2f, to sound %.2f, to tab %.2f, to the list of calls drawn %.2f "
                "(max %.2f; goal 50)\n",
                Median(toLog), Median(toSound), Median(toTab), Median(toList),
                *std::max_element(toList.begin(), toList.end()));
    std::printf("median ms beyond the log line: sound %.2f, tab %.2f; bar: one poll pass %.2f (ratio %.2f, %.2f)\n",
                Median(soundBeyondLog), Median(tabBeyondLog), pass, Median(soundBeyondLog) / pass,
                Median(tabBeyondLog) / pass);
    return 0;
}
