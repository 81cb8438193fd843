/*
 * Runs a D-Bus connection on a private thread by posting lambdas to m_context, which lives there,
 * and blocking until each has run. registerService(), serve() and send() go through run(), and the
 * first two record what the destructor must undo. Because these calls block, making one from the
 * host's own thread would deadlock.
 */
#include "ServiceHost.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <atomic>

namespace tessal::test {
namespace {

// QDBusConnection names are process-wide, so the count is shared by all hosts.
std::atomic<int> g_hosts{0};

} // namespace

ServiceHost::ServiceHost(const QString& address, const QString& connectionName)
    : m_name(QStringLiteral("%1-%2").arg(connectionName).arg(++g_hosts)), m_home(QThread::currentThread()) {
    m_thread.setObjectName(m_name);
    m_thread.start();
    m_context.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &m_context,
        [this, address] { m_connected = QDBusConnection::connectToBus(address, m_name).isConnected(); },
        Qt::BlockingQueuedConnection);
}

ServiceHost::~ServiceHost() {
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            {
                // This copy must be gone before disconnectFromBus(), since the connection closes
                // only when its last reference is dropped.
                QDBusConnection bus(m_name);
                for (const QString& service : std::as_const(m_services))
                    bus.unregisterService(service);
                for (const Served& served : std::as_const(m_paths))
                    bus.unregisterObject(served.path, served.option == QDBusConnection::SubPath
                                                          ? QDBusConnection::UnregisterTree
                                                          : QDBusConnection::UnregisterNode);
            }
            QDBusConnection::disconnectFromBus(m_name);
            qDeleteAll(m_objects);
            // A QObject can be pushed only from the thread it lives in, so m_context goes home
            // here, before the thread ends.
            m_context.moveToThread(m_home);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool ServiceHost::serve(const QString& path, QDBusVirtualObject* object,
                        QDBusConnection::VirtualObjectRegisterOption option) {
    // Qt moves only an object without a parent, and only from the thread it lives in.
    object->moveToThread(&m_thread);
    m_objects << object;
    bool ok = false;
    run([&](QDBusConnection& bus) { ok = bus.registerVirtualObject(path, object, option); });
    if (ok) m_paths << Served{path, option};
    return ok;
}

bool ServiceHost::registerService(const QString& name) {
    bool ok = false;
    run([&](QDBusConnection& bus) { ok = bus.registerService(name); });
    if (ok) m_services << name;
    return ok;
}

void ServiceHost::run(const std::function<void(QDBusConnection&)>& fn) {
    QMetaObject::invokeMethod(
        &m_context,
        [this, &fn] {
            QDBusConnection bus(m_name);
            fn(bus);
        },
        Qt::BlockingQueuedConnection);
}

void ServiceHost::send(const QString& path, const QString& interface, const QString& name,
                       const QVariantList& arguments) {
    run([&](QDBusConnection& bus) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        bus.send(signal);
    });
}

} // namespace tessal::test
