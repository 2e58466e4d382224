#include "ui/EndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end for the handler; -1 while no object lives.
volatile sig_atomic_t writeEnd = -1;

extern "C" void OnEndingSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    if (writeEnd >= 0)
        (void)!::write(writeEnd, &byte, 1);  // a full pair already holds a wake-up
    errno = saved;
}

void Handle(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

CEndSignals::CEndSignals()
{
    Handle(SIGXFSZ, SIG_IGN);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return;  // the signals keep their default: the station ends at once
    notifier = new QSocketNotifier(pair[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &CEndSignals::OnSignal);
    writeEnd = pair[0];
    for (int signal : EndingSignals)
        Handle(signal, OnEndingSignal);
}

CEndSignals::~CEndSignals()
{
    for (int signal : EndingSignals)
        Handle(signal, SIG_DFL);
    writeEnd = -1;
    delete notifier;
    for (int fd : pair)
        if (fd >= 0)
            ::close(fd);
}

// Every event loop ends, also that of a message box or a menu that is open;
// the window's exec returns and the window goes as on closing.
void CEndSignals::OnSignal()
{
    char bytes[16];
    while (::read(pair[1], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::exit(0);
}
