#pragma once

#include "ServiceHost.h"

#include <QMutex>
#include <QString>

#include <memory>

namespace tessal::test {

// What the fake GeoClue2 service does.
struct GeoClueState {
    bool refuseClient = false; // Manager.GetClient answers AccessDenied
    bool refuseStart = false;  // Client.Start answers AccessDenied
    bool hasLocation = true;   // after Start the client's Location names a location object; else "/"
    double latitude = 0;
    double longitude = 0;
    double accuracy = 1000;
};

// The GeoClue2 service on the bus at an address, served from a thread of its own: a manager that
// hands out one client, the client's properties, Start and Stop, and one location object.
class FakeGeoClue {
public:
    FakeGeoClue(const QString& address, const GeoClueState& state);

    bool ok() const { return m_ok; }
    // From the next call on, the service does this instead.
    void setState(const GeoClueState& state);
    // What the client was told before Start (empty until then).
    QString desktopId() const;
    int starts() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    ServiceHost m_host;
    bool m_ok = false;
};

} // namespace tessal::test
