#pragma once

#include "platform/PowerSources.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace tessal::platform {

class UPowerSources;

// Whether the UPower daemon runs, or can be started by the bus, asked without waiting: the
// question goes out at construction and the answer is picked up by whoever looks next, on any
// thread, with no event loop needed. A bus that does not answer within kTimeoutMs counts as no.
class UPowerProbe {
public:
    static constexpr int kTimeoutMs = 400;

    enum class Answer { Pending, Available, Unavailable };

    UPowerProbe(QDBusConnection bus, QString service);

    // Never blocks.
    Answer answer();
    // Blocks until the answer is in (at most twice kTimeoutMs): for callers that may wait.
    Answer waitForAnswer();

private:
    Answer advanceLocked(bool wait);

    QDBusConnection m_bus;
    QString m_service;
    std::mutex m_mutex;
    Answer m_answer = Answer::Pending;
    std::optional<QDBusPendingCall> m_ownerCall;       // NameHasOwner
    std::optional<QDBusPendingCall> m_activatableCall; // ListActivatableNames, when not running
};

// The power-source list from the UPower daemon once the probe says it is there, and from the
// fallback (sysfs) until then and whenever it is not: start-up never waits on the bus.
class ProbedPowerSources final : public PowerSources {
public:
    ProbedPowerSources(QDBusConnection bus, std::shared_ptr<PowerSources> fallback, QString service);
    ~ProbedPowerSources() override;

    std::optional<QList<QVariantMap>> copyPowerSources() override;

    // The UPower backend once the probe has chosen it; null while the probe is out or when the
    // daemon is not there.
    UPowerSources* upower();
    // The probe has answered, either way.
    bool decided();

private:
    QDBusConnection m_bus;
    QString m_service;
    std::shared_ptr<PowerSources> m_fallback;
    UPowerProbe m_probe;
    std::mutex m_mutex;
    bool m_decided = false;
    std::unique_ptr<UPowerSources> m_upower;
};

} // namespace tessal::platform
