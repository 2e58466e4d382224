#pragma once
#include <QApplication>
#include <QTranslator>

// The application: names the settings store and runs the main window modally;
// the program ends when the window closes.
class CP2B_dazove3App : public QApplication {
    Q_OBJECT
public:
    CP2B_dazove3App(int& argc, char** argv);

    // Runs the main window to its end; the program's exit code.
    int InitInstance();

private:
    QTranslator qtTexts;
};
