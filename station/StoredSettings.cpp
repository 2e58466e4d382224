#include "station/StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "journal/PlainFile.h"

namespace {
QString Key(const char* name)
{
    return QStringLiteral("Settings/") + QString::fromUtf8(name);
}

// The files the store reads, in each of the folders it looks in: the program's and the company's.
QStringList SettingsFiles()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders << QStringLiteral("/etc/xdg");
    const QString company = QString::fromUtf8(SettingsCompany);
    QStringList files;
    for (const QString& folder : folders)
        files << folder + QLatin1Char('/') + company + QLatin1Char('/') + QString::fromUtf8(SettingsApplication) +
                     QStringLiteral(".conf")
              << folder + QLatin1Char('/') + company + QStringLiteral(".conf");
    return files;
}
}  // namespace

std::string GuardSettingsFiles()
{
    for (const QString& file : SettingsFiles()) {
        const std::string path = QFile::encodeName(file).toStdString();
        if (InspectPlainFile(path) != PlainFile::NotRegular)
            continue;  // a file the store cannot read it takes as empty
        static QTemporaryDir empty;  // lives as long as the program
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, empty.path());
        return path;
    }
    return {};
}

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
