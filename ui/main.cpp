#include "ui/CommandLine.h"
#include "ui/EndSignals.h"
#include "ui/P2B_dazove3App.h"

int main(int argc, char** argv)
{
    if (std::optional<int> status = BeforeTheWindow(argc, argv))
        return *status;
    CP2B_dazove3App app(argc, argv);
    CEndSignals endSignals;
    return app.InitInstance();
}
