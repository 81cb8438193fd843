/*
 * Serves an active power profile under two bus names, one from state.current and one from
 * state.legacy, each with its own object. The constructor decides which names appear on the bus,
 * and each object then answers reads of its profile by itself. Change signals are sent separately,
 * when the test asks for them.
 */
#include "FakePowerProfiles.h"

#include "BusSentinel.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

namespace tessal::test {
namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// One object of the daemon: Properties.Get of ActiveProfile on its own interface.
class ProfilesObject final : public QDBusVirtualObject {
public:
    ProfilesObject(QString interface, QVariant profile, bool stall)
        : m_interface(std::move(interface)), m_profile(std::move(profile)), m_stall(stall) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Claimed as handled but never answered, so the caller waits until its own timeout.
        if (m_stall) return true;
        const QVariantList args = message.arguments();
        // Only Get of ActiveProfile on the object's own interface succeeds; GetAll ends in the
        // error below as well.
        if (message.interface() == kProperties && message.member() == QStringLiteral("Get") &&
            args.size() == 2 && args.at(0).toString() == m_interface &&
            args.at(1).toString() == QStringLiteral("ActiveProfile") && m_profile.isValid()) {
            // Get returns a variant, so the value is wrapped; a bare string would give the reply a
            // different signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_profile))));
            return true;
        }
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                 QStringLiteral("no such property")));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    QString m_interface;
    QVariant m_profile;
    bool m_stall;
};

} // namespace

FakePowerProfiles::FakePowerProfiles(const QString& address, const PowerProfilesState& state)
    : m_host(address, QStringLiteral("fake-power-profiles")) {
    m_ok = m_host.isConnected();
    const auto serveName = [&](const QString& name, const QString& path, const QVariant& profile) {
        // A name without a profile stays off the bus. With stall both names are taken even so, and
        // calls to them hang.
        if (!profile.isValid() && !state.stall) return;
        const bool served = m_host.serve(path, new ProfilesObject(name, profile, state.stall));
        // After one failure m_ok stays false and no further name is registered.
        m_ok = m_ok && served && m_host.registerService(name);
    };
    serveName(QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
              QStringLiteral("/org/freedesktop/UPower/PowerProfiles"), state.current);
    serveName(QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
              state.legacy);
}

// Only announces a change; a Get afterwards still returns the profile given at construction. The
// last argument, the list of invalidated properties, is empty.
void FakePowerProfiles::propertiesChanged(const QString& path, const QString& interface,
                                          const QVariantMap& changed) {
    m_host.send(path, kProperties, QStringLiteral("PropertiesChanged"), {interface, changed, QStringList{}});
}

void FakePowerProfiles::sentinel() {
    BusSentinel::send(m_host);
}

} // namespace tessal::test
