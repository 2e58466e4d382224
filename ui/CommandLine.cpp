#include "ui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int ExitNoDisplay = 1;
constexpr int ExitBadCommandLine = 2;

void Say(FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

bool Set(const char* name) { return !qEnvironmentVariableIsEmpty(name); }

std::optional<int> ReadCommandLine(int argc, char** argv)
{
    // A core application only: the parser's help names the program from it.
    QCoreApplication reader(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(P2B_VERSION));
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Monitoring station for Pelmar-2B fire and alarm control panels.\n"
                       "The port is chosen in the window; see P2B_dazove3(1)."));
    // Not Qt's own help option, which also offers Qt's options: those are not taken.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print these options and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    parser.addOptions({help, version});
    if (!parser.parse(QCoreApplication::arguments())) {
        Say(stderr, QStringLiteral("P2B_dazove3: %1 (--help lists the options)\n").arg(parser.errorText()));
        return ExitBadCommandLine;
    }
    if (!parser.positionalArguments().isEmpty()) {
        Say(stderr, QStringLiteral("P2B_dazove3: unexpected argument '%1' (--help lists the options)\n")
                        .arg(parser.positionalArguments().constFirst()));
        return ExitBadCommandLine;
    }
    if (parser.isSet(help)) {
        Say(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        Say(stdout, QStringLiteral("P2B_dazove3 %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    return std::nullopt;
}

const char* const NoDisplay = "P2B_dazove3: no display: set DISPLAY or run it under a desktop\n";

QtMessageHandler qtHandler = nullptr;

// Qt aborts when no platform starts; before one has, that means the display.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg || !QGuiApplication::platformName().isEmpty()) {
        qtHandler(type, context, message);
        return;
    }
    Say(stderr, QStringLiteral("P2B_dazove3: cannot open the display \"%1\": run it under a desktop that is running\n")
                    .arg(qEnvironmentVariable(Set("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY" : "DISPLAY")));
    std::_Exit(ExitNoDisplay);
}

}  // namespace

std::optional<int> BeforeTheWindow(int argc, char** argv)
{
    if (std::optional<int> status = ReadCommandLine(argc, argv))
        return status;
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        Say(stderr, QString::fromUtf8(NoDisplay));
        return ExitNoDisplay;
    }
    qtHandler = qInstallMessageHandler(OnQtMessage);
    return std::nullopt;
}
