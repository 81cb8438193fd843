#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>

#include <functional>

class QDBusVirtualObject;

namespace tessal::test {

// Serves fake D-Bus objects from a thread of their own, on a connection of their own to the bus at
// a given address, so a blocking call from the test thread is answered while that thread waits
// or runs its event loop. Everything the host sends goes out from its thread one message after
// another, so it arrives in the order it was sent.
//
// At destruction the names are released, the objects unregistered and deleted on the host's
// thread, and the connection closed.
class ServiceHost {
public:
    // connectionName names the connection and the thread; a number is added so that two hosts
    // of the same name can live at once.
    ServiceHost(const QString& address, const QString& connectionName);
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    bool isConnected() const { return m_connected; }

    // Serves object at path. The host takes it over (even when registering fails): it is moved
    // to the host's thread and deleted there last.
    bool serve(const QString& path, QDBusVirtualObject* object,
               QDBusConnection::VirtualObjectRegisterOption option = QDBusConnection::SingleNode);
    bool registerService(const QString& name);

    // Runs fn with the host's connection on the host's thread and waits for it.
    void run(const std::function<void(QDBusConnection&)>& fn);
    // Sends a signal from the host's thread.
    void send(const QString& path, const QString& interface, const QString& name,
              const QVariantList& arguments = {});

private:
    struct Served {
        QString path;
        QDBusConnection::VirtualObjectRegisterOption option;
    };

    QString m_name;
    QThread* m_home = nullptr;
    QThread m_thread;
    QObject m_context; // lives on m_thread while it runs; the calls are queued to it
    bool m_connected = false;
    QStringList m_services;
    QList<Served> m_paths;
    QList<QObject*> m_objects;
};

} // namespace tessal::test
