/*
 * Drives a real main window against virtual panels and reads back what it shows, stores and sends.
 * Settings are written straight to the INI file, so a test stores its values first and then calls
 * OpenWindow, which builds a new station and a window on it. The waiting helpers all go through
 * WaitFor, which keeps the window's events running while a condition is tested.
 */
#include "WindowFixture.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <filesystem>

#include "ui/StatusStrip.h"

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

std::string SettingsPath()
{
    // XDG_CONFIG_HOME must be set before any call: a std::string can't be built from the null that
    // getenv returns otherwise.
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Ostel/P2B poller.conf";
}

QVariant StoredValue(const char* name)
{
    QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    return file.value(QStringLiteral("Settings/") + QString::fromUtf8(name));
}

void StoreValue(const char* name, int value)
{
    // The local QSettings writes its change to the file when it is destroyed on return, so a
    // window opened next finds it.
    QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    file.setValue(QStringLiteral("Settings/") + QString::fromUtf8(name), value);
}

void StoreText(const char* name, const char* text)
{
    QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    file.setValue(QStringLiteral("Settings/") + QString::fromUtf8(name), QString::fromUtf8(text));
}

MessageBoxWatch::MessageBoxWatch(std::function<void()> onShown) : onShown(std::move(onShown))
{
    QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
    timer.start(10);
}

void MessageBoxWatch::Look()
{
    // A modal box runs its own event loop, so the timer still fires while the code that opened the
    // box is blocked.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible())
            continue;
        seen.push_back({box->windowTitle(), box->text(), box->icon()});
        if (onShown)
            onShown();
        // The click hides the box, so the next tick doesn't note it twice. The box must have an OK
        // button.
        box->button(QMessageBox::Ok)->click();
    }
}

FreshConfig::FreshConfig()
{
    std::filesystem::remove(SettingsPath());
    std::filesystem::remove_all(PortFolder());
}

void WindowTest::TearDown()
{
    // The window was built on a reference to the station, so it must go first.
    window.reset();
    station.reset();
}

void WindowTest::OpenWindow()
{
    window.reset();
    station = std::make_unique<CStation>();
    window = std::make_unique<CP2B_dazove3Dlg>(*station);
    window->show();
}

QString WindowTest::RowText(int row, int column) const
{
    return Rows()->index(row, column).data().toString();
}

std::vector<uint32_t> WindowTest::TabSerials() const
{
    std::vector<uint32_t> serials;
    for (int i = 0; i < Tabs()->count(); ++i)
        serials.push_back(Tabs()->tabData(i).toUInt());
    return serials;
}

QString WindowTest::SearchText() const
{
    return window->findChild<CStatusStrip*>()->Message(QStringLiteral("search"));
}

bool WindowTest::WaitForSearchEnd()
{
    // Also true at once when no search is under way.
    return WaitFor([&] { return SearchText().isEmpty(); });
}

bool WindowTest::WaitForTabs(const std::vector<uint32_t>& serials)
{
    // Order counts: {A, B} doesn't match tabs standing as B, A.
    return WaitFor([&] { return TabSerials() == serials; });
}

bool WindowTest::WaitForPolls(VirtualPanel& panel)
{
    const size_t before = RequestsNamed(panel, "QueryStatus").size();
    // With 5 queries already recorded, this waits for the 7th.
    const bool polled = WaitFor([&] { return RequestsNamed(panel, "QueryStatus").size() >= before + 2; });
    QCoreApplication::sendPostedEvents();  // what the passes posted before the condition held
    return polled;
}

std::vector<std::string> WindowTest::RequestsNamed(const VirtualPanel& panel, const std::string& prefix)
{
    std::vector<std::string> named;
    for (const VirtualPanel::Request& r : panel.Requests()) {
        const std::string text = VirtualPanel::Describe(r.bytes);
        if (text.rfind(prefix, 0) == 0)
            named.push_back(text);
    }
    return named;
}

size_t WindowTest::RequestsSince(const VirtualPanel& panel, std::chrono::steady_clock::time_point moment)
{
    // Rounds down to whole milliseconds: for a moment at 1000.7 ms, a request stamped 1000 still
    // counts.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    size_t since = 0;
    for (const VirtualPanel::Request& r : panel.Requests())
        since += r.timeMs >= static_cast<uint64_t>(ms) ? 1 : 0;
    return since;
}
