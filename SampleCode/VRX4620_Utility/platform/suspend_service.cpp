#include "suspend_service.h"

#include <QDBusConnection>
#include <QDBusMessage>

bool LogindSuspendService::Suspend() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Suspend"));
    call << false;  // interactive: no prompt for authorisation
    return bus.call(call).type() == QDBusMessage::ReplyMessage;
}
