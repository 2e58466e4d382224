#pragma once
#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP end the station in order, as closing its window
// does: every event loop ends, the window stops the poll thread, the port and
// the log are closed. The handler only writes a byte into a socket pair; the
// window's thread reads it. SIGXFSZ is ignored, so a log that meets a file
// size limit loses lines, not the station. One object at a time.
class CEndSignals : public QObject {
    Q_OBJECT
public:
    CEndSignals();
    ~CEndSignals() override;
    CEndSignals(const CEndSignals&) = delete;
    CEndSignals& operator=(const CEndSignals&) = delete;

private:
    void OnSignal();

    int pair[2] = {-1, -1};
    QSocketNotifier* notifier = nullptr;
};
