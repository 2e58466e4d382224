#include "station/StoredSettings.h"

#include <QSettings>

namespace {
QString Key(const char* name)
{
    return QStringLiteral("Settings/") + QString::fromUtf8(name);
}
}  // namespace

// Named explicitly, so the store is the same whatever the program is called.
// The file is the operator's to edit: a text that is no whole number, or one
// beyond an int, counts as absent.
int ReadSetting(const char* name, int fallback)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    bool ok = false;
    const int value = store.value(Key(name)).toInt(&ok);
    return ok ? value : fallback;
}

void WriteSetting(const char* name, int value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.setValue(Key(name), value);
    store.sync();
}
