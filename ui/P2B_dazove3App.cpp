#include "ui/P2B_dazove3App.h"

#include <memory>

#include "station/Station.h"
#include "ui/P2B_dazove3Dlg.h"
#include "ui/QtTranslation.h"
#include "station/StoredSettings.h"

CP2B_dazove3App::CP2B_dazove3App(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(QString::fromUtf8(SettingsCompany));
    // Also the window's class on X11, which the menu entry's StartupWMClass names.
    setApplicationName(QString::fromUtf8(SettingsApplication));
    // The desktop session finds the menu entry and its icon by this name (data/).
    setDesktopFileName(QStringLiteral("org.ostel.P2B_dazove3"));
    InstallQtRussian(qtTexts);
}

int CP2B_dazove3App::InitInstance()
{
    CStation station;  // outlives the window and its poll thread
    auto window = std::make_unique<CP2B_dazove3Dlg>(station);
    window->exec();
    return 0;  // no message loop follows the window
}
