/*
 * Turns an alarm into an asynchronous Notify call on the given bus and counts how each call ends.
 * Notify drops what should not be shown, builds the message, raises sent and returns; a watcher's
 * lambda later raises either failed or delivered. Until then the call counts in sent alone, so
 * sent minus the other two is the number still unanswered.
 */
#include "ui/alarms/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const char* const Service = "org.freedesktop.Notifications";
const char* const Path = "/org/freedesktop/Notifications";
const char* const AppName = "P2B_dazove3";
constexpr uchar UrgencyNormal = 1;
constexpr uchar UrgencyCritical = 2;
constexpr int NeverExpires = 0;
constexpr int ServerDefault = -1;
}  // namespace

CDesktopNotifier::CDesktopNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus(bus) {}

// A fire alarm is critical and stays until the operator closes it.
void CDesktopNotifier::Notify(AlarmLevel level, const QString& summary, const QString& body)
{
    if (!enabled || level == AlarmLevel::Normal || !bus.isConnected())
        return;
    const bool fire = level == AlarmLevel::FireAlarm;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromUtf8(Service), QString::fromUtf8(Path),
                                                       QString::fromUtf8(Service), QStringLiteral("Notify"));
    call.setAutoStartService(false);
    QVariantMap hints;
    // The service expects urgency as a byte. Both constants are uchar, so the choice between them
    // stays uchar and is not widened to int in the variant.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(fire ? UrgencyCritical : UrgencyNormal));
    call << QString::fromUtf8(AppName) << uint(0) << QString() << summary << body << QStringList() << hints
         << (fire ? NeverExpires : ServerDefault);
    ++sent;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        if (w->isError())
            ++failed;
        else
            ++delivered;
        w->deleteLater();
    });
}
