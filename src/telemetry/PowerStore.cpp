/*
 * Runs a repeating cycle: a timer fires poll(), the readings are taken on the work queue, and
 * their result returns through the main queue to apply(). There the battery part runs first,
 * because its watts cap the package figure and its new state feeds the drain hand-offs and the
 * next poll interval. The decisions come from powerpolicy; this code keeps the smoothed values and
 * timestamps between polls and passes them back in. Changed fields gather as bits during one apply
 * and leave in a single signal at its end.
 */
#include "telemetry/PowerStore.h"

#include "base/Clock.h"
#include "base/Constants.h"
#include "base/Queue.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <utility>

namespace tessal {
namespace {

namespace policy = powerpolicy;

// Seconds after a wake. Both fall inside the 30 s hold: after a wake at 100 s the hold ends at 130
// s and the polls come at 105 s and 115 s.
constexpr std::array kWakeExtraPolls{5.0, 15.0};

} // namespace

// Compares exactly, doubles included; thresholds against jitter are applied by the policy
// functions before a value gets here.
template <typename T> void PowerStore::assign(T& field, const T& value, PowerChange change) {
    if (field == value) return;
    field = value;
    m_changes |= change;
}

PowerStore::PowerStore(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    Q_ASSERT(m_deps.clock);
    if (!m_deps.workQueue)
        m_deps.workQueue = std::make_shared<SerialQueue>(QStringLiteral("tessalvorn.power"));
    if (!m_deps.mainQueue) m_deps.mainQueue = std::make_shared<MainThreadExecutor>(this);
}

// Defined here because destroying the unique_ptr needs the complete Timer, which the header only
// forward-declares.
PowerStore::~PowerStore() = default;

QString PowerStore::formatWatts(double watts) {
    return policy::wattsText(watts);
}

void PowerStore::start() {
    // Chosen from the default state; the first apply() replaces the timer if the real state asks
    // for another interval.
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
    policy::IntervalInputs in;
    in.fastMode = m_fastMode;
    in.batteryPresent = m_state.batteryPresent;
    in.onAC = m_state.isOnAC;
    in.charging = m_state.isCharging;
    in.levelPercent = m_state.levelPercent;
    in.lowPowerMode = m_deps.lowPowerMode && m_deps.lowPowerMode();
    return policy::pollInterval(in);
}

void PowerStore::restartTimer(double interval) {
    if (m_timer) m_timer->stop();
    m_timer = m_deps.clock->createTimer();
    QPointer<PowerStore> self(this);
    m_timer->onTimeout = [self] {
        if (self) self->poll();
    };
    m_timer->start(interval, policy::timerTolerance(interval));
}

void PowerStore::setFastMode(bool on) {
    if (m_fastMode == on) return;
    m_fastMode = on;
    // Does not poll by itself: the next timed poll comes one new interval later, 2.5 s when fast
    // mode was switched on.
    restartTimer(currentInterval());
}

void PowerStore::poll() {
    // A poll that comes while another is running is dropped, not queued, so slow readers cannot
    // build up a backlog.
    if (m_pollInFlight) return;
    m_pollInFlight = true;
    const double now = m_deps.clock->monotonic();
    const bool crossCheckDue = policy::crossCheckDue(m_lastShellCrossCheck, now);
    const bool sharesDue = policy::coreSharesDue(m_lastCoreShareRead, now, m_fastMode);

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
                // Stamped after the reading, so the 30 s count from its end and not from the start
                // of the poll.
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
        // Posted after the results, so that the next poll is let in once they have been applied.
        mainQueue->post([self] {
            if (self) self->m_pollInFlight = false;
        });
    });
}

void PowerStore::notePowerTransition(bool wake) {
    m_minutesHoldUntil = policy::holdUntil(wake, m_deps.clock->monotonic());
    if (wake) {
        // The first usable sample after the wake then starts the smoothing afresh instead of
        // moving 12 % away from a value from before the sleep.
        clearCurrentSmoothing();
        QPointer<PowerStore> self(this);
        for (double delay : kWakeExtraPolls) {
            m_deps.clock->singleShot(delay, this, [self] {
                if (self) self->poll();
            });
        }
    }
}

void PowerStore::resetTimeSmoothers() {
    // With no line on record, the next candidate is published at once, without the 8 s wait.
    m_timeLine = {};
}

// Clears the time estimate and notifies its observers even when it was already clear: on AC and on
// machines without a battery they hear of it on every poll.
void PowerStore::dropTimeEstimate() {
    m_state.remainingMinutes.reset();
    m_state.minutesIsLiveEstimate = false;
    // Set directly because assign() would skip equal values. The bits count only during an apply,
    // which empties m_changes when it starts.
    m_changes |= PowerChange::remainingMinutes | PowerChange::minutesIsLiveEstimate;
    resetTimeSmoothers();
    clearCurrentSmoothing();
}

void PowerStore::clearCurrentSmoothing() {
    m_ampEma.reset();
}

void PowerStore::apply(const PowerPollResult& result) {
    const double now = m_deps.clock->monotonic();
    const BatSnap& s = result.snap;
    m_changes = {};
    const double w = applyBattery(s, now);
    // On battery the package cannot draw more than the battery delivers; the load-average estimate
    // easily reads twice that.
    applyPackage(result, now, policy::packageCap(s.present, s.onAC, s.charging, s.chargeW, w));
    // Emptied before the signal goes out, so the set is already clear while observers run.
    const PowerChanges what = std::exchange(m_changes, {});
    if (what) Q_EMIT changed(m_state, what);
}

double PowerStore::applyBattery(const BatSnap& s, double now) {
    const bool hold = policy::isHolding(m_minutesHoldUntil, now);

    assign(m_state.batteryPresent, s.present, PowerChange::batteryPresent);

    const QString modeKey = policy::powerModeKey(s.charging, s.onAC, s.present);
    if (modeKey != m_lastPowerModeKey) {
        m_lastPowerModeKey = modeKey;
        resetTimeSmoothers();
        // Must come before smoothCurrent() below. Going from -1500 mA to a +2000 mA sample, the
        // old value would clamp the sample to -1200 mA and move only to -1464 mA, still
        // discharging; cleared, the smoothing starts at +2000 mA.
        clearCurrentSmoothing();
        // Minutes kept from the other direction (to empty before plugging in, to full before
        // unplugging) must not be shown for the new one.
        assign(m_state.remainingMinutes, std::optional<int>(), PowerChange::remainingMinutes);
    }

    assign(m_state.levelPercent, std::clamp(s.level, 0, 100), PowerChange::levelPercent);
    assign(m_state.isCharging, s.charging, PowerChange::isCharging);
    assign(m_state.isOnAC, s.onAC, PowerChange::isOnAC);
    assign(m_state.batterySourcesUsed, s.sourcesLabel.isEmpty() ? QStringLiteral("—") : s.sourcesLabel,
           PowerChange::batterySourcesUsed);

    m_ampEma = policy::smoothCurrent(m_ampEma, s.amperageMA, s.charging, s.onAC);
    const double w = policy::batteryWatts(s.chargeW, m_ampEma, s.voltageMV);

    // The smoothing moves even when nothing is published, hence its own field. From 10.0 W, a poll
    // of 11 W gives 10.15 W and stays unpublished; a poll of 12 W gives 10.3 W and is published.
    const policy::ChargeWatts charge = policy::smoothChargeWatts({m_chargeEma, m_state.chargeWatts}, w);
    m_chargeEma = charge.ema;
    assign(m_state.chargeWatts, charge.published, PowerChange::chargeWatts);

    assign(m_state.cycleCount, s.cycles, PowerChange::cycleCount);
    assign(m_state.healthPercent, s.health, PowerChange::healthPercent);
    assign(m_state.capacityRaw, s.rawMax, PowerChange::capacityRaw);
    assign(m_state.designCapacity, s.design, PowerChange::designCapacity);

    // Needs the charge watts published above, and must precede the texts, which read the minutes
    // it sets.
    applyTime(s, hold, w);
    applyTexts(s, now, hold, w);
    return w;
}

void PowerStore::applyTime(const BatSnap& s, bool hold, double w) {
    const policy::TimeEstimate e =
        policy::estimateTime(s, hold, m_ampEma, shownBatteryWatts(w), m_state.remainingMinutes.has_value());
    if (e.minutes) assign(m_state.remainingMinutes, e.minutes, PowerChange::remainingMinutes);
    assign(m_state.minutesIsLiveEstimate, e.live, PowerChange::minutesIsLiveEstimate);
    assign(m_state.timeEstimateSource, e.source, PowerChange::timeEstimateSource);
}

void PowerStore::applyTexts(const BatSnap& s, double now, bool hold, double w) {
    const QString status = policy::statusLine(s, shownBatteryWatts(w));
    if (!s.present) {
        // Without a battery the line is set as it stands, outside the publishing rule.
        assign(m_state.statusText, status, PowerChange::statusText);
        assign(m_state.timeText, policy::timeLine(s, hold, m_state.remainingMinutes, m_timeLine.text),
               PowerChange::timeText);
        dropTimeEstimate();
        return;
    }
    // Done before the candidate is built, so the line sees no old minutes and, with the record
    // reset, is published without waiting.
    if (policy::dropsTimeEstimate(s)) dropTimeEstimate();

    const QString candidate = policy::timeLine(s, hold, m_state.remainingMinutes, m_timeLine.text);
    if (policy::publishesTimeLine(candidate, m_timeLine, m_state.remainingMinutes, now)) {
        m_timeLine = {now, candidate, m_state.remainingMinutes.value_or(-1)};
        assign(m_state.timeText, candidate, PowerChange::timeText);
    }
    assign(m_state.statusText, status, PowerChange::statusText);
}

void PowerStore::applyPackage(const PowerPollResult& r, double now, std::optional<double> cap) {
    const policy::PackageStep step = policy::smoothPackage(
        m_packageEma, m_state.packageWatts, m_state.packageSource != r.package.source, r.package.watts, cap);
    m_packageEma = step.ema;
    if (step.watts) assign(m_state.packageWatts, *step.watts, PowerChange::packageWatts);
    if (step.takeSource) assign(m_state.packageSource, r.package.source, PowerChange::packageSource);

    // Without a fresh read the shares hold defaults, which must not replace the published ones.
    // The comparison is with the published share, so slow drift adds up until it passes 0.02.
    if (r.sharesRead) {
        if (policy::shareMoved(r.shares.p, m_state.pCoreShare))
            assign(m_state.pCoreShare, r.shares.p, PowerChange::pCoreShare);
        if (policy::shareMoved(r.shares.e, m_state.eCoreShare))
            assign(m_state.eCoreShare, r.shares.e, PowerChange::eCoreShare);
    }

    constexpr int slots = kWattHistorySlots;
    // Stores the published package watts on each apply, changed or not. The ring has 700 entries,
    // so kWattHistorySlots must not exceed that.
    m_wattRing[static_cast<size_t>(m_wattIdx % slots)] = m_state.packageWatts;
    ++m_wattIdx;
    m_wattFilled = std::min(m_wattFilled + 1, slots);

    if (policy::historyDue(m_lastPublishedSpark, now, m_fastMode, m_wattFilled)) {
        const int n = m_wattFilled;
        // The oldest sample kept. With 5 slots and 7 samples written, start is 2 and the loop
        // reads slots 2, 3, 4, 0, 1.
        const qint64 start = m_wattIdx - n;
        QList<double> history;
        history.reserve(n);
        for (int i = 0; i < n; ++i)
            history.append(m_wattRing[static_cast<size_t>(((start + i) % slots + slots) % slots)]);
        QList<double> spark = policy::sparkline(history);
        m_state.wattHistory = std::move(history);
        m_state.wattHistorySpark = std::move(spark);
        m_changes |= PowerChange::wattHistory | PowerChange::wattHistorySpark;
        m_lastPublishedSpark = now;
    }

    if (policy::drainLogDue(m_lastDrainLog, now)) {
        // Advanced even when no record is handed over, so an unknown level is tried again 30 s
        // later, not on the next apply.
        m_lastDrainLog = now;
        if (m_handOffs.recordPower && levelKnown())
            m_handOffs.recordPower(m_state.levelPercent, m_state.packageWatts, m_state.chargeWatts,
                                   m_state.isCharging);
    }
    if (m_handOffs.evaluateDrain) {
        const bool onBattery = policy::onBattery(m_state.batteryPresent, m_state.isOnAC, m_state.isCharging);
        // An unknown level is published as 0; passing false then keeps it from counting as an
        // empty battery being drained.
        m_handOffs.evaluateDrain(m_state.levelPercent, onBattery && levelKnown());
    }

    const double interval = currentInterval();
    // Replacing the timer starts its wait again, so a matching one is left running. Without a
    // timer the running interval is 0, so an apply() before start() also starts the polling.
    if (policy::needsRetime(timerInterval(), interval)) restartTimer(interval);
}

} // namespace tessal
