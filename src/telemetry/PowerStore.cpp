#include "telemetry/PowerStore.h"

#include "base/Clock.h"
#include "base/Constants.h"
#include "base/Format.h"
#include "base/Queue.h"
#include "telemetry/BatteryMerge.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tessal {
namespace {

constexpr double kLowPowerPollInterval = 12.0;
constexpr double kRetimeMargin = 0.4;
constexpr double kWakeHoldSeconds = 30.0;
constexpr double kSleepHoldSeconds = 1.0;
constexpr double kWakeExtraPolls[] = {5.0, 15.0};
constexpr double kCoreShareEvery = 30.0;
constexpr double kDrainLogEvery = 30.0;
constexpr double kSparkRepublishEvery = 12.0;
constexpr double kTimeTextRepublishEvery = 8.0;
constexpr int kSparkPoints = 60;
// Battery watts at or below this are no rate: they publish as 0 and the texts leave them out.
constexpr double kMinBatteryWatts = 0.05;

template <typename T, typename Signal>
bool assign(PowerStore* store, T& field, const T& value, Signal signal) {
    if (field == value) return false;
    field = value;
    Q_EMIT(store->*signal)();
    return true;
}

bool elapsed(const std::optional<double>& since, double now, double seconds) {
    return !since || now - *since >= seconds;
}

QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

int roundToInt(double v) {
    // Clamped in floating point first: the conversion of an out-of-range double is undefined.
    return static_cast<int>(std::lround(std::clamp(v, -2.0e9, 2.0e9)));
}

} // namespace

PowerStore::PowerStore(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    Q_ASSERT(m_deps.clock);
    if (!m_deps.workQueue)
        m_deps.workQueue = std::make_shared<SerialQueue>(QStringLiteral("tessalvorn.power"));
    if (!m_deps.mainQueue) m_deps.mainQueue = std::make_shared<MainThreadExecutor>(this);
}

PowerStore::~PowerStore() = default;

QString PowerStore::formatWatts(double watts) {
    return formatFixed(watts, 1);
}

void PowerStore::start() {
    restartTimer(currentInterval());
    poll();
}

double PowerStore::timerInterval() const {
    return m_timer && m_timer->isActive() ? m_timer->interval() : 0.0;
}
double PowerStore::timerTolerance() const {
    return m_timer && m_timer->isActive() ? m_timer->tolerance() : 0.0;
}

double PowerStore::currentInterval() const {
    if (m_fastMode) return kPowerPollUI;
    if (m_batteryPresent && m_isOnAC && !m_isCharging && m_levelPercent > 99) return kPowerPollACIdle;
    if (m_deps.lowPowerMode && m_deps.lowPowerMode()) return kLowPowerPollInterval;
    return kPowerPollIdle;
}

void PowerStore::restartTimer(double interval) {
    if (m_timer) m_timer->stop();
    m_timer = m_deps.clock->createTimer();
    QPointer<PowerStore> self(this);
    m_timer->onTimeout = [self] {
        if (self) self->poll();
    };
    m_timer->start(interval, std::min(0.25 * interval, 1.5));
}

void PowerStore::setFastMode(bool on) {
    if (m_fastMode == on) return;
    m_fastMode = on;
    restartTimer(currentInterval());
}

void PowerStore::poll() {
    if (m_pollInFlight) return;
    m_pollInFlight = true;
    const double now = m_deps.clock->monotonic();
    const bool crossCheckDue = elapsed(m_lastShellCrossCheck, now, kBatteryShellCrossCheck);
    const bool sharesDue = elapsed(m_lastCoreShareRead, now, kCoreShareEvery) || m_fastMode;

    // The worker touches nothing of the store: it gets copies of the readers and hands every
    // result back through the main queue, guarded by a weak reference.
    QPointer<PowerStore> self(this);
    Readers readers = m_deps.readers;
    std::shared_ptr<Executor> mainQueue = m_deps.mainQueue;
    Clock* clock = m_deps.clock;
    m_deps.workQueue->post([self, readers, mainQueue, clock, crossCheckDue, sharesDue] {
        PowerPollResult result;
        if (readers.readBattery) result.snap = readers.readBattery(crossCheckDue);
        if (crossCheckDue) {
            mainQueue->post([self, clock] {
                if (self) self->m_lastShellCrossCheck = clock->monotonic();
            });
        }
        if (readers.readPackageWattsDetailed) result.package = readers.readPackageWattsDetailed();
        if (sharesDue && readers.readCoreShares) {
            result.shares = readers.readCoreShares();
            result.sharesRead = true;
            mainQueue->post([self, clock] {
                if (self) self->m_lastCoreShareRead = clock->monotonic();
            });
        }
        mainQueue->post([self, result] {
            if (self) self->apply(result);
        });
        mainQueue->post([self] {
            if (self) self->m_pollInFlight = false;
        });
    });
}

void PowerStore::notePowerTransition(bool wake) {
    const double now = m_deps.clock->monotonic();
    if (wake) {
        m_minutesHoldUntil = now + kWakeHoldSeconds;
        clearCurrentSmoothing();
        QPointer<PowerStore> self(this);
        for (double delay : kWakeExtraPolls) {
            m_deps.clock->singleShot(delay, this, [self] {
                if (self) self->poll();
            });
        }
    } else {
        m_minutesHoldUntil = now + kSleepHoldSeconds;
    }
}

void PowerStore::resetTimeSmoothers() {
    m_lastTimePublishAt.reset();
    m_lastPublishedTimeText.clear();
    m_lastDisplayedMinutes = -1;
}

// Clears the time estimate and notifies its observers even when it was already clear: on AC and on
// machines without a battery they hear of it on every poll.
void PowerStore::dropTimeEstimate() {
    m_remainingMinutes.reset();
    Q_EMIT remainingMinutesChanged();
    m_minutesIsLiveEstimate = false;
    Q_EMIT minutesIsLiveEstimateChanged();
    resetTimeSmoothers();
    clearCurrentSmoothing();
}

void PowerStore::clearCurrentSmoothing() {
    m_hasAmpEma = false;
    m_ampEmaMA = 0;
}

void PowerStore::apply(const PowerPollResult& result) {
    const double now = m_deps.clock->monotonic();
    const BatSnap& s = result.snap;
    const double w = applyBattery(s, now);
    // On battery the package cannot draw more than the battery delivers; the load-average estimate
    // easily reads twice that.
    std::optional<double> packageCap;
    const double delivered = shownBatteryWatts(w);
    if (s.present && !s.onAC && !s.charging && delivered > kMinBatteryWatts) packageCap = delivered;
    applyPackage(result, now, packageCap);
}

double PowerStore::shownBatteryWatts(double w) const {
    return m_chargeWatts > kMinBatteryWatts ? m_chargeWatts : w;
}

double PowerStore::applyBattery(const BatSnap& s, double now) {
    const bool hold = m_minutesHoldUntil && now < *m_minutesHoldUntil;

    assign(this, m_batteryPresent, s.present, &PowerStore::batteryPresentChanged);

    const QString modeKey =
        boolText(s.charging) + QLatin1Char('-') + boolText(s.onAC) + QLatin1Char('-') + boolText(s.present);
    if (modeKey != m_lastPowerModeKey) {
        m_lastPowerModeKey = modeKey;
        resetTimeSmoothers();
        clearCurrentSmoothing();
        // Minutes kept from the other direction (to empty before plugging in, to full before
        // unplugging) must not be shown for the new one.
        assign(this, m_remainingMinutes, std::optional<int>(), &PowerStore::remainingMinutesChanged);
    }

    assign(this, m_levelPercent, std::clamp(s.level, 0, 100), &PowerStore::levelPercentChanged);
    assign(this, m_isCharging, s.charging, &PowerStore::isChargingChanged);
    assign(this, m_isOnAC, s.onAC, &PowerStore::isOnACChanged);
    assign(this, m_batterySourcesUsed, s.sourcesLabel.isEmpty() ? QStringLiteral("—") : s.sourcesLabel,
           &PowerStore::batterySourcesUsedChanged);

    // Battery current, smoothed and clamped to a band around the last value; the sign is kept.
    if (s.amperageMA && std::abs(static_cast<double>(*s.amperageMA)) >= 25.0) {
        const double sample = *s.amperageMA;
        if (!m_hasAmpEma) {
            m_ampEmaMA = sample;
            m_hasAmpEma = true;
        } else {
            const double prev = m_ampEmaMA;
            const double band = std::max(0.2 * std::abs(prev), 100.0);
            const double clamped = std::clamp(sample, prev - band, prev + band);
            m_ampEmaMA = 0.88 * prev + 0.12 * clamped;
        }
    } else if (!s.charging && s.onAC) {
        clearCurrentSmoothing();
    }

    double w = s.chargeW;
    if (m_hasAmpEma && s.voltageMV && *s.voltageMV >= 1) {
        const double fromCurrent = std::abs(m_ampEmaMA) / 1000.0 * (*s.voltageMV) / 1000.0;
        if (fromCurrent > 0.08) w = fromCurrent;
    }

    if (w > kMinBatteryWatts) {
        m_chargeEma = m_hasChargeEma ? 0.85 * m_chargeEma + 0.15 * w : w;
        m_hasChargeEma = true;
        if (std::abs(m_chargeWatts - m_chargeEma) >= 0.2)
            assign(this, m_chargeWatts, m_chargeEma, &PowerStore::chargeWattsChanged);
    } else if (m_chargeWatts != 0.0) {
        assign(this, m_chargeWatts, 0.0, &PowerStore::chargeWattsChanged);
        m_hasChargeEma = false;
        m_chargeEma = 0;
    }

    assign(this, m_cycleCount, s.cycles, &PowerStore::cycleCountChanged);
    assign(this, m_healthPercent, s.health, &PowerStore::healthPercentChanged);
    assign(this, m_capacityRaw, s.rawMax, &PowerStore::capacityRawChanged);
    assign(this, m_designCapacity, s.design, &PowerStore::designCapacityChanged);

    applyTime(s, now, hold, w);
    applyTexts(s, now, hold, w);
    return w;
}

void PowerStore::applyTime(const BatSnap& s, double now, bool hold, double w) {
    Q_UNUSED(now)
    auto setSource = [this](const QString& src) {
        assign(this, m_timeEstimateSource, src, &PowerStore::timeEstimateSourceChanged);
    };
    auto keptSource = [this] {
        return m_remainingMinutes ? QStringLiteral("SMC gauge") : QStringLiteral("—");
    };

    if (hold) {
        assign(this, m_minutesIsLiveEstimate, false, &PowerStore::minutesIsLiveEstimateChanged);
        setSource(QStringLiteral("—"));
        return;
    }
    if (!s.charging && s.onAC) {
        assign(this, m_minutesIsLiveEstimate, false, &PowerStore::minutesIsLiveEstimateChanged);
        setSource(keptSource());
        return;
    }
    if (s.minutes && minutesAcceptable(*s.minutes, s.charging, s.onAC)) {
        // Minutes the merge estimated itself are credited to the pack draw, not to the gauge.
        assign(this, m_remainingMinutes, s.minutes, &PowerStore::remainingMinutesChanged);
        assign(this, m_minutesIsLiveEstimate, s.minutesIsLiveEstimate,
               &PowerStore::minutesIsLiveEstimateChanged);
        setSource(s.minutesIsLiveEstimate ? QStringLiteral("Pack draw") : QStringLiteral("SMC gauge"));
        return;
    }
    BatSnap c = s;
    if (m_hasAmpEma) {
        c.amperageMA = roundToInt(m_ampEmaMA);
        c.chargeW = shownBatteryWatts(w);
    }
    if (const auto r = computeLiveRemainingMinutes(c)) {
        assign(this, m_remainingMinutes, r, &PowerStore::remainingMinutesChanged);
        assign(this, m_minutesIsLiveEstimate, true, &PowerStore::minutesIsLiveEstimateChanged);
        setSource(QStringLiteral("Pack draw"));
    } else {
        assign(this, m_minutesIsLiveEstimate, false, &PowerStore::minutesIsLiveEstimateChanged);
        setSource(keptSource());
    }
}

void PowerStore::applyTexts(const BatSnap& s, double now, bool hold, double w) {
    if (!s.present) {
        assign(this, m_statusText, QStringLiteral("No battery"), &PowerStore::statusTextChanged);
        assign(this, m_timeText, QStringLiteral("Desktop / AC"), &PowerStore::timeTextChanged);
        dropTimeEstimate();
        return;
    }

    const double shown = shownBatteryWatts(w);
    QString status;
    if (s.charging) {
        status = shown > kMinBatteryWatts ? QStringLiteral("Charging · %1 W").arg(formatWatts(shown))
                                          : QStringLiteral("Charging");
    } else if (s.onAC) {
        status = s.level < 100 ? QStringLiteral("Plugged in") : QStringLiteral("Full · on AC");
        dropTimeEstimate();
    } else {
        status = shown > kMinBatteryWatts ? QStringLiteral("On battery · %1 W").arg(formatWatts(shown))
                                          : QStringLiteral("On battery");
    }

    QString candidate;
    if (!s.charging && s.onAC) {
        candidate = QStringLiteral("On AC power");
    } else if (hold || !m_remainingMinutes || *m_remainingMinutes < 1) {
        candidate =
            m_lastPublishedTimeText.isEmpty() ? QStringLiteral("Calculating…") : m_lastPublishedTimeText;
    } else {
        const int m = *m_remainingMinutes;
        if (m < 60) {
            candidate = QString::number(m) +
                        (s.charging ? QStringLiteral(" min to full") : QStringLiteral(" min left"));
        } else {
            candidate = QStringLiteral("%1h %2m").arg(m / 60).arg(m % 60) +
                        (s.charging ? QStringLiteral(" to full") : QStringLiteral(" left"));
        }
    }

    const int shownMinutes = m_remainingMinutes.value_or(-1);
    const bool minutesMoved = m_lastDisplayedMinutes < 0 || shownMinutes != m_lastDisplayedMinutes;
    const bool publish = candidate == QStringLiteral("On AC power") || m_lastPublishedTimeText.isEmpty() ||
                         (candidate != m_lastPublishedTimeText &&
                          (elapsed(m_lastTimePublishAt, now, kTimeTextRepublishEvery) || minutesMoved));
    if (publish) {
        m_lastTimePublishAt = now;
        m_lastPublishedTimeText = candidate;
        m_lastDisplayedMinutes = shownMinutes;
        assign(this, m_timeText, candidate, &PowerStore::timeTextChanged);
    }
    assign(this, m_statusText, status, &PowerStore::statusTextChanged);
}

void PowerStore::applyPackage(const PowerPollResult& r, double now, std::optional<double> cap) {
    auto capped = [cap](double v) { return cap ? std::min(v, *cap) : v; };
    const double p = r.package.watts;
    if (p > 0 && std::isfinite(p)) {
        const double reading = capped(p);
        double smoothed = reading;
        if (m_hasPackageEma) {
            const double d = std::abs(reading - m_packageEma);
            const double a = d > 4.0 ? 0.55 : (d > 1.5 ? 0.35 : 0.22);
            // A smoothing that began on AC may still lie above what the battery delivers now.
            smoothed = capped(a * reading + (1.0 - a) * m_packageEma);
        }
        m_packageEma = smoothed;
        m_hasPackageEma = true;
        const double rounded = std::round(smoothed * 10.0) / 10.0;
        if (std::abs(rounded - m_packageWatts) >= 0.05 || m_packageSource != r.package.source) {
            assign(this, m_packageWatts, smoothed, &PowerStore::packageWattsChanged);
            assign(this, m_packageSource, r.package.source, &PowerStore::packageSourceChanged);
        }
    } else if (cap && m_packageWatts > *cap) {
        // No reading this poll, but the figure kept from before may no longer fit under the battery.
        m_packageEma = *cap;
        assign(this, m_packageWatts, *cap, &PowerStore::packageWattsChanged);
    }

    if (r.sharesRead) {
        if (std::abs(r.shares.p - m_pCoreShare) > 0.02)
            assign(this, m_pCoreShare, r.shares.p, &PowerStore::pCoreShareChanged);
        if (std::abs(r.shares.e - m_eCoreShare) > 0.02)
            assign(this, m_eCoreShare, r.shares.e, &PowerStore::eCoreShareChanged);
    }

    constexpr int slots = kWattHistorySlots;
    m_wattRing[static_cast<size_t>(m_wattIdx % slots)] = m_packageWatts;
    ++m_wattIdx;
    m_wattFilled = std::min(m_wattFilled + 1, slots);

    if (m_fastMode || elapsed(m_lastPublishedSpark, now, kSparkRepublishEvery) || m_wattFilled <= 7) {
        const int n = m_wattFilled;
        const qint64 start = m_wattIdx - n;
        QList<double> history;
        history.reserve(n);
        for (int i = 0; i < n; ++i)
            history.append(m_wattRing[static_cast<size_t>(((start + i) % slots + slots) % slots)]);
        QList<double> spark;
        if (n <= kSparkPoints) {
            spark = history;
        } else {
            spark.reserve(kSparkPoints);
            for (int i = 0; i < kSparkPoints; ++i) {
                const int j =
                    std::min(static_cast<int>(std::lround(double(n - 1) / (kSparkPoints - 1) * i)), n - 1);
                spark.append(history[j]);
            }
        }
        m_wattHistory = std::move(history);
        Q_EMIT wattHistoryChanged();
        m_wattHistorySpark = std::move(spark);
        Q_EMIT wattHistorySparkChanged();
        m_lastPublishedSpark = now;
    }

    if (elapsed(m_lastDrainLog, now, kDrainLogEvery)) {
        m_lastDrainLog = now;
        if (m_handOffs.recordPower && levelKnown())
            m_handOffs.recordPower(m_levelPercent, m_packageWatts, m_chargeWatts, m_isCharging);
    }
    if (m_handOffs.evaluateDrain) {
        const bool onBattery = m_batteryPresent && !m_isOnAC && !m_isCharging;
        m_handOffs.evaluateDrain(m_levelPercent, onBattery && levelKnown());
    }

    const double interval = currentInterval();
    if (std::abs(timerInterval() - interval) > kRetimeMargin) restartTimer(interval);
}

} // namespace tessal
