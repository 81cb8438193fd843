#pragma once

#include "ServiceHost.h"

#include <QVariant>
#include <QVariantMap>

namespace tessal::test {

// What the fake power-profiles daemon answers, per name.
struct PowerProfilesState {
    QVariant current;   // ActiveProfile under org.freedesktop.UPower.PowerProfiles
    QVariant legacy;    // ActiveProfile under the older net.hadess.PowerProfiles
    bool stall = false; // take the reads and never answer
};

// power-profiles-daemon on the bus at an address, served from a thread of its own so a blocking
// read from the test thread is answered. Each name answers Properties.Get of its own
// ActiveProfile; a name whose profile is invalid is not registered at all (unless it stalls).
class FakePowerProfiles {
public:
    FakePowerProfiles(const QString& address, const PowerProfilesState& state);

    bool ok() const { return m_ok; }

    // org.freedesktop.DBus.Properties.PropertiesChanged(interface, changed, []) from path.
    void propertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed);
    // A BusSentinel signal after everything sent so far.
    void sentinel();

private:
    ServiceHost m_host;
    bool m_ok = false;
};

} // namespace tessal::test
