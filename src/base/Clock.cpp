#include "base/Clock.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <ctime>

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

// Seconds since boot including suspend. CLOCK_MONOTONIC (and QElapsedTimer on it) stops while the
// machine sleeps, which would make levels and counters from before a night asleep look seconds old.
double bootTimeSeconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

double SystemClock::monotonic() const {
    return bootTimeSeconds();
}

double SystemClock::wall() const {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

std::unique_ptr<Timer> SystemClock::createTimer() {
    return std::make_unique<QtTimer>();
}

void SystemClock::singleShot(double delaySec, QObject* context, std::function<void()> fn) {
    const int ms = static_cast<int>(std::lround(std::clamp(delaySec, 0.0, 86400.0) * 1000.0));
    QTimer::singleShot(ms, Qt::CoarseTimer, context, std::move(fn));
}

} // namespace tessal
