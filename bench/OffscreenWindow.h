#pragma once
// The real window offscreen against a virtual panel on a pseudo-terminal,
// with settings and state of its own in a temporary folder, removed at the
// end. Needs a QApplication made beforehand.
#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "comm/PortFolder.h"
#include "sim/VirtualPanel.h"
#include "station/Station.h"
#include "ui/P2B_dazove3Dlg.h"

// A temporary home for the window's settings and journal: the port of the
// virtual panel, the log on, and whatever more the bench gives.
class BenchFolder {
public:
    BenchFolder(const char* name, const std::string& moreSettings)
    {
        std::string pattern = std::string("/tmp/") + name + "_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        path = pattern;
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        setenv("XDG_STATE_HOME", (path + "/state").c_str(), 1);
        std::filesystem::create_directories(path + "/Ostel");
        std::ofstream(path + "/Ostel/P2B poller.conf") << "[Settings]\nPortNumber=1\nLog=1\n" << moreSettings;
    }
    ~BenchFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    bool Made() const { return !path.empty(); }

private:
    std::string path;
};

class OffscreenWindow {
public:
    OffscreenWindow(const char* name, uint32_t rootSerial, const std::string& moreSettings = {})
        : folder(name, moreSettings), root(PortFolder(), 1), window(station)
    {
        root.SetSerial(rootSerial);
        window.show();
    }
    ~OffscreenWindow() { window.done(0); }

    BenchFolder folder;
    VirtualPanel root;
    CStation station;
    CP2B_dazove3Dlg window;
};

// Runs the window's events until the condition holds, looking every 20 ms
// with a timer, not by spinning; false on time-out.
template <class Condition>
bool WaitUntil(Condition condition, int waitMs)
{
    QEventLoop loop;
    QTimer look;
    int waited = 0;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        waited += 20;
        if (condition() || waited > waitMs)
            loop.quit();
    });
    look.start(20);
    if (!condition())
        loop.exec();
    return condition();
}

// The main window with the list of calls below it, as one picture.
inline bool SaveShot(QWidget& window, QWidget& list, const QString& file)
{
    const QPixmap main = window.grab();
    const QPixmap calls = list.grab();
    QPixmap shot(std::max(main.width(), calls.width()), main.height() + calls.height() + 8);
    shot.fill(Qt::white);
    QPainter painter(&shot);
    painter.drawPixmap(0, 0, main);
    painter.drawPixmap(0, main.height() + 8, calls);
    painter.end();
    return shot.save(file);
}
