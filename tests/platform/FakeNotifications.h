/*
 * Answers GetCapabilities and Notify calls as a desktop's notification service would, and keeps
 * what it was sent for the test to read. The server class owns the thread and the object on it;
 * its constructor returns only after registration was tried, so ok() is final from then on. A test
 * sets the answers and reads the records through server() on its own thread while calls are
 * handled on the other, so the object guards its state with one mutex. The destructor takes
 * everything down on the serving thread before stopping it.
 */
#pragma once

// A recording org.freedesktop.Notifications server for tests, served from a thread of its own on
// its own connection to a private bus, so a call from the test thread is answered while that
// thread waits or runs its event loop.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

namespace tessal::test {

class FakeNotificationsObject final : public QDBusVirtualObject {
public:
    // The arguments whose D-Bus type may matter to a test stay as QVariant instead of being
    // converted; signature holds the types of the whole call as sent.
    struct Notify {
        QString appName;
        QVariant replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QVariant actions;
        QVariantMap hints;
        QVariant expireTimeout;
        QString signature;
    };

    void setCapabilities(const QStringList& caps) {
        QMutexLocker lock(&m_mutex);
        m_capabilities = caps;
    }
    // GetCapabilities answers with an error.
    void setCapabilitiesFail(bool fail) {
        QMutexLocker lock(&m_mutex);
        m_capabilitiesFail = fail;
    }
    int capabilityQuestions() const {
        QMutexLocker lock(&m_mutex);
        return m_capabilityQuestions;
    }
    // Returns a copy made under the lock, so calls arriving later don't change the list the caller
    // holds.
    QList<Notify> notifications() const {
        QMutexLocker lock(&m_mutex);
        return m_notifications;
    }
    qsizetype notificationCount() const {
        QMutexLocker lock(&m_mutex);
        return m_notifications.size();
    }

    // Returning true tells QtDBus that the message is dealt with and it sends no reply itself, so
    // every branch has to send one.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString iface = QStringLiteral("org.freedesktop.Notifications");
        if (message.interface() == iface && message.member() == QStringLiteral("GetCapabilities")) {
            QMutexLocker lock(&m_mutex);
            // Counted before the answer is chosen, so questions answered with an error count too.
            ++m_capabilityQuestions;
            connection.send(m_capabilitiesFail ? message.createErrorReply(
                                                     QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("no capabilities today"))
                                               : message.createReply(m_capabilities));
            return true;
        }
        if (message.interface() == iface && message.member() == QStringLiteral("Notify")) {
            const QVariantList a = message.arguments();
            Notify n;
            n.signature = message.signature();
            // A call with another number of arguments is still recorded, with nothing but its
            // signature filled in, so it shows up in the test instead of vanishing.
            if (a.size() == 8) {
                n.appName = a[0].toString();
                n.replacesId = a[1];
                n.appIcon = a[2].toString();
                n.summary = a[3].toString();
                n.body = a[4].toString();
                n.actions = a[5];
                // A map arrives as a still packed QDBusArgument; the cast unpacks it.
                n.hints = qdbus_cast<QVariantMap>(a[6]);
                n.expireTimeout = a[7];
            }
            QMutexLocker lock(&m_mutex);
            // Appending comes before the reply and under the same lock, so the id is the record's
            // position counted from 1: the first call gets 1, never 0. A replacesId is recorded
            // but doesn't influence the id.
            m_notifications.append(n);
            connection.send(
                message.createReply(QVariant::fromValue(static_cast<uint>(m_notifications.size()))));
            return true;
        }
        // Any other call gets an error at once, so the caller isn't left waiting for its timeout.
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 QStringLiteral("not served here")));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    mutable QMutex m_mutex;
    QStringList m_capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};
    bool m_capabilitiesFail = false;
    int m_capabilityQuestions = 0;
    QList<Notify> m_notifications;
};

class FakeNotificationsServer {
public:
    explicit FakeNotificationsServer(const QString& address) {
        m_thread.setObjectName(QStringLiteral("fake-notifications"));
        m_thread.start();
        m_object = new FakeNotificationsObject;
        // The object has no parent, as moveToThread() refuses one that has, so the destructor has
        // to delete it.
        m_object->moveToThread(&m_thread);
        // Needs the thread already started, since the call blocks until that thread's event loop
        // has run it. The wait also means m_ok is written before the constructor returns and can
        // be read without a lock.
        QMetaObject::invokeMethod(
            m_object,
            [this, address] {
                QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName());
                // The name is claimed last, so a client that sees the service also finds the
                // object. The first step to fail skips the rest and leaves m_ok false.
                m_ok =
                    bus.isConnected() &&
                    bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), m_object) &&
                    bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeNotificationsServer() {
        // Has to run before quit(), while the event loop can still take the call. The name and the
        // path are given up before the object is deleted, on the thread it lives in.
        QMetaObject::invokeMethod(
            m_object,
            [this] {
                QDBusConnection bus(connectionName());
                bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
                bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
                QDBusConnection::disconnectFromBus(connectionName());
                delete m_object;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        // Destroying a QThread that is still running aborts the program, so the end is awaited.
        m_thread.wait();
    }
    FakeNotificationsServer(const FakeNotificationsServer&) = delete;
    FakeNotificationsServer& operator=(const FakeNotificationsServer&) = delete;

    bool ok() const { return m_ok; }
    FakeNotificationsObject& server() { return *m_object; }

private:
    // The name is fixed and connectToBus() hands back an existing connection of the same name, so
    // only one server can be alive in a process at a time.
    static QString connectionName() { return QStringLiteral("fake-notifications-server"); }

    QThread m_thread;
    FakeNotificationsObject* m_object = nullptr;
    bool m_ok = false;
};

} // namespace tessal::test
