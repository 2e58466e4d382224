// Qt's own texts in Russian, and the menu entry that names the window's class.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <memory>

#include "ui/QtTranslation.h"
#include "station/StoredSettings.h"

namespace {

QStringList MenuTexts(QLineEdit& edit)
{
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    return texts;
}

TEST(QtTranslation, TextBoxMenuSpeaksRussian)
{
    QLineEdit edit;
    ASSERT_TRUE(MenuTexts(edit).contains(QStringLiteral("&Copy"))) << "English before";
    QTranslator translator;  // removed again when it goes
    ASSERT_TRUE(InstallQtRussian(translator)) << "qt6-translations-l10n is not installed (scripts/deps)";
    const QStringList texts = MenuTexts(edit);
    EXPECT_EQ(texts.size(), 7) << texts.join(QLatin1Char('|')).toStdString();
    for (const QString& text : texts) {
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^[^A-Za-z]*[А-Яа-я][^A-Za-z]*$"))))
            << text.toStdString();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("&Копировать"))) << texts.join(QLatin1Char('|')).toStdString();
}

// On X11 the window's class is the application's name, which also names the
// settings store; the desktop session ties the window to its entry by it.
TEST(DesktopEntry, StartupWMClassIsTheWindowsClass)
{
    QSettings entry(QStringLiteral(P2B_DESKTOP_ENTRY), QSettings::IniFormat);
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString(),
              QString::fromUtf8(SettingsApplication))
        << entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString().toStdString();
}

}  // namespace
