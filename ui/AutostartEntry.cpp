#include "ui/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace {
constexpr const char* EntryName = "org.ostel.P2B_dazove3.desktop";

// The program as one argument of Exec: quoted when it holds a character the
// key reserves, then escaped as every string value of the entry is.
QString ExecArgument(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    if (std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); })) {
        argument.clear();
        for (QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                argument += u'\\';
            argument += c;
        }
        argument = u'"' + argument + u'"';
    }
    argument.replace(u'\\', QStringLiteral("\\\\"));
    return argument;
}
}  // namespace

QString AutostartPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + QString::fromUtf8(EntryName);
}

bool AutostartOn()
{
    return QFile::exists(AutostartPath());
}

bool WriteAutostart(const QString& program)
{
    const QString path = AutostartPath();
    if (!QDir().mkpath(path.section(u'/', 0, -2)))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Pelmar-2B Status\n"
        "Name[ru]=Просмотр состояния Пелмар-2Б\n"
        "Comment=Starts the monitoring station with the session\n"
        "Comment[ru]=Запуск пульта наблюдения вместе с сеансом\n"
        "Exec=%1\n"
        "Icon=org.ostel.P2B_dazove3\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n").arg(ExecArgument(program));
    file.write(text.toUtf8());
    return file.commit();
}

bool RemoveAutostart()
{
    const QString path = AutostartPath();
    return !QFile::exists(path) || QFile::remove(path);
}
