#pragma once

#include "telemetry/BatteryTypes.h"
#include "telemetry/PowerPolicy.h"
#include "telemetry/PowerState.h"
#include "telemetry/SocPower.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tessal {

class Clock;
class Executor;
class Timer;

// Everything one poll hands back to the main thread.
struct PowerPollResult {
    BatSnap snap;
    PackageReading package;
    bool sharesRead = false;
    CoreShares shares;
};

// The observable power state: battery, package watts, time remaining and the watt history.
// Every published field is assigned only on a real change (with the thresholds below), so
// observers redraw only then; each apply that assigned anything announces it once, with the new
// state and the fields it assigned, through changed(). Lives on the main thread; the slow readings
// run on the "tessalvorn.power" queue, one poll at a time.
class PowerStore final : public QObject {
    Q_OBJECT

public:
    using BatSourceReading = tessal::BatSourceReading;
    using BatSnap = tessal::BatSnap;

    // The readings a poll takes, each called on the work queue only. They capture what they need
    // (platform backends); none of them may touch the store.
    struct Readers {
        std::function<BatSnap(bool includeShellCrossCheck)> readBattery;
        std::function<PackageReading()> readPackageWattsDetailed;
        std::function<CoreShares()> readCoreShares;
    };

    struct Deps {
        Readers readers;
        Clock* clock = nullptr;              // required
        std::shared_ptr<Executor> workQueue; // "tessalvorn.power"
        std::shared_ptr<Executor> mainQueue; // hops back to the main thread
        std::function<bool()> lowPowerMode;  // absent means off
    };

    // Hand-offs of each apply: a power record for the drain log (at most every 30 s) and the drain
    // alert check (every apply). Set by the drain history once it exists.
    struct HandOffs {
        std::function<void(int level, double packageW, double chargeW, bool charging)> recordPower;
        std::function<void(int level, bool onBattery)> evaluateDrain;
    };

    explicit PowerStore(Deps deps, QObject* parent = nullptr);
    ~PowerStore() override;

    void start();
    void poll();
    double currentInterval() const;
    void restartTimer(double interval);
    void setFastMode(bool on);
    void notePowerTransition(bool wake);
    void setHandOffs(HandOffs handOffs) { m_handOffs = std::move(handOffs); }

    // One poll's results applied on the main thread (the poll posts it; tests may call it directly).
    void apply(const PowerPollResult& result);

    // All published values at once.
    const PowerState& state() const { return m_state; }

    bool batteryPresent() const { return m_state.batteryPresent; }
    int levelPercent() const { return m_state.levelPercent; }
    // False while no battery is present or no source knew a level (the published level is 0 then).
    bool levelKnown() const { return powerpolicy::levelKnown(m_state.batteryPresent, m_state.levelPercent); }
    bool isCharging() const { return m_state.isCharging; }
    bool isOnAC() const { return m_state.isOnAC; }
    double chargeWatts() const { return m_state.chargeWatts; }
    double packageWatts() const { return m_state.packageWatts; }
    QString packageSource() const { return m_state.packageSource; }
    QString batterySourcesUsed() const { return m_state.batterySourcesUsed; }
    QString timeEstimateSource() const { return m_state.timeEstimateSource; }
    double pCoreShare() const { return m_state.pCoreShare; }
    double eCoreShare() const { return m_state.eCoreShare; }
    std::optional<int> cycleCount() const { return m_state.cycleCount; }
    std::optional<int> healthPercent() const { return m_state.healthPercent; }
    std::optional<int> capacityRaw() const { return m_state.capacityRaw; }
    std::optional<int> designCapacity() const { return m_state.designCapacity; }
    QString timeText() const { return m_state.timeText; }
    QString statusText() const { return m_state.statusText; }
    std::optional<int> remainingMinutes() const { return m_state.remainingMinutes; }
    bool minutesIsLiveEstimate() const { return m_state.minutesIsLiveEstimate; }
    QList<double> wattHistory() const { return m_state.wattHistory; }
    QList<double> wattHistorySpark() const { return m_state.wattHistorySpark; }

    bool fastMode() const { return m_fastMode; }
    bool pollInFlight() const { return m_pollInFlight; }
    // The running poll timer's interval and tolerance, 0 without a timer.
    double timerInterval() const;
    double timerTolerance() const;

    static QString formatWatts(double watts); // printf's "%.1f": "12.4", always with a dot

    // The smoothed battery current in mA (negative while discharging); 0 when not smoothing.
    double smoothedCurrentMA() const { return m_ampEma.value_or(0.0); }

Q_SIGNALS:
    // Once per apply that assigned a published field, after every field of it (and the watt
    // history) is in place: the new state and which fields were assigned. The cleared time
    // estimate on AC and without a battery counts as assigned on every apply.
    void changed(const tessal::PowerState& state, tessal::PowerChanges what);

private:
    // Returns this poll's battery watts (W).
    double applyBattery(const BatSnap& s, double now);
    void applyTime(const BatSnap& s, bool hold, double w);
    void applyTexts(const BatSnap& s, double now, bool hold, double w);
    // cap: the battery's discharge watts while on battery with a known rate; no package figure
    // goes above it.
    void applyPackage(const PowerPollResult& r, double now, std::optional<double> cap);
    // The battery watts the texts show: the smoothed value when there is one, else W.
    double shownBatteryWatts(double w) const {
        return powerpolicy::shownBatteryWatts(m_state.chargeWatts, w);
    }
    void resetTimeSmoothers();
    void clearCurrentSmoothing();
    void dropTimeEstimate();
    // Assigns a published field when the value differs and notes it for this apply's changed().
    template <typename T> void assign(T& field, const T& value, PowerChange change);

    Deps m_deps;
    HandOffs m_handOffs;

    PowerState m_state;     // published
    PowerChanges m_changes; // assigned by the apply under way

    // Behaviour. Times are on the monotonic clock; absent means never.
    std::unique_ptr<Timer> m_timer;
    std::array<double, 700> m_wattRing{};
    qint64 m_wattIdx = 0;
    int m_wattFilled = 0;
    std::optional<double> m_packageEma;
    std::optional<double> m_chargeEma;
    bool m_fastMode = false;
    std::optional<double> m_lastShellCrossCheck;
    std::optional<double> m_lastDrainLog;
    std::optional<double> m_lastCoreShareRead;
    std::optional<double> m_lastPublishedSpark;
    bool m_pollInFlight = false;
    std::optional<double> m_minutesHoldUntil;
    std::optional<double> m_ampEma; // mA
    powerpolicy::TimeTextState m_timeLine;
    QString m_lastPowerModeKey;
};

} // namespace tessal
