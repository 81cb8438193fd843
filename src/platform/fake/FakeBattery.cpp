/*
 * Hands out copies of a preset battery result under a lock, so a test thread can replace it while
 * a reader calls.
 */
#include "platform/fake/FakeBattery.h"

namespace tessal::platform {

std::optional<QList<QVariantMap>> FakePowerSources::copyPowerSources() {
    // Counted outside the lock: the counter is atomic, and a nullopt result counts too.
    ++m_calls;
    std::lock_guard lock(m_mutex);
    return m_result;
}

void FakePowerSources::setResult(std::optional<QList<QVariantMap>> result) {
    std::lock_guard lock(m_mutex);
    m_result = std::move(result);
}

std::optional<QVariantMap> FakeBatteryRegistry::smartBattery() {
    ++m_calls;
    std::lock_guard lock(m_mutex);
    return m_result;
}

void FakeBatteryRegistry::setResult(std::optional<QVariantMap> result) {
    std::lock_guard lock(m_mutex);
    m_result = std::move(result);
}

} // namespace tessal::platform
