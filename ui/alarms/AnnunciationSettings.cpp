/*
 * Loads and saves the calls' settings in the user's native store, with one group and the same
 * value names both ways. Each value is checked by itself, so a bad one does not spoil the others.
 */
#include "ui/alarms/AnnunciationSettings.h"

#include <QSettings>

#include "station/StoredSettings.h"

namespace {
constexpr const char* Group = "Annunciation";

// A switch is 0 or 1; anything else the operator may have typed is the default.
bool ReadSwitch(const QSettings& store, const char* name, bool fallback)
{
    bool ok = false;
    // An absent value is an invalid QVariant, for which toInt clears ok, just as for text that is
    // no number.
    const int value = store.value(QString::fromUtf8(name)).toInt(&ok);
    return ok && (value == 0 || value == 1) ? value == 1 : fallback;
}

int ReadVolume(const QSettings& store, int fallback)
{
    bool ok = false;
    const int value = store.value(QStringLiteral("Volume")).toInt(&ok);
    // Replaced, not clamped: 150 gives the fallback, not 100.
    return ok && value >= 0 && value <= 100 ? value : fallback;
}
}  // namespace

AnnunciationSettings ReadAnnunciationSettings()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.beginGroup(QString::fromUtf8(Group));
    const AnnunciationSettings defaults;
    AnnunciationSettings s;
    s.sound = ReadSwitch(store, "Sound", defaults.sound);
    s.volume = ReadVolume(store, defaults.volume);
    s.notifications = ReadSwitch(store, "Notifications", defaults.notifications);
    s.blink = ReadSwitch(store, "Blinking", defaults.blink);
    return s;
}

void WriteAnnunciationSettings(const AnnunciationSettings& s)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.beginGroup(QString::fromUtf8(Group));
    store.setValue(QStringLiteral("Sound"), s.sound ? 1 : 0);
    store.setValue(QStringLiteral("Volume"), s.volume);
    store.setValue(QStringLiteral("Notifications"), s.notifications ? 1 : 0);
    store.setValue(QStringLiteral("Blinking"), s.blink ? 1 : 0);
    // Writes the values out at once instead of leaving it to the store's own time.
    store.sync();
}
