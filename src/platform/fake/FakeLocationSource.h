#pragma once

#include "platform/LocationSource.h"

#include <optional>
#include <utility>

namespace tessal::platform {

// A location source driven by hand. Requests are counted and answered only when a test calls
// answer…/deliver…/fail…, unless an automatic answer is set: then requestAuthorization() moves to
// that status and requestFix() delivers that point, each on the next turn of the event loop (a
// fake-hardware run uses this).
class FakeLocationSource final : public LocationSource {
    Q_OBJECT
public:
    explicit FakeLocationSource(LocationStatus status = LocationStatus::unavailable,
                                QObject* parent = nullptr)
        : LocationSource(parent), m_status(status) {}

    static inline const QString kDefaultReason =
        QStringLiteral("No location service is running on this computer.");

    LocationStatus status() const override { return m_status; }
    QString unavailableReason() const override {
        return m_status == LocationStatus::unavailable ? m_reason : QString();
    }
    void setUnavailableReason(const QString& reason) { m_reason = reason; }
    void requestAuthorization() override;
    void requestFix() override;

    void setAutomaticAuthorization(std::optional<LocationStatus> status) { m_autoStatus = status; }
    void setAutomaticFix(std::optional<std::pair<double, double>> point) { m_autoFix = point; }

    // Moves to status and emits statusChanged() at once (also when it stays the same, as the
    // system's first delivery does).
    void answerAuthorization(LocationStatus status);
    void deliverFix(double latitude, double longitude) { Q_EMIT fixed(latitude, longitude); }
    void failFix(const QString& text) { Q_EMIT failed(text); }

    int authorizationRequests() const { return m_authorizationRequests; }
    int fixRequests() const { return m_fixRequests; }

private:
    LocationStatus m_status;
    QString m_reason = kDefaultReason;
    std::optional<LocationStatus> m_autoStatus;
    std::optional<std::pair<double, double>> m_autoFix;
    int m_authorizationRequests = 0;
    int m_fixRequests = 0;
};

} // namespace tessal::platform
