#include "ui/StoredSettings.h"

#include <QSettings>

namespace {
QString Key(const char* name)
{
    return QStringLiteral("Settings/") + QString::fromUtf8(name);
}
}  // namespace

// Named explicitly, so the store is the same whatever the program is called.
int ReadSetting(const char* name, int fallback)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    return store.value(Key(name), fallback).toInt();
}

void WriteSetting(const char* name, int value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.setValue(Key(name), value);
    store.sync();
}
