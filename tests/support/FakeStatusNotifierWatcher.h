#pragma once

#include "ServiceHost.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMutex>
#include <QStringList>
#include <QVariant>

namespace tessal::test {

// A StatusNotifierWatcher on the bus at an address, from a thread of its own: it takes every
// RegisterStatusNotifierItem and keeps its entries as KDE's watcher lists them, "service/path":
// a bus name given is served at /StatusNotifierItem, a path given is served by the caller.
class FakeStatusNotifierWatcher {
public:
    explicit FakeStatusNotifierWatcher(const QString& address);

    bool ok() const { return m_ok; }
    QStringList registrations() const;
    // The entry of the item at /StatusNotifierItem of a connection.
    static QString entryOf(const QDBusConnection& bus);

private:
    struct Shared {
        mutable QMutex mutex;
        QStringList names;
    };
    class Object;

    Shared m_shared;
    ServiceHost m_host;
    bool m_ok = false;
};

// The answer to a call to an object of this thread: the event loop turns while it waits, so the
// object can answer (a blocking call would wait on itself).
QDBusMessage awaitReply(const QDBusPendingCall& call);
// Properties.Get of interface.name at service and path, through bus; invalid on an error.
QVariant readProperty(QDBusConnection& bus, const QString& service, const QString& path,
                      const QString& interface, const QString& name);

} // namespace tessal::test
