#pragma once

#include "telemetry/BatteryTypes.h"

#include <QList>
#include <QString>

#include <optional>

// The power store's rules, as functions of what they are given and nothing else: when to poll, how
// the battery current, battery watts and package watts are smoothed, when a value is worth
// republishing, and which texts the store shows. The store keeps the state and applies the results.
// Times are seconds on the store's monotonic clock; an absent time means never.
namespace tessal::powerpolicy {

// --- Scheduling ---

// What the poll interval depends on: the values published by the last apply and the machine's mode.
struct IntervalInputs {
    bool fastMode = false;
    bool batteryPresent = false;
    bool onAC = false;
    bool charging = false;
    int levelPercent = 0;
    bool lowPowerMode = false;
};

// The first rule that applies: the popover is open, 2.5 s; a full battery on AC that is not charging,
// 10 s; Low Power Mode, 12 s; otherwise 6 s.
double pollInterval(const IntervalInputs& in);
// The poll timer's tolerance: a quarter of the interval, at most 1.5 s.
double timerTolerance(double interval);
// The running timer (interval 0 without one) is replaced only when it is more than 0.4 s off.
bool needsRetime(double runningInterval, double wantedInterval);

// A step that last ran at `since` is due again once `every` seconds have passed; one that never ran is
// due at once.
bool isDue(std::optional<double> since, double now, double every);
// The command-line cross-check: at most every 30 s.
bool crossCheckDue(std::optional<double> lastCrossCheck, double now);
// The core shares: every 30 s, on every poll while the popover is open.
bool coreSharesDue(std::optional<double> lastRead, double now, bool fastMode);
// The watt history: every 12 s, on every poll while the popover is open, and for the first seven samples.
bool historyDue(std::optional<double> lastPublished, double now, bool fastMode, int samples);
// The power record for the drain log: at most every 30 s.
bool drainLogDue(std::optional<double> lastRecord, double now);

// The end of the hold on the time estimate that a wake (30 s) or a sleep (1 s) at `now` starts.
double holdUntil(bool wake, double now);
bool isHolding(std::optional<double> holdUntil, double now);

// --- Battery state ---

// On battery: a battery that is present, not on AC and not charging.
bool onBattery(bool present, bool onAC, bool charging);
// On AC and not charging (full, or held by the charger).
bool onACIdle(bool charging, bool onAC);
// A level is known when a battery is present and some source reported a level.
bool levelKnown(bool present, int levelPercent);
// "charging-onAC-present", each "true" or "false": a change of it starts the smoothing afresh.
QString powerModeKey(bool charging, bool onAC, bool present);

// --- Smoothing ---

// The smoothed battery current in mA (negative while discharging) after one sample; absent means no
// smoothing. A sample of 25 mA or more starts the smoothing or moves it by 12 % towards the sample,
// which is first clamped to the last value ± max(20 %, 100 mA). Without such a sample the smoothing is
// cleared on AC while not charging, and kept otherwise.
std::optional<double> smoothCurrent(std::optional<double> smoothedMA, std::optional<int> sampleMA,
                                    bool charging, bool onAC);

// This poll's battery watts: the snapshot's, or the smoothed current at the pack voltage when that
// gives more than 0.08 W.
double batteryWatts(double snapshotWatts, std::optional<double> smoothedCurrentMA,
                    std::optional<int> voltageMV);

// A battery rate: finite and above 0.05 W. Anything else is no rate: it publishes as 0 and the texts
// leave it out.
bool isRate(double watts);

// The battery-watt smoothing and the published figure.
struct ChargeWatts {
    std::optional<double> ema;
    double published = 0;
};
// One poll's battery watts: a rate moves the smoothing by 15 % (the first one starts it) and is
// published once it is 0.2 W or more away from the published figure; no rate drops a non-zero figure to
// 0 and clears the smoothing.
ChargeWatts smoothChargeWatts(const ChargeWatts& before, double watts);

// The battery watts the texts show: the published figure when it is a rate, else this poll's watts.
double shownBatteryWatts(double publishedWatts, double pollWatts);

// On battery the package cannot draw more than the battery delivers now: the cap is this poll's battery
// figure (the merged reading, else the poll's battery watts) while on battery with a known rate, absent
// otherwise. The smoothed figure the texts show lags a falling draw by minutes, so it is no bound.
std::optional<double> packageCap(bool present, bool onAC, bool charging, double readWatts, double pollWatts);

// The package smoothing's weight for a reading `distance` W away from it: 0.55 above 4 W, 0.35 above
// 1.5 W, else 0.22.
double packageWeight(double distance);

// What one poll's package reading does to the smoothing and the published figure.
struct PackageStep {
    std::optional<double> ema;   // the smoothing after this poll
    std::optional<double> watts; // the figure to publish; absent keeps the published one
    bool takeSource = false;     // publish this poll's source text with it
};
// A usable reading (finite and above 0) is capped, smoothed and published when its value rounded to
// 0.1 W is 0.05 W or more away from the published figure, or when the source changed. Without a usable
// reading a published figure above the cap comes down to the cap.
PackageStep smoothPackage(std::optional<double> ema, double publishedWatts, bool sourceChanged,
                          double reading, std::optional<double> cap);

// A core share is republished when it moved by more than 0.02.
bool shareMoved(double reading, double published);

// The sparkline of a watt history (oldest first): the history itself up to 60 samples, else exactly 60
// samples evenly spread from the oldest to the newest.
QList<double> sparkline(const QList<double>& history);

// --- Time remaining ---

// Where the time remaining comes from in one poll.
struct TimeEstimate {
    std::optional<int> minutes; // the minutes to publish; absent keeps the published ones
    bool live = false;          // the published minutes are a live estimate
    QString source;             // "Battery gauge", "Pack draw" or "—"
};
// Held: nothing moves and the source reads "—". On AC while not charging: nothing moves. Otherwise the
// snapshot's minutes when a source may report them, else the live estimate over the smoothed current and
// the shown watts. Without new minutes the source is "Battery gauge" while minutes are published
// (`haveMinutes`), "—" without.
TimeEstimate estimateTime(const BatSnap& s, bool hold, std::optional<double> smoothedCurrentMA,
                          double shownWatts, bool haveMinutes);

// Whether this poll drops the time estimate altogether: no battery, or on AC while not charging.
bool dropsTimeEstimate(const BatSnap& s);

// "On battery · 7.2 W", "Charging", "Plugged in", "Full · on AC", "No battery", …
QString statusLine(const BatSnap& s, double shownWatts);
// One decimal as printf's "%.1f" prints it: "12.4", always with a dot.
QString wattsText(double watts);
// "45 min left", "1h 0m to full", "2h 3m left". For minutes of 1 or more.
QString minutesText(int minutes, bool charging);
// The time line this poll would show. `lastPublished` is the last line published (empty when none).
QString timeLine(const BatSnap& s, bool hold, std::optional<int> minutes, const QString& lastPublished);

// The time line's publishing state: when and what was last published, and the minutes behind it.
struct TimeTextState {
    std::optional<double> publishedAt;
    QString text;
    int minutes = -1; // -1 for none
};
// A candidate line is published when it is "On AC power", when nothing was published since the last
// reset, or when it differs from the last one and either 8 s have passed or the minutes moved.
bool publishesTimeLine(const QString& candidate, const TimeTextState& state, std::optional<int> minutes,
                       double now);

} // namespace tessal::powerpolicy
