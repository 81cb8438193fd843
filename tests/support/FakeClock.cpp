/*
 * Drives timers and delayed jobs from a simulated time. Each round of advance() picks the earliest
 * due event, moves both clocks to it and runs it, then searches again, so callbacks may add or
 * stop events. The clock holds plain pointers to timers that their callers own, which is why
 * timers unregister themselves.
 */
#include "FakeClock.h"

#include <algorithm>
#include <limits>

namespace tessal::test {

FakeClock::~FakeClock() {
    // A timer may outlive the clock; with a null clock its destructor skips unregistering.
    for (auto* t : m_timers)
        t->clock = nullptr;
}

std::unique_ptr<Timer> FakeClock::createTimer() {
    auto t = std::make_unique<FakeTimer>(this);
    m_timers.push_back(t.get());
    return t;
}

void FakeClock::unregisterTimer(FakeTimer* t) {
    std::erase(m_timers, t);
}

void FakeClock::singleShot(double delaySec, QObject* context, std::function<void()> fn) {
    m_shots.push_back(
        Shot{m_mono + std::max(0.0, delaySec), m_seq++, context, context != nullptr, std::move(fn)});
}

// From 1000, advance(10) with a timer of 4 s started there fires it at 1004 and 1008 and ends at
// 1010.
void FakeClock::advance(double seconds) {
    const double end = m_mono + seconds;
    for (;;) {
        // The earliest due event no later than `end`.
        double best = std::numeric_limits<double>::infinity();
        FakeTimer* timer = nullptr;
        int shot = -1;
        for (auto* t : m_timers) {
            if (t->active && t->due <= end && t->due < best) {
                best = t->due;
                timer = t;
            }
        }
        for (int i = 0; i < static_cast<int>(m_shots.size()); ++i) {
            const auto& s = m_shots[static_cast<size_t>(i)];
            // On a tie a timer goes before a job, and jobs run in the order they were added.
            if (s.due <= end && (s.due < best || (s.due == best && timer == nullptr))) {
                if (shot < 0 || s.due < m_shots[static_cast<size_t>(shot)].due) {
                    best = s.due;
                    shot = i;
                    timer = nullptr;
                }
            }
        }
        if (!timer && shot < 0) break;
        const double step = best - m_mono;
        m_mono = best;
        m_wall += step;
        if (shot >= 0) {
            // Taken out before it runs, since fn may add jobs and move the vector's storage.
            Shot s = std::move(m_shots[static_cast<size_t>(shot)]);
            m_shots.erase(m_shots.begin() + shot);
            if (!s.hadContext || s.context) s.fn();
        } else {
            // Moved on before the callback, which may restart the timer. A zero interval goes 1e9
            // s ahead, or this loop would keep firing it at the same instant.
            timer->due += timer->m_interval > 0 ? timer->m_interval : 1e9;
            if (timer->onTimeout) timer->onTimeout();
        }
    }
    m_wall += end - m_mono;
    m_mono = end;
}

void FakeClock::suspend(double seconds) {
    seconds = std::max(0.0, seconds);
    m_mono += seconds;
    m_wall += seconds;
    for (auto* t : m_timers)
        t->due += seconds;
    for (auto& s : m_shots)
        s.due += seconds;
}

} // namespace tessal::test
