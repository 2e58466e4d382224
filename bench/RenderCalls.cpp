// render_calls: the README's pictures of the calls, with the real window
// offscreen against a virtual panel on a pseudo-terminal: the main window and
// the list of calls with a call of each condition, one acknowledged and one
// shelved; then the same panel's line cut during its fire.
//
//   render_calls ALARM.png LINK_LOST.png
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "OffscreenWindow.h"
#include "ui/PanelTabs.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"

namespace {

constexpr uint32_t Root = 10300000;
constexpr uint8_t ZoneRecord = 1, DeviceRecord = 2, ZoneBlockRecord = 9;
constexpr int WaitMs = 30000;

// Lets the window's timers and paints run for a while.
void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}


int Fail(const char* why)
{
    std::fprintf(stderr, "render_calls: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Fail("usage: render_calls ALARM.png LINK_LOST.png");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    int result = 0;
    {
        OffscreenWindow station("p2b_render_calls", Root, "[Annunciation]\nBlinking=0\n");
        if (!station.folder.Made())
            return Fail("cannot make a temporary folder");
        VirtualPanel& root = station.root;
        CP2B_dazove3Dlg& window = station.window;
        window.resize(1000, window.height());  // room for the strip's counts
        CAnnunciator& calls = window.Annunciator();
        CAlarmWindow& list = calls.ListWindow();
        auto* tabs = window.findChild<CPanelTabs*>(QStringLiteral("1001"));
        if (!WaitUntil([&] { return tabs->count() == 1 && root.WaitForRequests(4, 0); }, WaitMs))
            return Fail("the root never came");
        const struct {
            uint8_t type;
            uint16_t index;
            uint8_t value;
        } records[] = {{DeviceRecord, 7, 3}, {DeviceRecord, 8, 4},      {DeviceRecord, 9, 6}, {ZoneBlockRecord, 3, 0},
                       {ZoneRecord, 4, 0x84}, {DeviceRecord, 11, 253}, {ZoneRecord, 5, 0x81}};
        for (const auto& r : records)
            root.QueueEvent(Root, r.type, r.index, r.value);
        if (!WaitUntil([&] { return calls.Board().Entries().size() == std::size(records) + 0u; }, WaitMs))
            return Fail("the calls never came");
        calls.Acknowledge({Root, AlarmElement::Device, 8}, "пылесос заказан");
        calls.Shelve({Root, AlarmElement::Device, 7}, calls.Now() + 8 * 3600 * 1000, "ждём замены датчика");
        window.findChild<QPushButton*>(QStringLiteral("1007"))->click();  // the zones
        list.resize(window.width(), list.height());  // the picture's screen is wider than the offscreen one
        Settle(600);
        if (!SaveShot(window, list, QString::fromUtf8(argv[1])))
            result = Fail("cannot save the first picture");

        root.SetSilent(true);  // the line cut during the fire
        const AlarmKey zone5{Root, AlarmElement::Zone, 5}, mode{Root, AlarmElement::Mode, 0};
        if (!WaitUntil([&] {
                const AlarmEntry* z = calls.Board().Find(zone5);
                const AlarmEntry* m = calls.Board().Find(mode);
                return z != nullptr && !z->current && m != nullptr && m->level == AlarmLevel::Fault;
            }, WaitMs))
            return Fail("the link was never lost");
        Settle(600);
        if (result == 0 && !SaveShot(window, list, QString::fromUtf8(argv[2])))
            result = Fail("cannot save the second picture");
    }
    return result;
}
