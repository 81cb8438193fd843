#pragma once

#include "app/TessalStatusCopy.h"
#include "history/ProcessEnergyStore.h"
#include "panel/PanelViewState.h"
#include "telemetry/PowerState.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tessal {

// One bit per value of the menu panel model: which of them one update changed.
enum class PanelChange : quint32 {
    levelPercent = 1U << 0,
    isCharging = 1U << 1,
    isOnAC = 1U << 2,
    batteryPresent = 1U << 3,
    packageWatts = 1U << 4,
    timeDetail = 1U << 5,
    powerSource = 1U << 6,
    lowPower = 1U << 7,
    cycleCount = 1U << 8,
    healthPercent = 1U << 9,
    topApps = 1U << 10,
};
Q_DECLARE_FLAGS(PanelChanges, PanelChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(PanelChanges)

// The values behind the menu panel. While the popover is open it follows the power store, the
// process energy store and Low Power Mode as they announce changes, and takes each value only when
// it really changed (watts and app watts with a margin); an update that changed nothing announces
// nothing, so the panel is not rebuilt. While the popover is closed it does nothing and keeps its
// last values. Main thread only.
class MenuPanelModel final : public QObject {
    Q_OBJECT

public:
    // Where a refresh reads from; each is asked on the main thread. An empty function reads as
    // nothing known (a default power state, an empty list, Low Power Mode off).
    struct Sources {
        std::function<PowerState()> power;
        std::function<QList<ProcEnergy>()> topProcesses;
        std::function<bool()> lowPowerMode;
    };

    static constexpr int kTopAppCount = 5;
    // Package watts are compared after rounding to 0.1 W, with this margin.
    static constexpr double kWattsMargin = 0.05;
    // A top app's estimate must move by more than this to replace the list.
    static constexpr double kAppWattsMargin = 0.12;
    // The power store's fields the panel shows.
    static constexpr PowerChanges kShownPowerFields =
        PowerChange::levelPercent | PowerChange::isCharging | PowerChange::isOnAC |
        PowerChange::batteryPresent | PowerChange::packageWatts | PowerChange::timeText |
        PowerChange::statusText | PowerChange::cycleCount | PowerChange::healthPercent;

    explicit MenuPanelModel(Sources sources, QObject* parent = nullptr);
    ~MenuPanelModel() override;

    // Idle -> tracking: one refresh now, then the stores' changes as they come. Nothing when
    // tracking.
    void startTracking();
    // Back to idle; harmless when idle.
    void stopTracking();
    // Reads every source now.
    void refreshNow();

    // The stores' announcements; while idle they are ignored.
    void powerChanged(const tessal::PowerState& state, tessal::PowerChanges what);
    void processesChanged();
    void lowPowerModeChanged();

    bool isTracking() const { return m_tracking; }

    int levelPercent() const { return m_values.levelPercent; }
    bool isCharging() const { return m_values.isCharging; }
    bool isOnAC() const { return m_values.isOnAC; }
    bool batteryPresent() const { return m_values.batteryPresent; }
    double packageWatts() const { return m_values.packageWatts; }
    QString timeDetail() const { return m_values.timeDetail; }
    QString powerSource() const { return m_values.powerSource; }
    bool lowPower() const { return m_values.lowPower; }
    std::optional<int> cycleCount() const { return m_values.cycleCount; }
    std::optional<int> healthPercent() const { return m_values.healthPercent; }
    QList<ProcEnergy> topApps() const { return m_values.topApps; }

    // All published values at once, for the view-state builders.
    const PanelModelValues& values() const { return m_values; }

    // The threshold rules, public for tests.
    // True when the store's watts, rounded to 0.1 W (halves away from zero), lie 0.05 W or more
    // from the model's current value.
    static bool packageWattsMoved(double current, double store);
    // True when the lists differ in length, or at some position in pid or by more than 0.12 W.
    static bool topAppsMoved(const QList<ProcEnergy>& current, const QList<ProcEnergy>& next);

Q_SIGNALS:
    // Once per update that changed a value, after every value of it is in place.
    void changed(const tessal::PanelModelValues& values, tessal::PanelChanges what);

private:
    PanelChanges takePower(const PowerState& power);
    PanelChanges takeLowPower();
    PanelChanges takeTopApps();
    void announce(PanelChanges what);

    Sources m_sources;
    PanelModelValues m_values;
    bool m_tracking = false;
};

} // namespace tessal
