#include "shell/ActivationPairing.h"

#include "base/Clock.h"
#include <QGuiApplication>
#include <QStyleHints>

namespace tessal {

int ActivationPairing::intervalMs() const {
    return m_intervalMs > 0 ? m_intervalMs : QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

bool ActivationPairing::within(const std::optional<double>& at, double now) const {
    return at && now - *at >= 0 && now - *at < intervalMs() / 1000.0;
}

ActivationPairing::Result ActivationPairing::trigger() {
    const double now = m_clock.monotonic();
    if (within(m_lastTriggerAt, now)) {
        m_lastTriggerAt.reset();
        m_lastDoubleAt = now;
        return Result::doubleClick;
    }
    m_lastTriggerAt = now;
    return Result::click;
}

ActivationPairing::Result ActivationPairing::doubleClick() {
    const double now = m_clock.monotonic();
    // A host that reports the double click itself may have reported its second press first.
    if (within(m_lastDoubleAt, now)) {
        m_lastDoubleAt.reset();
        return Result::none;
    }
    m_lastTriggerAt.reset();
    m_lastDoubleAt = now;
    return Result::doubleClick;
}

} // namespace tessal
