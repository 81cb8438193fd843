/*
 * Records tray item registrations the way a StatusNotifierWatcher would, and offers two helpers
 * for reading an item's properties over D-Bus. Registrations arrive on the service's thread and
 * are read from the test's, so the list is guarded by a mutex. The helpers keep the calling
 * thread's event loop turning while they wait.
 */
#include "FakeStatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTest>

namespace tessal::test {

class FakeStatusNotifierWatcher::Object final : public QDBusVirtualObject {
public:
    explicit Object(Shared& shared) : m_shared(shared) {}
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false hands other calls back to Qt D-Bus for its default handling.
        if (message.interface() != QLatin1String("org.kde.StatusNotifierWatcher") ||
            message.member() != QLatin1String("RegisterStatusNotifierItem"))
            return false;
        {
            // The entry is stored before the reply goes out, so a caller that has its reply will
            // find itself in registrations(). The scope ends the lock before sending.
            QMutexLocker lock(&m_shared.mutex);
            const QString given = message.arguments().value(0).toString();
            // From sender ":1.7", the path "/Tray" becomes ":1.7/Tray"; the name "org.test.Item"
            // becomes "org.test.Item/StatusNotifierItem". Repeated registrations are kept as
            // repeated entries.
            m_shared.names << (given.startsWith(QLatin1Char('/'))
                                   ? message.service() + given
                                   : given + QStringLiteral("/StatusNotifierItem"));
        }
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    // A reference is enough because the owner declares m_shared before m_host, so it is destroyed
    // after the host.
    Shared& m_shared;
};

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const QString& address)
    : m_host(address, QStringLiteral("fake-watcher")) {
    m_ok = m_host.isConnected() &&
           m_host.serve(QStringLiteral("/StatusNotifierWatcher"), new Object(m_shared)) &&
           m_host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

QStringList FakeStatusNotifierWatcher::registrations() const {
    QMutexLocker lock(&m_shared.mutex);
    return m_shared.names;
}

QString FakeStatusNotifierWatcher::entryOf(const QDBusConnection& bus) {
    return bus.baseService() + QStringLiteral("/StatusNotifierItem");
}

// Polls in 5 ms steps for up to about 10 seconds. If no answer has come by then, the returned
// message has type InvalidMessage, which readProperty() turns into an invalid QVariant.
QDBusMessage awaitReply(const QDBusPendingCall& call) {
    QDBusPendingCall pending = call;
    QElapsedTimer timer;
    timer.start();
    while (!pending.isFinished() && timer.elapsed() < 10000)
        QTest::qWait(5);
    return pending.reply();
}

QVariant readProperty(QDBusConnection& bus, const QString& service, const QString& path,
                      const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = awaitReply(bus.asyncCall(get));
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

} // namespace tessal::test
