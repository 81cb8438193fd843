#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace tessal {

// A repeating timer on the main thread. The interval and tolerance are seconds.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(double intervalSec, double toleranceSec) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual double interval() const = 0;
    virtual double tolerance() const = 0;

    std::function<void()> onTimeout;
};

// The one source of time. Intervals, throttles and guards use monotonic(); stored and shown
// times use wall(). Tests swap in a fake that advances by hand, fires its timers and models a
// suspend.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds from an arbitrary origin (boot on the real clock). Counts the time the machine spends
    // asleep, so a night in suspend shows as a night gone, and never goes back: no user or time
    // service can set it.
    virtual double monotonic() const = 0;
    // Seconds since the Unix epoch, as the user's clock says.
    virtual double wall() const = 0;

    // Timers and delayed jobs count awake time only, as the event loop does: one due during a
    // suspend fires once after wake, when its remaining time has passed.
    virtual std::unique_ptr<Timer> createTimer() = 0;
    // Runs fn on the main thread after delaySec, unless context is destroyed first.
    virtual void singleShot(double delaySec, QObject* context, std::function<void()> fn) = 0;
};

// The machine's clock: the boot-time clock and Qt's coarse timers. main() makes the one the
// application runs on and hands it down.
class SystemClock final : public Clock {
public:
    double monotonic() const override;
    double wall() const override;
    std::unique_ptr<Timer> createTimer() override;
    void singleShot(double delaySec, QObject* context, std::function<void()> fn) override;
};

} // namespace tessal
