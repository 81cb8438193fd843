#pragma once

#include "platform/LocationSource.h"

#include <QString>

class QGeoPositionInfoSource;

namespace tessal::platform {

// The location through Qt Positioning's GeoClue2 plugin. The desktop has no permission prompt that
// Qt can reach, so asking for authorization grants it and the next fix tells. The plugin reports
// every failure to reach GeoClue as an access error; it counts as denied only while GeoClue is on
// the system bus (so it answered, and refused), else the status is unavailable with the reason.
// Without the plugin or the service's client library the status is unavailable too. Asking again
// after either tries GeoClue again with a fresh plugin source.
class GeoClueLocationSource final : public LocationSource {
    Q_OBJECT
public:
    static constexpr int kFixTimeoutMs = 30'000;

    // desktopId: the application's desktop entry name without ".desktop", which GeoClue's agent
    // shows and keys its per-application permission on. A fix not found within fixTimeoutMs (at
    // least a second) fails.
    explicit GeoClueLocationSource(const QString& desktopId, int fixTimeoutMs = kFixTimeoutMs,
                                   QObject* parent = nullptr);
    ~GeoClueLocationSource() override;

    LocationStatus status() const override { return m_status; }
    QString unavailableReason() const override;
    void requestAuthorization() override;
    void requestFix() override;

private:
    bool makeSource();
    void onAccessError();
    void setStatus(LocationStatus status, const QString& reason = {});

    QString m_desktopId;
    int m_fixTimeoutMs;
    QGeoPositionInfoSource* m_source = nullptr;
    LocationStatus m_status = LocationStatus::notDetermined;
    QString m_reason; // while unavailable
};

} // namespace tessal::platform
