#pragma once

#include "base/Clock.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace tessal::test {

// A clock that only moves when told to. advance() fires the timers and delayed jobs that fall
// due, in time order, each at its own due time. setWall() moves the wall clock alone (a clock
// set back or forward), which must never disturb intervals measured on the monotonic clock.
//
// suspend() models the machine asleep: the wall and monotonic (boot) clocks move on together, and
// nothing runs meanwhile. Timers and delayed jobs count awake time, as the real event loop does,
// so their due times move by the sleep: one that was due during it fires once after wake, when
// its remaining time has passed, never once per missed interval. Process CPU times do not move
// while asleep; the fake process table only changes when a test scripts it, so a test that
// suspends simply adds no CPU seconds for the sleep.
class FakeClock final : public Clock {
public:
    FakeClock(double monotonicStart = 1000.0, double wallStart = 1'790'000'000.0)
        : m_mono(monotonicStart), m_wall(wallStart) {}
    ~FakeClock() override;

    double monotonic() const override { return m_mono; }
    double wall() const override { return m_wall; }
    std::unique_ptr<Timer> createTimer() override;
    void singleShot(double delaySec, QObject* context, std::function<void()> fn) override;

    void advance(double seconds);
    void setWall(double wall) { m_wall = wall; }
    void suspend(double seconds);

    struct FakeTimer;
    const std::vector<FakeTimer*>& timers() const { return m_timers; }
    size_t pendingSingleShots() const { return m_shots.size(); }

    // Private to the implementation.
    void unregisterTimer(FakeTimer* t);

private:
    struct Shot {
        double due;
        quint64 seq;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> fn;
    };
    double m_mono;
    double m_wall;
    quint64 m_seq = 0;
    std::vector<FakeTimer*> m_timers;
    std::vector<Shot> m_shots;
};

struct FakeClock::FakeTimer final : Timer {
    explicit FakeTimer(FakeClock* c) : clock(c) {}
    ~FakeTimer() override {
        if (clock) clock->unregisterTimer(this);
    }
    void start(double intervalSec, double toleranceSec) override {
        m_interval = intervalSec;
        m_tolerance = toleranceSec;
        active = true;
        due = clock->monotonic() + intervalSec;
        ++starts;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    double interval() const override { return m_interval; }
    double tolerance() const override { return m_tolerance; }

    FakeClock* clock;
    bool active = false;
    double due = 0;
    int starts = 0;
    double m_interval = 0;
    double m_tolerance = 0;
};

} // namespace tessal::test
