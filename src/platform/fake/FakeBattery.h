#pragma once

#include "platform/BatteryRegistry.h"
#include "platform/PowerSources.h"

#include <QList>
#include <QVariantMap>

#include <atomic>
#include <mutex>
#include <optional>

namespace tessal::platform {

// Power sources that return whatever was last set (nullopt until then) and count the calls.
// Safe to set from one thread while a reader calls from another.
class FakePowerSources final : public PowerSources {
public:
    FakePowerSources() = default;
    explicit FakePowerSources(std::optional<QList<QVariantMap>> result) : m_result(std::move(result)) {}

    std::optional<QList<QVariantMap>> copyPowerSources() override;

    void setResult(std::optional<QList<QVariantMap>> result);
    int callCount() const { return m_calls.load(); }
    void resetCallCount() { m_calls = 0; }

private:
    mutable std::mutex m_mutex;
    std::optional<QList<QVariantMap>> m_result;
    std::atomic<int> m_calls{0};
};

// A smart-battery registry entry that returns whatever was last set (nullopt: no battery entry)
// and counts the calls.
class FakeBatteryRegistry final : public BatteryRegistry {
public:
    FakeBatteryRegistry() = default;
    explicit FakeBatteryRegistry(std::optional<QVariantMap> result) : m_result(std::move(result)) {}

    std::optional<QVariantMap> smartBattery() override;

    void setResult(std::optional<QVariantMap> result);
    int callCount() const { return m_calls.load(); }
    void resetCallCount() { m_calls = 0; }

private:
    mutable std::mutex m_mutex;
    std::optional<QVariantMap> m_result;
    std::atomic<int> m_calls{0};
};

} // namespace tessal::platform
