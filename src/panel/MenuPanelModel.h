#pragma once

#include "app/TessalStatusCopy.h"
#include "history/ProcessEnergyStore.h"
#include "panel/PanelViewState.h"
#include "telemetry/PowerState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tessal {

class Clock;
class PowerStore;
class Timer;

// The values behind the menu panel. While the popover is open it copies the power store and the
// process energy store every 0.45 s and assigns each published field only when it really changed
// (watts and app watts with a margin), so an idle refresh notifies nobody. While the popover is
// closed it does nothing and keeps its last values. Main thread only.
class MenuPanelModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int levelPercent READ levelPercent NOTIFY levelPercentChanged)
    Q_PROPERTY(bool isCharging READ isCharging NOTIFY isChargingChanged)
    Q_PROPERTY(bool isOnAC READ isOnAC NOTIFY isOnACChanged)
    Q_PROPERTY(bool batteryPresent READ batteryPresent NOTIFY batteryPresentChanged)
    Q_PROPERTY(double packageWatts READ packageWatts NOTIFY packageWattsChanged)
    Q_PROPERTY(QString timeDetail READ timeDetail NOTIFY timeDetailChanged)
    Q_PROPERTY(QString powerSource READ powerSource NOTIFY powerSourceChanged)
    Q_PROPERTY(bool lowPower READ lowPower NOTIFY lowPowerChanged)
    Q_PROPERTY(QVariant cycleCount READ cycleCountVariant NOTIFY cycleCountChanged)
    Q_PROPERTY(QVariant healthPercent READ healthPercentVariant NOTIFY healthPercentChanged)
    Q_PROPERTY(QList<tessal::ProcEnergy> topApps READ topApps NOTIFY topAppsChanged)

public:
    // Where a refresh reads from; each is asked on the main thread. An empty function reads as
    // nothing known (a default power state, an empty list, Low Power Mode off).
    struct Sources {
        std::function<PowerState()> power;
        std::function<QList<ProcEnergy>()> topProcesses;
        std::function<bool()> lowPowerMode;
        Clock* clock = nullptr; // required
    };

    static constexpr double kTickTolerance = 0.12;
    static constexpr int kTopAppCount = 5;
    // Package watts are compared after rounding to 0.1 W, with this margin.
    static constexpr double kWattsMargin = 0.05;
    // A top app's estimate must move by more than this to replace the list.
    static constexpr double kAppWattsMargin = 0.12;

    explicit MenuPanelModel(Sources sources, QObject* parent = nullptr);
    ~MenuPanelModel() override;

    // Idle -> tracking: one refresh now, then one every kMenuPanelTick. Nothing when tracking.
    void startTracking();
    // Back to idle; harmless when idle.
    void stopTracking();
    void refreshNow();

    bool isTracking() const { return m_tracking; }
    bool hasTimer() const { return m_timer != nullptr; }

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
    void levelPercentChanged();
    void isChargingChanged();
    void isOnACChanged();
    void batteryPresentChanged();
    void packageWattsChanged();
    void timeDetailChanged();
    void powerSourceChanged();
    void lowPowerChanged();
    void cycleCountChanged();
    void healthPercentChanged();
    void topAppsChanged();

private:
    QVariant cycleCountVariant() const;
    QVariant healthPercentVariant() const;

    Sources m_sources;
    Clock* m_clock;
    PanelModelValues m_values;
    std::unique_ptr<Timer> m_timer;
    bool m_tracking = false;
};

} // namespace tessal
