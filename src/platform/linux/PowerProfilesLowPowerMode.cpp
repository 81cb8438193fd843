#include "platform/linux/PowerProfilesLowPowerMode.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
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
    if (!m_bus.isConnected()) {
        m_readDone = true;
        return;
    }
    const QList<DaemonName> names = daemonNames();
    // Listen before reading, so a switch made in between is not lost.
    for (const DaemonName& name : names)
        m_bus.connect(name.service, name.path, propertiesInterface(), QStringLiteral("PropertiesChanged"),
                      this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));

    // Both names at once, answered whenever the daemon gets to it: off until then.
    for (const DaemonName& name : names) {
        QDBusMessage get = QDBusMessage::createMethodCall(name.service, name.path, propertiesInterface(),
                                                          QStringLiteral("Get"));
        get << name.service << activeProfile();
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kReadTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                &PowerProfilesLowPowerMode::onReadFinished);
        m_reads.append(watcher);
    }
}

void PowerProfilesLowPowerMode::onReadFinished() {
    if (m_readDone) return;
    // The current name wins: an answer under the older one counts once the current one has failed.
    for (QDBusPendingCallWatcher* read : std::as_const(m_reads)) {
        if (!read->isFinished()) return;
        const QDBusPendingReply<QDBusVariant> reply = *read;
        if (reply.isValid()) {
            finishRead();
            set(isPowerSaver(reply.value().variant()));
            return;
        }
    }
    finishRead();
}

void PowerProfilesLowPowerMode::finishRead() {
    m_readDone = true;
    for (QDBusPendingCallWatcher* read : std::as_const(m_reads))
        read->deleteLater();
    m_reads.clear();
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
    // The daemon's latest word: a start-up read still out can only be older.
    if (!m_readDone) finishRead();
    set(isPowerSaver(*it));
}

void PowerProfilesLowPowerMode::set(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    Q_EMIT changed();
}

} // namespace tessal::platform
