/*
 * Folds the readings of one poll into a single snapshot, picking every field on its own, so the
 * level and the minutes may come from different sources. The order matters: charging and external
 * power are settled first because the limits on minutes depend on them, then capacities, current,
 * voltage and power, which feed the live estimate used when no source gives acceptable minutes.
 * Nothing is kept between calls; the snapshot under construction carries the state from step to
 * step.
 */
#include "telemetry/BatteryMerge.h"

#include "telemetry/BatteryReaders.h"
#include "telemetry/NumberUtil.h"

#include <QLatin1String>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tessal {

namespace {

constexpr int kMaxSourceMinutes = 65534;
// These two limits also bound the live estimate, so an estimate has to meet the same ceilings as a
// reported time.
constexpr int kMaxMinutesToFull = 480;
constexpr int kMaxMinutesToEmpty = 1200;

// Readings, looked up by name among the usable ones.
class UsableReadings {
public:
    // Copies the usable readings, so the pointers from find() point into this object and are valid
    // only while it lives and its list is unchanged.
    explicit UsableReadings(const QList<BatSourceReading>& all) {
        for (const BatSourceReading& r : all) {
            if (r.ok()) m_list.append(r);
        }
    }
    // Returns the first match, or null when the source is absent or its reading is not usable;
    // callers must check.
    const BatSourceReading* find(const char* name) const {
        for (const BatSourceReading& r : m_list) {
            if (r.name == QLatin1String(name)) return &r;
        }
        return nullptr;
    }
    [[nodiscard]] const QList<BatSourceReading>& list() const { return m_list; }

private:
    QList<BatSourceReading> m_list;
};

// Skips null readings and stops at the first value the getter knows. A known false or 0 counts as
// an answer and ends the search; a getter that wants to pass over a value has to return nullopt
// for it. T is named by the caller because it cannot be deduced from the getter.
template <typename T, typename Getter>
std::optional<T> firstKnown(const std::initializer_list<const BatSourceReading*>& order, Getter get) {
    for (const BatSourceReading* r : order) {
        if (!r) continue;
        const std::optional<T> v = get(*r);
        if (v) return v;
    }
    return std::nullopt;
}

} // namespace

// Registry readings without an origin share one label, which lets the merge credit them once.
QString sourceLabel(const BatSourceReading& r) {
    if (!r.origin.isEmpty()) return r.origin;
    if (r.name == QLatin1String("IOPS")) return QStringLiteral("UPower");
    if (r.name == QLatin1String("SmartBattery") || r.name == QLatin1String("Gauge") ||
        r.name == QLatin1String("Telemetry"))
        return QStringLiteral("sysfs");
    return r.name;
}

namespace {

bool positiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

// Charging is tested before external power because a charging machine is normally on AC as well.
// 481 minutes is refused while charging but accepted on battery.
bool minutesAcceptable(int minutes, bool charging, bool onAC) {
    if (minutes < 1 || minutes > kMaxSourceMinutes) return false;
    if (charging) return minutes <= kMaxMinutesToFull;
    if (!onAC) return minutes <= kMaxMinutesToEmpty;
    return false;
}

BatSnap mergeBatteryReadings(const QList<BatSourceReading>& readings) {
    BatSnap s;
    const UsableReadings usable(readings);
    const BatSourceReading* smart = usable.find("SmartBattery");
    const BatSourceReading* gauge = usable.find("Gauge");
    const BatSourceReading* telemetry = usable.find("Telemetry");
    const BatSourceReading* ioreg = usable.find("ioreg");
    const BatSourceReading* iops = usable.find("IOPS");
    const BatSourceReading* pmset = usable.find("pmset");

    // Presence is the one field every reading (usable or not) may vouch for.
    for (const BatSourceReading& r : readings) {
        if (r.present.value_or(false)) s.present = true;
    }

    // A plain false from the first source is final; only an unknown moves on to the next one.
    s.charging = firstKnown<bool>({smart, iops, pmset}, [](const BatSourceReading& r) {
                     return r.charging;
                 }).value_or(false);
    std::optional<bool> onAC =
        firstKnown<bool>({smart, iops, pmset}, [](const BatSourceReading& r) { return r.onAC; });
    if (!onAC) {
        // A reading that knows nothing but where power comes from (a machine without a battery on
        // its adapter) is not usable, but it still decides that.
        for (const char* name : {"SmartBattery", "IOPS", "pmset"}) {
            // The extra test on onAC keeps the first answer, so SmartBattery outranks IOPS and
            // IOPS outranks pmset.
            for (const BatSourceReading& r : readings) {
                if (r.name == QLatin1String(name) && r.onAC && !onAC) onAC = r.onAC;
            }
        }
    }
    s.onAC = onAC.value_or(false);
    // Charging needs external power, so it overrides a source that says otherwise.
    if (s.charging) s.onAC = true;

    // Level: percent readings first, then the raw capacities of the registry.
    auto inPercent = [](const BatSourceReading* r) {
        // Registry readings may report a true 0 percent, so 0 is accepted here.
        return r && r->level && *r->level >= 0 && *r->level <= 100;
    };
    // A 0 from these sources is passed over so that a later source or the raw capacities can still
    // supply the level. There is no upper check here; the clamp near the end provides it.
    auto aboveZero = [](const BatSourceReading* r) { return r && r->level && *r->level > 0; };
    if (inPercent(smart)) {
        s.level = *smart->level;
    } else if (inPercent(gauge)) {
        s.level = *gauge->level;
    } else if (aboveZero(iops)) {
        s.level = *iops->level;
    } else if (aboveZero(pmset)) {
        s.level = *pmset->level;
    } else if (smart && smart->rawCurrent && smart->rawMax && *smart->rawMax >= 51) {
        s.level = num::percentOf(*smart->rawCurrent, *smart->rawMax);
    }

    // Registry readings come before the power sources and pmset. Each field walks this list
    // separately, so rawMax and design need not come from the same reading.
    const std::initializer_list<const BatSourceReading*> priority = {smart, gauge, telemetry,
                                                                     ioreg, iops,  pmset};
    s.cycles = firstKnown<int>(priority, [](const BatSourceReading& r) { return r.cycles; });
    s.health = firstKnown<int>(priority, [](const BatSourceReading& r) { return r.health; });
    s.rawMax = firstKnown<int>(priority, [](const BatSourceReading& r) { return r.rawMax; });
    s.design = firstKnown<int>(priority, [](const BatSourceReading& r) { return r.design; });
    s.rawCurrent = firstKnown<int>(priority, [](const BatSourceReading& r) { return r.rawCurrent; });
    s.amperageMA = firstKnown<int>(priority, [](const BatSourceReading& r) { return r.amperageMA; });
    s.voltageMV = firstKnown<int>(priority, [](const BatSourceReading& r) { return r.voltageMV; });
    // Both filters turn an unsuitable number into nullopt, which makes firstKnown go on to the
    // next reading instead of stopping there.
    auto positive = [](std::optional<double> v) { return v && positiveFinite(*v) ? v : std::nullopt; };
    auto plausible = [](std::optional<double> v) { return v && plausibleWatts(*v) ? v : std::nullopt; };
    // This is a first choice only; the pack current and voltage replace it below when they give a
    // usable figure.
    s.chargeW = firstKnown<double>(priority, [&](const BatSourceReading& r) {
                    return plausible(r.chargeW);
                }).value_or(0);
    s.adapterW = firstKnown<double>(priority, [&](const BatSourceReading& r) {
                     return positive(r.adapterW);
                 }).value_or(0);

    // Battery power from the pack current, blended with the telemetry figure when the two agree.
    const std::optional<double> telemetryW = telemetry ? plausible(telemetry->chargeW) : std::nullopt;
    const bool telemetryUsable = telemetryW && *telemetryW > 0.15;
    const qint64 ampMagnitude = s.amperageMA ? num::saturatingAbs(*s.amperageMA) : 0;
    // Example: -1500 mA at 12000 mV gives 1.5 * 12 = 18 W. A telemetry figure of 20 W has the
    // ratio 1.11, so the result is 0.7 * 18 + 0.3 * 20 = 18.6 W; at 40 W the ratio is 2.22 and 18
    // W stands. Under 20 mA the current is not used, and telemetry alone may decide.
    if (s.amperageMA && s.voltageMV && *s.voltageMV >= 1 && ampMagnitude >= 20) {
        const double currentW = static_cast<double>(ampMagnitude) / 1000.0 * (*s.voltageMV / 1000.0);
        if (currentW > 0.08 && currentW <= kMaxBatteryWatts) {
            s.chargeW = currentW;
            if (telemetryUsable) {
                const double r = *telemetryW / std::max(currentW, 0.01);
                if (r > 0.55 && r < 1.8) s.chargeW = 0.7 * currentW + 0.3 * *telemetryW;
            }
        }
    } else if (telemetryUsable) {
        s.chargeW = *telemetryW;
    }

    // Minutes: the first acceptable source value, else the live estimate.
    for (const BatSourceReading* r : {smart, ioreg, iops, pmset}) {
        // Gauge and Telemetry are not in this list because their readers set no minutes. A refused
        // value does not end the search.
        if (r && r->minutes && minutesAcceptable(*r->minutes, s.charging, s.onAC)) {
            s.minutes = r->minutes;
            s.minutesIsLiveEstimate = false;
            break;
        }
    }
    if (!s.minutes) {
        if (const std::optional<int> live = computeLiveRemainingMinutes(s)) {
            s.minutes = live;
            s.minutesIsLiveEstimate = true;
        }
    }

    // A level or a raw capacity is evidence of a battery even if no reading said it was present.
    if (s.level > 0 || s.rawCurrent) s.present = true;

    // Credited by the backends that gave the readings, each named once.
    QStringList credited;
    auto credit = [&credited](const BatSourceReading& r) {
        const QString label = sourceLabel(r);
        if (!credited.contains(label)) credited << label;
    };
    if (smart) credit(*smart);
    if (gauge) credit(*gauge);
    if (iops) credit(*iops);
    if (pmset) credit(*pmset);
    // Telemetry and ioreg are credited only when none of the four readings above was usable; they
    // are then listed in collection order.
    if (!credited.isEmpty()) {
        s.sourcesLabel = credited.join(QStringLiteral(" + "));
        s.sourceNames = credited;
    } else {
        for (const BatSourceReading& r : usable.list())
            credit(r);
        s.sourceNames = credited;
        s.sourcesLabel = s.sourceNames.join(QStringLiteral(" · "));
    }

    s.level = std::clamp(s.level, 0, 100);
    if (s.charging) s.onAC = true;
    if (s.sourcesLabel.isEmpty() && !s.sourceNames.isEmpty())
        s.sourcesLabel = s.sourceNames.join(QStringLiteral(" · "));
    if (s.minutes && !minutesAcceptable(*s.minutes, s.charging, s.onAC)) s.minutes.reset();
    return s;
}

// Both capacities must be known, and a rawMax of 50 or less is refused as too small to estimate
// from.
std::optional<int> computeLiveRemainingMinutes(const BatSnap& s) {
    if (!s.present || !s.rawCurrent || !s.rawMax || *s.rawMax <= 50) return std::nullopt;
    const qint64 rawMax = *s.rawMax;
    const qint64 rawCurrent = *s.rawCurrent;
    // Flooring the gap at 0 and capping the charge at rawMax keeps a charge above full capacity
    // from giving negative or overlong times.
    const double toFull = static_cast<double>(std::max<qint64>(rawMax - rawCurrent, 0));
    const double left = rawCurrent > 0 ? static_cast<double>(std::min(rawMax, rawCurrent)) : 0.0;
    // 11.5 V stands in for an unknown voltage so that the power-based estimate is still possible.
    const double volts = s.voltageMV ? *s.voltageMV / 1000.0 : 11.5;

    QList<int> candidates;
    // Capacity over current gives hours: 2000 mAh still to fill at 2000 mA is 60 minutes. Below
    // 150 mA the quotient would be long and jumpy, so no candidate is made.
    if (s.amperageMA && num::saturatingAbs(*s.amperageMA) >= 150) {
        const qint64 amperage = *s.amperageMA;
        const auto magnitude = static_cast<double>(num::saturatingAbs(amperage));
        // The sign must agree with the state: positive while charging, negative on battery. On AC
        // without charging there is nothing to count down to.
        if (s.charging && amperage >= 1) {
            if (rawMax - rawCurrent < 9) return 1; // practically full
            if (const auto m = num::roundedInRange(toFull / magnitude * 60.0, 1, kMaxMinutesToFull))
                candidates << *m;
        } else if (!s.charging && !s.onAC && amperage < 0) {
            if (const auto m = num::roundedInRange(left / magnitude * 60.0, 1, kMaxMinutesToEmpty))
                candidates << *m;
        }
    }
    // The second estimate goes through energy: 3000 mAh at 12 V is 36 Wh, which lasts 180 minutes
    // at 12 W.
    if (std::isfinite(s.chargeW) && s.chargeW >= 0.7 && volts > 5) {
        if (s.charging) {
            const double m = toFull / 1000.0 * volts / s.chargeW * 60.0;
            if (const auto r = num::roundedInRange(m, 1, kMaxMinutesToFull)) candidates << *r;
        } else if (!s.onAC) {
            const double m = left / 1000.0 * volts / s.chargeW * 60.0;
            if (const auto r = num::roundedInRange(m, 1, kMaxMinutesToEmpty)) candidates << *r;
        }
    }
    if (candidates.isEmpty()) return std::nullopt;
    std::sort(candidates.begin(), candidates.end());
    // With two candidates the index is (2 - 1) / 2 = 0, so the shorter time is reported.
    return candidates.at((candidates.size() - 1) / 2);
}

} // namespace tessal
