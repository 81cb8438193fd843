/*
 * Polls the power and process sources and publishes what has moved. startTracking() refreshes once
 * and then has a clock timer call refreshNow() until stopTracking() drops the timer. Each refresh
 * compares the readings with m_values, stores those that differ and emits their signals last.
 */
#include "panel/MenuPanelModel.h"

#include "app/BatteryMenuChrome.h"
#include "base/Clock.h"
#include "base/Constants.h"
#include "telemetry/PowerStore.h"

#include <QPointer>

#include <cmath>

namespace tessal {

MenuPanelModel::MenuPanelModel(Sources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_clock(m_sources.clock) {
    Q_ASSERT(m_clock);
}

MenuPanelModel::~MenuPanelModel() = default;

void MenuPanelModel::startTracking() {
    if (m_tracking) return;
    m_tracking = true;
    // m_tracking is already set, so a slot that calls startTracking() again during this refresh
    // returns at once.
    refreshNow();
    m_timer = m_clock->createTimer();
    // The guarded pointer turns a timeout that comes after the model's end into nothing.
    m_timer->onTimeout = [model = QPointer<MenuPanelModel>(this)] {
        if (model) model->refreshNow();
    };
    m_timer->start(kMenuPanelTick, kTickTolerance);
}

void MenuPanelModel::stopTracking() {
    m_tracking = false;
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
}

bool MenuPanelModel::packageWattsMoved(double current, double store) {
    // Only the store's side is rounded. From a current 5.00, a reading of 5.04 rounds to 5.0 and
    // is ignored, while 5.06 rounds to 5.1 and counts as moved.
    const double rounded = std::round(store * 10.0) / 10.0;
    return std::abs(current - rounded) >= kWattsMargin;
}

bool MenuPanelModel::topAppsMoved(const QList<ProcEnergy>& current, const QList<ProcEnergy>& next) {
    if (current.size() != next.size()) return true;
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (current.at(i).id != next.at(i).id) return true;
        // The comparison is with the last published list, so slow drift adds up: from 1.00 W, 1.08
        // W is held back, but 1.16 W replaces the list.
        if (std::abs(current.at(i).estimatedWatts - next.at(i).estimatedWatts) > kAppWattsMargin) return true;
    }
    return false;
}

void MenuPanelModel::refreshNow() {
    const PowerState power = m_sources.power ? m_sources.power() : PowerState{};
    PanelModelValues& v = m_values;

    // Each field is assigned and announced only when it changed; the signals go out after every
    // field is in place, so an observer never sees half a refresh.
    QList<void (MenuPanelModel::*)()> changed;
    const auto assign = [&changed](auto& field, const auto& value, void (MenuPanelModel::*signal)()) {
        if (field == value) return;
        field = value;
        changed.append(signal);
    };

    assign(v.levelPercent, power.levelPercent, &MenuPanelModel::levelPercentChanged);
    assign(v.isCharging, power.isCharging, &MenuPanelModel::isChargingChanged);
    assign(v.isOnAC, power.isOnAC, &MenuPanelModel::isOnACChanged);
    assign(v.batteryPresent, power.batteryPresent, &MenuPanelModel::batteryPresentChanged);
    if (packageWattsMoved(v.packageWatts, power.packageWatts)) {
        v.packageWatts = power.packageWatts;
        changed.append(&MenuPanelModel::packageWattsChanged);
    }
    assign(v.timeDetail, TessalStatusCopy::timeDetail(power), &MenuPanelModel::timeDetailChanged);
    assign(v.powerSource, TessalStatusCopy::powerSourceLine(power), &MenuPanelModel::powerSourceChanged);
    assign(v.lowPower, m_sources.lowPowerMode ? m_sources.lowPowerMode() : false,
           &MenuPanelModel::lowPowerChanged);
    assign(v.cycleCount, power.cycleCount, &MenuPanelModel::cycleCountChanged);
    assign(v.healthPercent, power.healthPercent, &MenuPanelModel::healthPercentChanged);

    QList<ProcEnergy> top = m_sources.topProcesses ? m_sources.topProcesses() : QList<ProcEnergy>{};
    // Cut before the comparison, so a change below the fifth place notifies nobody.
    if (top.size() > kTopAppCount) top.resize(kTopAppCount);
    if (topAppsMoved(v.topApps, top)) {
        v.topApps = std::move(top);
        changed.append(&MenuPanelModel::topAppsChanged);
    }

    for (const auto signal : changed)
        Q_EMIT(this->*signal)();
}

// An unknown count gives an invalid QVariant, which readers can tell from a count of 0.
QVariant MenuPanelModel::cycleCountVariant() const {
    return m_values.cycleCount ? QVariant(*m_values.cycleCount) : QVariant();
}

QVariant MenuPanelModel::healthPercentVariant() const {
    return m_values.healthPercent ? QVariant(*m_values.healthPercent) : QVariant();
}

} // namespace tessal
