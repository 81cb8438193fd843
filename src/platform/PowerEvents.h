#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tessal::platform {

// Sleep and wake of the screens and of the whole system, delivered as signals on the thread the
// object lives on (the main thread).
//
// systemWillSleep() is delivered while the system waits for us, and the system is let go to sleep
// as soon as the signal's handlers have returned. A handler that writes its record synchronously
// needs nothing more. A handler that finishes later (it enqueues the write on a worker queue, say)
// takes a hold with holdSleep() while it handles the signal and releases the hold once the record
// is written; the system then goes to sleep when the handlers have returned and every hold taken
// for that sleep has been released. Only handlers that run inside the emission (direct
// connections) can take a hold. However long a hold is kept, the system waits no longer than its
// own limit (with logind, InhibitDelayMaxSec: 5 s by default).
class PowerEvents : public QObject {
    Q_OBJECT
public:
    // Releasing a hold: call it (the first call counts, later ones do nothing), or drop it (the
    // hold is released when its last copy is destroyed). Either may happen on any thread.
    using SleepHold = std::function<void()>;

    using QObject::QObject;

    // A hold on the sleep being announced by systemWillSleep(). Outside that signal there is
    // nothing to hold, and the hold returned does nothing.
    virtual SleepHold holdSleep() = 0;

    // A hold that runs release exactly once: at its first call, or else when its last copy is
    // destroyed. release must be safe to run on any thread.
    static SleepHold makeSleepHold(std::function<void()> release);

Q_SIGNALS:
    void screensDidSleep();
    void screensDidWake();
    void systemWillSleep();
    void systemDidWake();
};

namespace detail {

class SleepHoldOnce {
public:
    explicit SleepHoldOnce(std::function<void()> release) : m_release(std::move(release)) {}
    ~SleepHoldOnce() { run(); }
    SleepHoldOnce(const SleepHoldOnce&) = delete;
    SleepHoldOnce& operator=(const SleepHoldOnce&) = delete;

    void run() {
        std::function<void()> release;
        {
            std::lock_guard lock(m_mutex);
            release = std::exchange(m_release, nullptr);
        }
        if (release) release();
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_release;
};

} // namespace detail

inline PowerEvents::SleepHold PowerEvents::makeSleepHold(std::function<void()> release) {
    auto once = std::make_shared<detail::SleepHoldOnce>(std::move(release));
    return [once] { once->run(); };
}

} // namespace tessal::platform
