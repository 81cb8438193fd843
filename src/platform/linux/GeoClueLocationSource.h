#pragma once

#include "platform/LocationSource.h"

#include <QString>

class QGeoPositionInfoSource;

namespace tessal::platform {

// The location through Qt Positioning's GeoClue2 plugin. The desktop has no permission prompt that
// Qt can reach, so asking for authorization grants it; GeoClue's own agent may still refuse, which
// arrives as an access error and turns the status to denied. Without the plugin or the service's
// client library the status is unavailable and nothing is ever asked.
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
    void requestAuthorization() override;
    void requestFix() override;

private:
    void setStatus(LocationStatus status);

    int m_fixTimeoutMs;
    QGeoPositionInfoSource* m_source = nullptr;
    LocationStatus m_status = LocationStatus::unavailable;
};

} // namespace tessal::platform
