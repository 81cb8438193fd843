#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tessal::test {

// A dbus-daemon of our own for one test: a permissive bus config in a temporary folder, started
// at construction, killed at destruction. Tests connect with
// QDBusConnection::connectToBus(bus.address(), name) and QSKIP when isRunning() is false.
class PrivateDBus {
public:
    PrivateDBus();
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // The bus daemon's process id (a test stops it with SIGSTOP to play a hung bus).
    qint64 pid() const { return m_process.processId(); }
    // Why the bus is not running ("dbus-daemon not found", …).
    QString errorString() const { return m_error; }

    static bool daemonInstalled();

    // A new client connection to this bus, named prefix-1, prefix-2, … so each test gets its own.
    QDBusConnection newConnection(const QString& prefix);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
    QString m_error;
    int m_connections = 0;
};

// Returns once the bus daemon has read every match rule bus sent before: QDBusConnection::connect
// sends its rule without waiting for the daemon, so a signal another connection sends right after
// can pass the rule by and never arrive. The daemon reads one connection's messages in order, so a
// call to it on the same connection comes back after the rules.
void waitForMatchRules(QDBusConnection& bus);

} // namespace tessal::test
