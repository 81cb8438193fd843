#pragma once

#include "platform/PowerSources.h"

#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace tessal::platform {

// The power-source list from the UPower daemon's DisplayDevice: the desktop's own cooked view of
// the machine's batteries. The first read asks the daemon (blocking D-Bus calls with a short time
// limit: call it from a worker thread, never from the thread that serves the bus connection's
// objects); from then on the daemon's PropertiesChanged signals keep a copy current, so a poll costs
// no bus round trip. A signal that leaves the copy in doubt (invalidated properties, a change while
// the copy was being fetched, the daemon leaving or restarting) makes the next read ask again.
class UPowerSources final : public PowerSources {
public:
    static constexpr int kCallTimeoutMs = 400;
    static constexpr unsigned kTypeBattery = 2;
    static constexpr unsigned kStateCharging = 1;

    static QString defaultService() { return QStringLiteral("org.freedesktop.UPower"); }

    explicit UPowerSources(QDBusConnection bus = QDBusConnection::systemBus(),
                           QString service = defaultService());
    ~UPowerSources() override;
    UPowerSources(const UPowerSources&) = delete;
    UPowerSources& operator=(const UPowerSources&) = delete;

    // One "InternalBattery" description, with "Provider" "UPower": the battery when the DisplayDevice
    // is a present battery; otherwise "Is Present" false and only the "Power Source State" (a
    // machine without a battery is still on AC or not). nullopt when the daemon is not there or a
    // call fails or times out.
    std::optional<QList<QVariantMap>> copyPowerSources() override;

    // The daemon runs (or can be started) on the bus; waits for the bus's answer (UPowerProbe).
    static bool isAvailable(const QDBusConnection& bus, const QString& service = defaultService());

    // The description list for a DisplayDevice property set (as GetAll gives it) and the daemon's
    // OnBattery. With the property sets of the machine's batteries (the daemon's battery devices
    // that power the machine), a battery that is not there counts as none: the display device stays
    // "present" at 0 % and "charging" after the last pack is taken out. Packs that disagree (one
    // charging, one discharging) are charging or not as their net power says.
    static QList<QVariantMap> describe(const QVariantMap& displayDevice, bool onBattery,
                                       const std::optional<QList<QVariantMap>>& batteries = std::nullopt);

    // How many times the daemon has been asked (for tests and benchmarks).
    int fetches() const;

private:
    class Watcher;
    friend class Watcher;

    // The daemon's properties as last known.
    struct Copy {
        QVariantMap displayDevice;
        bool onBattery = false;
        QMap<QString, QVariantMap> batteries; // the machine's battery devices: object path -> properties
        bool batteriesKnown = false;          // the daemon listed its devices
    };
    static QList<QVariantMap> describe(const Copy& copy);

    bool startWatching();
    std::optional<Copy> fetch();
    void deviceChanged(const QString& path, const QVariantMap& changed, const QStringList& invalidated);
    void daemonChanged(const QVariantMap& changed, const QStringList& invalidated);
    void forget();

    QDBusConnection m_bus;
    QString m_service;

    mutable std::mutex m_mutex;
    std::optional<Copy> m_copy;
    quint64 m_generation = 0; // counts signals, so a fetch overtaken by one is not kept
    int m_fetches = 0;
    bool m_watchTried = false;
    bool m_watching = false;

    std::unique_ptr<QThread> m_thread; // delivers the daemon's signals to m_watcher
    Watcher* m_watcher = nullptr;
};

} // namespace tessal::platform
