#include "ui/LogPlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "ui/StoredSettings.h"

namespace {
constexpr const char* LogName = "/log.txt";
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

std::vector<std::string> LogFilePlaces()
{
    std::vector<std::string> places;
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.isEmpty())
        places.push_back(QFile::encodeName(programFolder).toStdString() + LogName);
    places.push_back(StateFolder() + LogName);
    return places;
}
