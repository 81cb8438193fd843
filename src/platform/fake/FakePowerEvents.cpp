/*
 * Counts sleep holds and signals power changes on demand.
 */
#include "platform/fake/FakePowerEvents.h"

namespace tessal::platform {

void FakePowerEvents::emitSystemWillSleep() {
    m_announcing = true;
    Q_EMIT systemWillSleep();
    m_announcing = false;
}

PowerEvents::SleepHold FakePowerEvents::holdSleep() {
    if (!m_announcing) return [] {};
    ++m_counts->taken;
    ++m_counts->outstanding;
    // The hold shares ownership of the counters, so it can be released after this object is gone.
    return makeSleepHold([counts = m_counts] { --counts->outstanding; });
}

void FakeLowPowerMode::set(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    Q_EMIT changed();
}

} // namespace tessal::platform
