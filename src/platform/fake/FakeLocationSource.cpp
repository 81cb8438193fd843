/*
 * Counts each request, then answers it from the event loop if an automatic answer is set.
 */
#include "platform/fake/FakeLocationSource.h"

#include <QTimer>

namespace tessal::platform {

void FakeLocationSource::requestAuthorization() {
    ++m_authorizationRequests;
    // The answer is copied now, so changing the setting later does not alter a pending one.
    if (const auto status = m_autoStatus)
        QTimer::singleShot(0, this, [this, s = *status] { answerAuthorization(s); });
}

void FakeLocationSource::requestFix() {
    ++m_fixRequests;
    if (const auto point = m_autoFix)
        QTimer::singleShot(0, this, [this, p = *point] { deliverFix(p.first, p.second); });
}

void FakeLocationSource::answerAuthorization(LocationStatus status) {
    m_status = status;
    Q_EMIT statusChanged(status);
}

} // namespace tessal::platform
