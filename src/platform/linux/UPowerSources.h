#pragma once

#include "platform/PowerSources.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace tessal::platform {

// The power-source list from the UPower daemon's DisplayDevice: the desktop's own cooked view of
// the machine's batteries. Blocking D-Bus calls with a short time limit: call it from a worker
// thread, never from the thread that serves the bus connection's objects.
class UPowerSources final : public PowerSources {
public:
    static constexpr int kCallTimeoutMs = 400;
    static constexpr unsigned kTypeBattery = 2;
    static constexpr unsigned kStateCharging = 1;

    static QString defaultService() { return QStringLiteral("org.freedesktop.UPower"); }

    explicit UPowerSources(QDBusConnection bus = QDBusConnection::systemBus(),
                           QString service = defaultService());

    // One "InternalBattery" description, with "Provider" "UPower": the battery when the DisplayDevice
    // is a present battery; otherwise "Is Present" false and only the "Power Source State" (a
    // machine without a battery is still on AC or not). nullopt when the daemon is not there or a
    // call fails or times out.
    std::optional<QList<QVariantMap>> copyPowerSources() override;

    // The daemon runs (or can be started) on the bus.
    static bool isAvailable(const QDBusConnection& bus, const QString& service = defaultService());

    // The description list for a DisplayDevice property set (as GetAll gives it) and the daemon's
    // OnBattery.
    static QList<QVariantMap> describe(const QVariantMap& displayDevice, bool onBattery);

private:
    QDBusConnection m_bus;
    QString m_service;
};

} // namespace tessal::platform
