/*
 * Plays a desktop notification server that shows nothing and records what it is sent. The host's
 * thread fills the record in handleMessage() while the test scripts answers and reads results
 * through the accessors, with m_mutex guarding both sides. Calls are recorded before they are
 * answered, so once a client has its reply the test can see the call.
 */
#include "FakeNotifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMutexLocker>

namespace tessal::test {

void FakeNotificationsObject::setCapabilities(const QStringList& caps) {
    QMutexLocker lock(&m_mutex);
    m_capabilities = caps;
}

void FakeNotificationsObject::setCapabilitiesFail(bool fail) {
    QMutexLocker lock(&m_mutex);
    m_capabilitiesFail = fail;
}

int FakeNotificationsObject::capabilityQuestions() const {
    QMutexLocker lock(&m_mutex);
    return m_capabilityQuestions;
}

// Returns a copy, so the test can inspect it while more calls arrive.
QList<FakeNotificationsObject::Notify> FakeNotificationsObject::notifications() const {
    QMutexLocker lock(&m_mutex);
    return m_notifications;
}

qsizetype FakeNotificationsObject::notificationCount() const {
    QMutexLocker lock(&m_mutex);
    return m_notifications.size();
}

bool FakeNotificationsObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString iface = QStringLiteral("org.freedesktop.Notifications");
    if (message.interface() == iface && message.member() == QStringLiteral("GetCapabilities")) {
        QMutexLocker lock(&m_mutex);
        ++m_capabilityQuestions;
        connection.send(m_capabilitiesFail
                            ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                       QStringLiteral("no capabilities today"))
                            : message.createReply(m_capabilities));
        return true;
    }
    if (message.interface() == iface && message.member() == QStringLiteral("Notify")) {
        const QVariantList a = message.arguments();
        Notify n;
        n.signature = message.signature();
        // A call with another number of arguments is still recorded, with its signature and empty
        // fields, so a test can notice it.
        if (a.size() == 8) {
            n.appName = a[0].toString();
            // Kept as a QVariant so a test can check the type that was sent as well as the value.
            n.replacesId = a[1];
            n.appIcon = a[2].toString();
            n.summary = a[3].toString();
            n.body = a[4].toString();
            n.actions = a[5];
            // A map arrives as a still packed QDBusArgument, which qdbus_cast unpacks.
            n.hints = qdbus_cast<QVariantMap>(a[6]);
            n.expireTimeout = a[7];
        }
        QMutexLocker lock(&m_mutex);
        m_notifications.append(n);
        // The new count serves as the id: 1 for the first call, 2 for the second. A call that
        // names an earlier one in replacesId gets a new id too.
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(m_notifications.size()))));
        return true;
    }
    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                             QStringLiteral("not served here")));
    return true;
}

FakeNotifications::FakeNotifications(const QString& address)
    : m_host(address, QStringLiteral("fake-notifications")), m_object(new FakeNotificationsObject) {
    const bool served = m_host.serve(QStringLiteral("/org/freedesktop/Notifications"), m_object);
    m_ok = m_host.isConnected() && served &&
           m_host.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

} // namespace tessal::test
