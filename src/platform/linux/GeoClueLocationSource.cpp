/*
 * Fetches one position at a time through Qt Positioning's geoclue2 plugin and keeps the permission
 * status that goes with it. requestAuthorization() makes sure a plugin source exists and marks the
 * status authorized; after that requestFix() can start an update, which ends in the signal fixed
 * or failed. An access error throws the source away and asks the system bus whether the refusal
 * means denied or unavailable. The status, its reason text and the source pointer are the shared
 * state, so a new path has to keep them consistent.
 */
#include "platform/linux/GeoClueLocationSource.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGeoPositionInfoSource>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace tessal::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kNoPlugin =
    QStringLiteral("No location service is available: Qt Positioning's GeoClue plugin is not installed.");
const QString kNoBus = QStringLiteral("The location service cannot be reached: there is no system bus.");
const QString kNotRunning = QStringLiteral("The location service (GeoClue) is not running on this computer.");
const QString kRefused = QStringLiteral("The location service refused access to the location.");
const QString kNotAsked = QStringLiteral("Access to the location has not been asked for yet.");

} // namespace

// The timeout is raised to at least 1000 ms, so 200 becomes 1000 while 30000 stays. Nobody can be
// connected to statusChanged yet while the constructor runs, so an early unavailable has to be
// read through status().
GeoClueLocationSource::GeoClueLocationSource(const QString& desktopId, int fixTimeoutMs, QObject* parent)
    : LocationSource(parent), m_desktopId(desktopId), m_fixTimeoutMs(std::max(fixTimeoutMs, 1000)) {
    if (!makeSource()) setStatus(LocationStatus::unavailable, kNoPlugin);
}

GeoClueLocationSource::~GeoClueLocationSource() = default;

QString GeoClueLocationSource::unavailableReason() const {
    return m_status == LocationStatus::unavailable ? m_reason : QString();
}

// On success m_source is a child of this object with both signals connected; on failure it is
// null. The status is left to the caller.
bool GeoClueLocationSource::makeSource() {
    const QVariantMap parameters{{QStringLiteral("desktopId"), m_desktopId}};
    m_source = QGeoPositionInfoSource::createSource(QStringLiteral("geoclue2"), parameters, this);
    if (!m_source) return false;
    m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo& info) {
        const QGeoCoordinate c = info.coordinate();
        // An invalid coordinate would pass on numbers that mean no place, so it counts as a failed
        // fix.
        if (!c.isValid()) {
            Q_EMIT failed(QStringLiteral("The location service gave no usable position."));
            return;
        }
        Q_EMIT fixed(c.latitude(), c.longitude());
    });
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error error) {
                switch (error) {
                // Only this error changes the status; the other failures concern a single fix and
                // leave the source in use.
                case QGeoPositionInfoSource::AccessError:
                    onAccessError();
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
    return true;
}

// The plugin's source is done with: its request timer would still run out and report a timeout
// over the refusal, and it would not ask GeoClue again while that timer runs. The next ask makes
// a fresh one. Whether GeoClue refused or is not there at all, only the bus can tell.
void GeoClueLocationSource::onAccessError() {
    // This runs inside a signal of the source, so the source is cut off at once but deleted only
    // from the event loop; a direct delete would destroy the sender while it is still emitting.
    m_source->disconnect(this);
    m_source->deleteLater();
    m_source = nullptr;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()) return setStatus(LocationStatus::unavailable, kNoBus);
    const QDBusPendingReply<bool> call = bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), kService);
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<bool> reply = *w;
        // An error reply counts as not running too; only a clear yes from the bus turns the
        // refusal into denied.
        if (reply.isError() || !reply.value())
            setStatus(LocationStatus::unavailable, kNotRunning);
        else
            setStatus(LocationStatus::denied);
    });
}

void GeoClueLocationSource::requestAuthorization() {
    // Answered later, as the caller expects of a permission prompt, and always answered.
    QTimer::singleShot(0, this, [this] {
        // When already authorized nothing is rebuilt and the signal is simply repeated. The fields
        // are set directly because setStatus() stays silent on an unchanged status, which would
        // leave a second failed attempt unanswered.
        if (m_status != LocationStatus::authorized) {
            const bool reachable = m_source || makeSource();
            m_status = reachable ? LocationStatus::authorized : LocationStatus::unavailable;
            m_reason = reachable ? QString() : kNoPlugin;
        }
        Q_EMIT statusChanged(m_status);
    });
}

void GeoClueLocationSource::requestFix() {
    if (!m_source || m_status != LocationStatus::authorized) {
        const QString text = m_status == LocationStatus::unavailable ? m_reason
                             : m_status == LocationStatus::denied    ? kRefused
                                                                     : kNotAsked;
        // The text is chosen now and delivered from the event loop, so failed never fires inside
        // the caller's own call.
        QTimer::singleShot(0, this, [this, text] { Q_EMIT failed(text); });
        return;
    }
    m_source->requestUpdate(m_fixTimeoutMs);
}

void GeoClueLocationSource::setStatus(LocationStatus status, const QString& reason) {
    // The reason is stored before the comparison, so going from one unavailable cause to another
    // updates the text without a signal.
    m_reason = reason;
    if (status == m_status) return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

} // namespace tessal::platform
