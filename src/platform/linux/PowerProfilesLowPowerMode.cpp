#include "platform/linux/PowerProfilesLowPowerMode.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>

namespace tessal::platform {
namespace {

// The daemon's names, newest first. Each name is also the interface of the object at its path.
struct DaemonName {
    QString service;
    QString path;
};

QList<DaemonName> daemonNames() {
    return {{QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
             QStringLiteral("/org/freedesktop/UPower/PowerProfiles")},
            {QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles")}};
}

QString propertiesInterface() {
    return QStringLiteral("org.freedesktop.DBus.Properties");
}
QString activeProfile() {
    return QStringLiteral("ActiveProfile");
}

} // namespace

PowerProfilesLowPowerMode::PowerProfilesLowPowerMode(QDBusConnection systemBus, QObject* parent)
    : LowPowerMode(parent), m_bus(std::move(systemBus)) {
    if (!m_bus.isConnected()) return;
    const QList<DaemonName> names = daemonNames();
    // Listen before reading, so a switch made in between is not lost.
    for (const DaemonName& name : names)
        m_bus.connect(name.service, name.path, propertiesInterface(), QStringLiteral("PropertiesChanged"),
                      this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));

    // Both names at once: one wait, bounded by the time limit.
    QList<QDBusPendingReply<QDBusVariant>> replies;
    for (const DaemonName& name : names) {
        QDBusMessage get = QDBusMessage::createMethodCall(name.service, name.path, propertiesInterface(),
                                                          QStringLiteral("Get"));
        get << name.service << activeProfile();
        replies.append(m_bus.asyncCall(get, kReadTimeoutMs));
    }
    for (QDBusPendingReply<QDBusVariant>& reply : replies) {
        reply.waitForFinished();
        if (reply.isValid()) {
            m_enabled = isPowerSaver(reply.value().variant());
            break;
        }
    }
}

bool PowerProfilesLowPowerMode::isPowerSaver(const QVariant& activeProfile) {
    return activeProfile.typeId() == QMetaType::QString &&
           activeProfile.toString() == QStringLiteral("power-saver");
}

void PowerProfilesLowPowerMode::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                    const QStringList& invalidated) {
    Q_UNUSED(invalidated)
    bool ours = false;
    for (const DaemonName& name : daemonNames())
        ours = ours || interface == name.service;
    if (!ours) return;
    const auto it = changed.constFind(activeProfile());
    // A value of the wrong type says nothing about the profile: keep what we know.
    if (it == changed.constEnd() || it->typeId() != QMetaType::QString) return;
    set(isPowerSaver(*it));
}

void PowerProfilesLowPowerMode::set(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    Q_EMIT changed();
}

} // namespace tessal::platform
