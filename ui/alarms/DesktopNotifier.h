#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "alarm/AlarmLevel.h"

// Desktop notifications through the session's notification service. A bus or
// service that is not there takes nothing: the call fails quietly and no
// service is started for it. Never waits for an answer.
class CDesktopNotifier : public QObject {
    Q_OBJECT
public:
    CDesktopNotifier(const QDBusConnection& bus, QObject* parent);

    void SetEnabled(bool on) { enabled = on; }
    bool Enabled() const { return enabled; }
    void Notify(AlarmLevel level, const QString& summary, const QString& body);
    int Sent() const { return sent; }
    int Delivered() const { return delivered; }
    int Failed() const { return failed; }

private:
    QDBusConnection bus;
    bool enabled = true;
    int sent = 0;
    int delivered = 0;
    int failed = 0;
};
