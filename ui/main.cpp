#include "ui/EndSignals.h"
#include "ui/P2B_dazove3App.h"

int main(int argc, char** argv)
{
    CP2B_dazove3App app(argc, argv);
    CEndSignals endSignals;
    return app.InitInstance();
}
