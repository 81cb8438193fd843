#pragma once

#include <optional>

namespace tessal {

class Clock;

// Many hosts report each press on the item as a plain activation: two of them within the
// double-click interval are a double click (the first one is still a click, at once). A host that
// reports the double click itself after both presses counts once.
class ActivationPairing {
public:
    enum class Result { click, doubleClick, none };

    explicit ActivationPairing(Clock& clock) : m_clock(clock) {}

    // 0 (the default) follows the desktop's double-click interval.
    void setIntervalMs(int ms) { m_intervalMs = ms; }
    int intervalMs() const;

    Result trigger();
    Result doubleClick();
    // Another button in between: the next press starts afresh.
    void reset() { m_lastTriggerAt.reset(); }

private:
    bool within(const std::optional<double>& at, double now) const;

    Clock& m_clock;
    int m_intervalMs = 0;
    // Monotonic times of the last plain activation (a possible first half of a double click) and
    // of the last double click.
    std::optional<double> m_lastTriggerAt;
    std::optional<double> m_lastDoubleAt;
};

} // namespace tessal
