#include "station/LogPlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "station/StoredSettings.h"

namespace {
constexpr const char* LogName = "/log.txt";
// The folders of the system and of installed packages.
constexpr const char* SystemFolders[] = {"/usr", "/opt", "/bin", "/sbin", "/lib", "/lib32", "/lib64",
                                         "/libx32", "/etc", "/boot", "/snap", "/var/lib"};
}  // namespace

std::string StateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = base + QLatin1Char('/') + QString::fromUtf8(SettingsCompany) + QLatin1Char('/') +
                           QString::fromUtf8(SettingsApplication);
    return QFile::encodeName(folder).toStdString();
}

bool IsSystemFolder(const std::string& folder)
{
    for (const std::string system : SystemFolders)
        if (folder.rfind(system, 0) == 0 && (folder.size() == system.size() || folder[system.size()] == '/'))
            return true;
    return false;
}

std::vector<std::string> LogFilePlaces()
{
    return LogFilePlaces(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}

std::vector<std::string> LogFilePlaces(const std::string& programFolder)
{
    std::vector<std::string> places;
    if (!programFolder.empty() && !IsSystemFolder(programFolder))
        places.push_back(programFolder + LogName);
    places.push_back(StateFolder() + LogName);
    return places;
}
