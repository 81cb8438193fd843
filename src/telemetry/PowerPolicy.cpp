#include "telemetry/PowerPolicy.h"

#include "base/Constants.h"
#include "base/Format.h"
#include "telemetry/BatteryMerge.h"
#include "telemetry/NumberUtil.h"

#include <algorithm>
#include <cmath>

namespace tessal::powerpolicy {
namespace {

constexpr double kLowPowerPollInterval = 12.0;
constexpr double kMaxTimerTolerance = 1.5;
constexpr double kRetimeMargin = 0.4;
constexpr double kCoreShareEvery = 30.0;
constexpr double kDrainLogEvery = 30.0;
constexpr double kHistoryRepublishEvery = 12.0;
constexpr int kHistoryAlwaysPublishedSamples = 7;
constexpr double kTimeLineRepublishEvery = 8.0;
constexpr double kWakeHoldSeconds = 30.0;
constexpr double kSleepHoldSeconds = 1.0;
// Must stay above 1, since sparkline divides by kSparkPoints - 1.
constexpr int kSparkPoints = 60;

constexpr double kMinCurrentMA = 25.0;
constexpr double kCurrentBandShare = 0.2;
constexpr double kMinCurrentBandMA = 100.0;
// Keep and take must add up to 1, or a steady current would settle at a value other than itself.
// The same holds for the charge-watt pair below.
constexpr double kCurrentKeep = 0.88;
constexpr double kCurrentTake = 0.12;
constexpr double kMinWattsFromCurrent = 0.08;
constexpr double kMinBatteryWatts = 0.05;
constexpr double kChargeWattsKeep = 0.85;
constexpr double kChargeWattsTake = 0.15;
constexpr double kChargeWattsRepublish = 0.2;
constexpr double kPackageRepublish = 0.05;
constexpr double kShareRepublish = 0.02;

QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Shared by timeLine and publishesTimeLine, which recognises the AC line by comparing text, so
// both must use the same string.
QString onACPowerText() {
    return QStringLiteral("On AC power");
}

} // namespace

double pollInterval(const IntervalInputs& in) {
    if (in.fastMode) return kPowerPollUI;
    // Tested before Low Power Mode, so a full pack on AC keeps the AC idle rate even when that
    // mode is on.
    if (in.batteryPresent && in.onAC && !in.charging && in.levelPercent > 99) return kPowerPollACIdle;
    if (in.lowPowerMode) return kLowPowerPollInterval;
    return kPowerPollIdle;
}

double timerTolerance(double interval) {
    // A 2.5 s interval gets 0.625 s; from 6 s upwards the cap applies.
    return std::min(0.25 * interval, kMaxTimerTolerance);
}

bool needsRetime(double runningInterval, double wantedInterval) {
    return std::abs(runningInterval - wantedInterval) > kRetimeMargin;
}

bool isDue(std::optional<double> since, double now, double every) {
    return !since || now - *since >= every;
}

bool crossCheckDue(std::optional<double> lastCrossCheck, double now) {
    return isDue(lastCrossCheck, now, kBatteryShellCrossCheck);
}

bool coreSharesDue(std::optional<double> lastRead, double now, bool fastMode) {
    return isDue(lastRead, now, kCoreShareEvery) || fastMode;
}

bool historyDue(std::optional<double> lastPublished, double now, bool fastMode, int samples) {
    return fastMode || isDue(lastPublished, now, kHistoryRepublishEvery) ||
           samples <= kHistoryAlwaysPublishedSamples;
}

bool drainLogDue(std::optional<double> lastRecord, double now) {
    return isDue(lastRecord, now, kDrainLogEvery);
}

double holdUntil(bool wake, double now) {
    return now + (wake ? kWakeHoldSeconds : kSleepHoldSeconds);
}

bool isHolding(std::optional<double> holdUntil, double now) {
    // The end is exclusive: a wake at 100 holds through 129.9 and is over at 130.
    return holdUntil && now < *holdUntil;
}

bool onBattery(bool present, bool onAC, bool charging) {
    return present && !onAC && !charging;
}

bool onACIdle(bool charging, bool onAC) {
    return !charging && onAC;
}

bool levelKnown(bool present, int levelPercent) {
    return present && levelPercent > 0;
}

QString powerModeKey(bool charging, bool onAC, bool present) {
    return boolText(charging) + QLatin1Char('-') + boolText(onAC) + QLatin1Char('-') + boolText(present);
}

std::optional<double> smoothCurrent(std::optional<double> smoothedMA, std::optional<int> sampleMA,
                                    bool charging, bool onAC) {
    // Converted to double before abs, because the most negative int has no positive int
    // counterpart. Samples under 25 mA are skipped rather than averaged in, so a momentary 0 does
    // not pull the smoothing down.
    if (sampleMA && std::abs(static_cast<double>(*sampleMA)) >= kMinCurrentMA) {
        const double sample = *sampleMA;
        if (!smoothedMA) return sample;
        const double prev = *smoothedMA;
        // With -1000 smoothed and a sample of -3000, the band is 200, the sample is clamped to
        // -1200 and the result is -880 - 144 = -1024. The 100 mA floor lets a small current still
        // move, and keeps the clamp's bounds in order.
        const double band = std::max(kCurrentBandShare * std::abs(prev), kMinCurrentBandMA);
        const double clamped = std::clamp(sample, prev - band, prev + band);
        return kCurrentKeep * prev + kCurrentTake * clamped;
    }
    if (onACIdle(charging, onAC)) return std::nullopt;
    return smoothedMA;
}

double batteryWatts(double snapshotWatts, std::optional<double> smoothedCurrentMA,
                    std::optional<int> voltageMV) {
    if (smoothedCurrentMA && voltageMV && *voltageMV >= 1) {
        // Milliamps and millivolts are each divided by 1000: 1500 mA at 12000 mV gives 18 W. The
        // sign is dropped, so charging and discharging both come out positive.
        const double fromCurrent = std::abs(*smoothedCurrentMA) / 1000.0 * (*voltageMV) / 1000.0;
        if (fromCurrent > kMinWattsFromCurrent) return fromCurrent;
    }
    return snapshotWatts;
}

bool isRate(double watts) {
    return std::isfinite(watts) && watts > kMinBatteryWatts;
}

ChargeWatts smoothChargeWatts(const ChargeWatts& before, double watts) {
    if (isRate(watts)) {
        ChargeWatts after = before;
        after.ema = before.ema ? kChargeWattsKeep * *before.ema + kChargeWattsTake * watts : watts;
        // With both figures at 10, a poll of 11 W moves the smoothing to 10.15 and publishes
        // nothing; a second one reaches 10.28 and is published. A first rate of 0.1 W starts the
        // smoothing but leaves the published figure at 0.
        if (std::abs(before.published - *after.ema) >= kChargeWattsRepublish) after.published = *after.ema;
        return after;
    }
    if (before.published != 0.0) return ChargeWatts{};
    return before;
}

double shownBatteryWatts(double publishedWatts, double pollWatts) {
    // The fallback matters while a small first rate has not yet been published.
    return isRate(publishedWatts) ? publishedWatts : pollWatts;
}

std::optional<double> packageCap(bool present, bool onAC, bool charging, double readWatts, double pollWatts) {
    if (!onBattery(present, onAC, charging)) return std::nullopt;
    if (isRate(readWatts)) return readWatts;
    if (isRate(pollWatts)) return pollWatts;
    return std::nullopt;
}

double packageWeight(double distance) {
    if (distance > 4.0) return 0.55;
    if (distance > 1.5) return 0.35;
    return 0.22;
}

PackageStep smoothPackage(std::optional<double> ema, double publishedWatts, bool sourceChanged,
                          double reading, std::optional<double> cap) {
    // Applied to the reading and again to the blend, since an earlier smoothing can exceed a new
    // cap.
    auto capped = [cap](double v) { return cap ? std::min(v, *cap) : v; };
    PackageStep step;
    step.ema = ema;
    if (reading > 0 && std::isfinite(reading)) {
        const double r = capped(reading);
        double smoothed = r;
        if (ema) {
            // Smoothing at 10 and a reading of 15 are 5 apart, so the weight is 0.55 and the
            // result 12.75. Under a cap of 12 the reading counts as 12, the weight is 0.35 and the
            // result 10.7.
            const double a = packageWeight(std::abs(r - *ema));
            // A smoothing that began on AC may still lie above what the battery delivers now.
            smoothed = capped(a * r + (1.0 - a) * *ema);
        }
        step.ema = smoothed;
        // Rounding serves only the comparison; the unrounded value is published. Against a
        // published 10.02, a smoothed 10.04 rounds to 10.0 and is held back, while 10.06 rounds to
        // 10.1 and goes out as 10.06.
        const double rounded = std::round(smoothed * 10.0) / 10.0;
        if (std::abs(rounded - publishedWatts) >= kPackageRepublish || sourceChanged) {
            step.watts = smoothed;
            step.takeSource = true;
        }
    } else if (cap && publishedWatts > *cap) {
        // No reading this poll, but the figure kept from before may no longer fit under the battery.
        step.ema = *cap;
        // takeSource stays false, as no reading stands behind this figure.
        step.watts = *cap;
    }
    return step;
}

bool shareMoved(double reading, double published) {
    // Measured against the published share, so slow drift adds up until it passes the threshold.
    return std::abs(reading - published) > kShareRepublish;
}

QList<double> sparkline(const QList<double>& history) {
    const auto n = static_cast<int>(history.size());
    if (n <= kSparkPoints) return history;
    QList<double> spark;
    spark.reserve(kSparkPoints);
    for (int i = 0; i < kSparkPoints; ++i) {
        // For 120 samples the step is 119/59, about 2.02, giving indices 0, 2, 4 and so on up to
        // 119. The step exceeds 1 for every history that gets here, so no sample is repeated.
        const int j = std::min(static_cast<int>(std::lround(double(n - 1) / (kSparkPoints - 1) * i)), n - 1);
        spark.append(history[j]);
    }
    return spark;
}

TimeEstimate estimateTime(const BatSnap& s, bool hold, std::optional<double> smoothedCurrentMA,
                          double shownWatts, bool haveMinutes) {
    const QString kept = haveMinutes ? QStringLiteral("Battery gauge") : QStringLiteral("—");
    // Checked first, so a hold overrides even minutes the snapshot already carries.
    if (hold) return {std::nullopt, false, QStringLiteral("—")};
    if (onACIdle(s.charging, s.onAC)) return {std::nullopt, false, kept};
    if (s.minutes && minutesAcceptable(*s.minutes, s.charging, s.onAC)) {
        // Minutes the merge estimated itself are credited to the pack draw, not to the gauge.
        return {s.minutes, s.minutesIsLiveEstimate,
                s.minutesIsLiveEstimate ? QStringLiteral("Pack draw") : QStringLiteral("Battery gauge")};
    }
    std::optional<int> live;
    if (smoothedCurrentMA) {
        // Works on a copy, so the live estimate follows the smoothed current instead of the raw
        // sample while the caller's snapshot stays as it was.
        BatSnap c = s;
        c.amperageMA = num::roundToInt(*smoothedCurrentMA);
        c.chargeW = shownWatts;
        live = computeLiveRemainingMinutes(c);
    } else {
        live = computeLiveRemainingMinutes(s);
    }
    if (live) return {live, true, QStringLiteral("Pack draw")};
    return {std::nullopt, false, kept};
}

bool dropsTimeEstimate(const BatSnap& s) {
    return !s.present || onACIdle(s.charging, s.onAC);
}

QString wattsText(double watts) {
    return formatFixed(watts, 1);
}

QString statusLine(const BatSnap& s, double shownWatts) {
    if (!s.present) return QStringLiteral("No battery");
    // Charging is tested before AC because a charging pack is normally on AC too and would
    // otherwise read as plugged in.
    if (s.charging) {
        return isRate(shownWatts) ? QStringLiteral("Charging · %1 W").arg(wattsText(shownWatts))
                                  : QStringLiteral("Charging");
    }
    if (s.onAC) return s.level < 100 ? QStringLiteral("Plugged in") : QStringLiteral("Full · on AC");
    return isRate(shownWatts) ? QStringLiteral("On battery · %1 W").arg(wattsText(shownWatts))
                              : QStringLiteral("On battery");
}

QString minutesText(int minutes, bool charging) {
    // 59 gives "59 min left", 60 gives "1h 0m left" and 125 gives "2h 5m left"; minutes are not
    // zero-padded.
    if (minutes < 60)
        return QString::number(minutes) +
               (charging ? QStringLiteral(" min to full") : QStringLiteral(" min left"));
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60) +
           (charging ? QStringLiteral(" to full") : QStringLiteral(" left"));
}

QString timeLine(const BatSnap& s, bool hold, std::optional<int> minutes, const QString& lastPublished) {
    if (!s.present) return QStringLiteral("Desktop / AC");
    if (onACIdle(s.charging, s.onAC)) return onACPowerText();
    // Repeating the last line keeps the display still when there is nothing new to say; the
    // placeholder appears only when no line exists yet.
    if (hold || !minutes || *minutes < 1)
        return lastPublished.isEmpty() ? QStringLiteral("Calculating…") : lastPublished;
    return minutesText(*minutes, s.charging);
}

bool publishesTimeLine(const QString& candidate, const TimeTextState& state, std::optional<int> minutes,
                       double now) {
    const int shown = minutes.value_or(-1);
    // A line published without minutes counts as moved, so a placeholder gives way to the first
    // real time at once. The 8 s wait therefore applies only when the text changes but the minutes
    // do not, as from "45 min left" to "45 min to full".
    const bool minutesMoved = state.minutes < 0 || shown != state.minutes;
    return candidate == onACPowerText() || state.text.isEmpty() ||
           (candidate != state.text &&
            (isDue(state.publishedAt, now, kTimeLineRepublishEvery) || minutesMoved));
}

} // namespace tessal::powerpolicy
