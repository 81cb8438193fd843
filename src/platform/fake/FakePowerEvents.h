#pragma once

#include "platform/LowPowerMode.h"
#include "platform/PowerEvents.h"

#include <atomic>
#include <memory>

namespace tessal::platform {

// Sleep and wake on demand. Each emit method emits its signal at once, every time (no
// de-duplication, so repeated deliveries can be tested). Holds taken while systemWillSleep() is
// being emitted are counted, and outstandingHolds() tells whether a listener has let go of all of
// them; holdSleep() outside that signal returns a hold that does nothing, as the real one does.
class FakePowerEvents final : public PowerEvents {
    Q_OBJECT
public:
    using PowerEvents::PowerEvents;

    void emitScreensDidSleep() { Q_EMIT screensDidSleep(); }
    void emitScreensDidWake() { Q_EMIT screensDidWake(); }
    void emitSystemWillSleep();
    void emitSystemDidWake() { Q_EMIT systemDidWake(); }

    SleepHold holdSleep() override;

    // Holds taken so far, and those of them not yet released (may be read from any thread).
    int holdsTaken() const { return m_counts->taken.load(); }
    int outstandingHolds() const { return m_counts->outstanding.load(); }

private:
    struct Counts {
        std::atomic<int> taken{0};
        std::atomic<int> outstanding{0};
    };
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
    bool m_announcing = false;
};

// A Low Power Mode switched by hand.
class FakeLowPowerMode final : public LowPowerMode {
    Q_OBJECT
public:
    explicit FakeLowPowerMode(bool enabled = false, QObject* parent = nullptr)
        : LowPowerMode(parent), m_enabled(enabled) {}

    bool isEnabled() const override { return m_enabled; }
    // Emits changed() when the value really changes.
    void set(bool enabled);

private:
    bool m_enabled;
};

} // namespace tessal::platform
