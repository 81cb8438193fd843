#pragma once

#include "platform/LowPowerMode.h"

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QDBusPendingCallWatcher;

namespace tessal::platform {

// Low Power Mode as power-profiles-daemon sees it: on exactly while its ActiveProfile is
// "power-saver". The daemon is asked under both of its names, the current
// org.freedesktop.UPower.PowerProfiles and the older net.hadess.PowerProfiles (the current name
// wins when both answer). The profile is asked for at construction without waiting (off until the
// answer, at most kReadTimeoutMs later, says otherwise) and then kept current from the daemon's
// PropertiesChanged signals. No daemon, a daemon that does not answer in time or one that answers
// nonsense: off, without errors.
class PowerProfilesLowPowerMode final : public LowPowerMode {
    Q_OBJECT
public:
    static constexpr int kReadTimeoutMs = 400;

    explicit PowerProfilesLowPowerMode(QDBusConnection systemBus, QObject* parent = nullptr);

    bool isEnabled() const override { return m_enabled; }

    // An ActiveProfile value that means Low Power Mode.
    static bool isPowerSaver(const QVariant& activeProfile);

    // The start-up read is over: answered, refused or timed out.
    bool startReadDone() const { return m_readDone; }

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onReadFinished();

private:
    void set(bool enabled);
    void finishRead();

    QDBusConnection m_bus;
    bool m_enabled = false;
    bool m_readDone = false;
    QList<QDBusPendingCallWatcher*> m_reads; // the start-up reads, current name first
};

} // namespace tessal::platform
