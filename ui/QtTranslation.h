#pragma once
#include <QTranslator>

// Qt's own texts in Russian, like the rest of the window: the standard menus of
// the text boxes (Undo, Copy, Paste...) and the buttons of standard dialogs.
// Loads them into translator and installs it; false when they are not
// installed (package qt6-translations-l10n), and Qt speaks English.
bool InstallQtRussian(QTranslator& translator);
