#pragma once

#include <QDBusConnection>
#include <QObject>

namespace tessal::test {

class ServiceHost;

// A marker signal that tells a test when what a fake service sent before it has been delivered:
// the fake sends it after its other signals (send()), and a BusSentinel on the test's client
// connection counts the ones that came. Signals from one connection arrive in the order they
// were sent, so once the count has gone up everything sent before has been handled.
class BusSentinel : public QObject {
    Q_OBJECT
public:
    explicit BusSentinel(QDBusConnection bus);

    int count() const { return m_count; }

    static void send(ServiceHost& host);

private Q_SLOTS:
    void done() { ++m_count; }

private:
    int m_count = 0;
};

} // namespace tessal::test
