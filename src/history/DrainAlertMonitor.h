#pragma once

#include <QString>

#include <deque>
#include <functional>

namespace tessal {

class Clock;
class Settings;

namespace platform {
class Notifier;
}

// Posts a notification when the battery falls fast on battery power: by at least dropPercent()
// points within about windowMinutes(), at most once per 30 minutes. The power store hands it the
// published level after every poll. Main thread only.
//
// The level trail lives in memory and is timed on the clock's monotonic time, which counts time
// asleep: levels from before a night in suspend are hours old after wake. The time of the last
// alert is stored (wall clock) so the cooldown spans restarts.
class DrainAlertMonitor final {
public:
    static constexpr double kCooldownSec = 1800;
    // The trail keeps the window plus this much, so a level from before an unplug can serve.
    static constexpr int kTrailSlackMinutes = 5;
    // The reference level is the newest one at least this share (in percent) of the window old.
    static constexpr int kReferenceAgePercent = 85;
    static constexpr int kMinLevel = 1;
    static constexpr int kMaxLevel = 100;

    // topProcessName gives the name of the process at the top of the energy list, empty when the
    // list is empty; it may be left empty.
    DrainAlertMonitor(Clock& clock, Settings& settings, platform::Notifier& notifier,
                      std::function<QString()> topProcessName);
    DrainAlertMonitor(const DrainAlertMonitor&) = delete;
    DrainAlertMonitor& operator=(const DrainAlertMonitor&) = delete;

    // Called after every applied poll with the published level in percent; onBattery means a
    // battery is present, not on AC and not charging.
    void evaluate(int level, bool onBattery);

    bool isEnabled() const;
    // Stores the switch; turning it on asks for permission to show alerts with sound.
    void setEnabled(bool enabled);
    // 2...30, default 5.
    int dropPercent() const;
    // 5...60, default 15.
    int windowMinutes() const;

    // The number of levels the trail holds now.
    int trailSize() const { return static_cast<int>(m_levelTrail.size()); }

    // "Battery dropped 6% in ~15 min. Top energy: name." or, without a name, "… while on battery.".
    static QString bodyText(int drop, int windowMinutes, const QString& topProcessName);
    // "tessalvorn.drain." followed by whole seconds since 1970.
    static QString requestIdentifier(double wallSeconds);
    static QString title();

private:
    struct LevelSample {
        double time; // monotonic seconds, counting suspend
        int level;
    };

    bool coolingDown(double now, double wallNow) const;

    Clock& m_clock;
    Settings& m_settings;
    platform::Notifier& m_notifier;
    std::function<QString()> m_topProcessName;
    std::deque<LevelSample> m_levelTrail; // oldest first
    // The monotonic time of this run's last alert: the cooldown within a run counts time asleep
    // and does not depend on the wall clock, which may be set back or forward.
    double m_lastFireMonotonic = 0;
    bool m_firedThisRun = false;
};

} // namespace tessal
