#include "base/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tessal {
namespace {

class QtTimer final : public Timer {
public:
    QtTimer() {
        m_timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (onTimeout) onTimeout();
        });
    }
    void start(double intervalSec, double toleranceSec) override {
        m_interval = intervalSec;
        m_tolerance = toleranceSec;
        // Qt's coarse timers already allow a few percent of slack; the tolerance is kept for callers.
        m_timer.start(static_cast<int>(std::lround(std::clamp(intervalSec, 0.0, 86400.0) * 1000.0)));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    double interval() const override { return m_interval; }
    double tolerance() const override { return m_tolerance; }

private:
    QTimer m_timer;
    double m_interval = 0;
    double m_tolerance = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    double monotonic() const override { return static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9; }
    double wall() const override { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }
    void singleShot(double delaySec, QObject* context, std::function<void()> fn) override {
        const int ms = static_cast<int>(std::lround(std::clamp(delaySec, 0.0, 86400.0) * 1000.0));
        QTimer::singleShot(ms, Qt::CoarseTimer, context, std::move(fn));
    }

private:
    QElapsedTimer m_elapsed;
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace tessal
