#pragma once

#include "platform/LowPowerMode.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace tessal::platform {

// Low Power Mode as power-profiles-daemon sees it: on exactly while its ActiveProfile is
// "power-saver". The daemon is asked under both of its names, the current
// org.freedesktop.UPower.PowerProfiles and the older net.hadess.PowerProfiles (the current name
// wins when both answer). The profile is read once at construction, a blocking read of at most
// kReadTimeoutMs, and then kept current from the daemon's PropertiesChanged signals. No daemon, a
// daemon that does not answer in time or one that answers nonsense: off, without errors.
class PowerProfilesLowPowerMode final : public LowPowerMode {
    Q_OBJECT
public:
    static constexpr int kReadTimeoutMs = 400;

    explicit PowerProfilesLowPowerMode(QDBusConnection systemBus, QObject* parent = nullptr);

    bool isEnabled() const override { return m_enabled; }

    // An ActiveProfile value that means Low Power Mode.
    static bool isPowerSaver(const QVariant& activeProfile);

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    void set(bool enabled);

    QDBusConnection m_bus;
    bool m_enabled = false;
};

} // namespace tessal::platform
