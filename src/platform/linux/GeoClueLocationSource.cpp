/*
 * Turns the signals of Qt Positioning's "geoclue2" source into the fixed, failed and statusChanged
 * signals of LocationSource. The constructor creates and wires the source; requestFix then starts
 * a single update whose outcome arrives later through those connections. The status leaves
 * unavailable only when a source was created, and an access error turns it to denied, which makes
 * later fix requests fail without asking the source.
 */
#include "platform/linux/GeoClueLocationSource.h"

#include <QGeoPositionInfoSource>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace tessal::platform {

// Timeouts under a second are raised: 200 becomes 1000, while 30000 stays.
GeoClueLocationSource::GeoClueLocationSource(const QString& desktopId, int fixTimeoutMs, QObject* parent)
    : LocationSource(parent), m_fixTimeoutMs(std::max(fixTimeoutMs, 1000)) {
    const QVariantMap parameters{{QStringLiteral("desktopId"), desktopId}};
    m_source = QGeoPositionInfoSource::createSource(QStringLiteral("geoclue2"), parameters, this);
    // With no source the status stays unavailable, nothing is connected, and requestFix relies on
    // the null pointer.
    if (!m_source) return;
    m_status = LocationStatus::notDetermined;
    m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo& info) {
        const QGeoCoordinate c = info.coordinate();
        if (!c.isValid()) {
            Q_EMIT failed(QStringLiteral("The location service gave no usable position."));
            return;
        }
        Q_EMIT fixed(c.latitude(), c.longitude());
    });
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error error) {
                switch (error) {
                case QGeoPositionInfoSource::AccessError:
                    // A refusal is told through the status, not through failed().
                    setStatus(LocationStatus::denied);
                    return;
                case QGeoPositionInfoSource::UpdateTimeoutError:
                    Q_EMIT failed(QStringLiteral("The location service did not find a position in time."));
                    return;
                case QGeoPositionInfoSource::ClosedError:
                    Q_EMIT failed(QStringLiteral("The location service stopped answering."));
                    return;
                case QGeoPositionInfoSource::NoError:
                    return;
                case QGeoPositionInfoSource::UnknownSourceError:
                    break;
                }
                Q_EMIT failed(QStringLiteral("The location service failed."));
            });
}

GeoClueLocationSource::~GeoClueLocationSource() = default;

void GeoClueLocationSource::requestAuthorization() {
    // Asking again after a refusal must not turn denied back into authorized.
    if (m_status != LocationStatus::notDetermined) return;
    // Answered later, as the caller expects of a permission prompt.
    QTimer::singleShot(0, this, [this] { setStatus(LocationStatus::authorized); });
}

void GeoClueLocationSource::requestFix() {
    if (!m_source || m_status == LocationStatus::denied) {
        // Queued, so failed() is not emitted inside the caller's own requestFix call.
        QTimer::singleShot(0, this, [this] { Q_EMIT failed(QStringLiteral("Location is not available.")); });
        return;
    }
    m_source->requestUpdate(m_fixTimeoutMs);
}

void GeoClueLocationSource::setStatus(LocationStatus status) {
    // Stored before the signal goes out, so a slot that reads status() sees the new value; repeats
    // are silent.
    if (status == m_status) return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

} // namespace tessal::platform
