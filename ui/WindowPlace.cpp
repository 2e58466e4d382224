/*
 * Saves the window's place as plain numbers and applies it again in stages: size, then position,
 * then the maximised state. Each stage is skipped by itself when its numbers are missing or
 * unreadable, so a partly filled store still restores what it can.
 */
#include "ui/WindowPlace.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "station/StoredSettings.h"

namespace {
constexpr const char* Group = "Window";

QSettings Store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
}

// Tells a missing or non-numeric value from a stored 0, which is a valid coordinate.
std::optional<int> ReadNumber(const QSettings& store, const char* name)
{
    bool ok = false;
    const int value = store.value(QString::fromUtf8(name)).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool OnAScreen(const QRect& place)  // its top left corner
{
    // Available geometry leaves out areas such as taskbars, so a corner under one counts as off
    // the screen.
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* s) { return s->availableGeometry().contains(place.topLeft()); });
}
}  // namespace

void RestoreWindowPlace(QWidget& window)
{
    QSettings store = Store();
    store.beginGroup(QString::fromUtf8(Group));
    const std::optional<int> width = ReadNumber(store, "Width");
    const std::optional<int> height = ReadNumber(store, "Height");
    // Width and height count only as a pair. The resize comes first because the position below is
    // applied with window.size().
    if (width && height)
        window.resize(std::max(*width, window.minimumWidth()), std::max(*height, window.minimumHeight()));
    const std::optional<int> left = ReadNumber(store, "Left");
    const std::optional<int> top = ReadNumber(store, "Top");
    if (left && top && OnAScreen(QRect(QPoint(*left, *top), window.size())))
        window.setGeometry(QRect(QPoint(*left, *top), window.size()));
    // Done last, so the size and position set above are what the window returns to when it is no
    // longer maximised. An absent value compares unequal to 1.
    if (ReadNumber(store, "Maximized") == 1)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void StoreWindowPlace(const QWidget& window)
{
    QSettings store = Store();
    store.beginGroup(QString::fromUtf8(Group));
    // While maximised, geometry() would give the maximised size, so the normal one is stored. Both
    // leave out the window frame, as setGeometry does, so saving and restoring does not shift the
    // window by its frame.
    const QRect place = window.isMaximized() ? window.normalGeometry() : window.geometry();
    store.setValue(QStringLiteral("Left"), place.x());
    store.setValue(QStringLiteral("Top"), place.y());
    store.setValue(QStringLiteral("Width"), place.width());
    store.setValue(QStringLiteral("Height"), place.height());
    store.setValue(QStringLiteral("Maximized"), window.isMaximized() ? 1 : 0);
    store.sync();
}
