/*
 * Holds the values the menu panel shows and publishes each update as one signal with a mask of
 * what changed. Every input passes through a take step that compares it with m_values, stores what
 * differs and returns the changed bits, which announce emits unless there are none. Store
 * notifications get through only while m_tracking is set; refreshNow reads the sources either way.
 */
#include "panel/MenuPanelModel.h"

#include <cmath>
#include <utility>

namespace tessal {
namespace {

template <typename T> void take(T& field, const T& value, PanelChanges& what, PanelChange change) {
    if (field == value) return;
    field = value;
    what |= change;
}

} // namespace

MenuPanelModel::MenuPanelModel(Sources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)) {}

MenuPanelModel::~MenuPanelModel() = default;

void MenuPanelModel::startTracking() {
    if (m_tracking) return;
    // Set before the refresh, so a slot run by its signal already sees tracking on.
    m_tracking = true;
    refreshNow();
}

void MenuPanelModel::stopTracking() {
    m_tracking = false;
}

// With 7.3 held, a reading of 7.34 rounds to 7.3 and is ignored, while 7.36 rounds to 7.4 and is
// taken.
bool MenuPanelModel::packageWattsMoved(double current, double store) {
    const double rounded = std::round(store * 10.0) / 10.0;
    return std::abs(current - rounded) >= kWattsMargin;
}

// The comparison is with the held list, not the last reading, so small steps add up: from 1.00 W,
// 1.10 is ignored but 1.13 then counts.
bool MenuPanelModel::topAppsMoved(const QList<ProcEnergy>& current, const QList<ProcEnergy>& next) {
    if (current.size() != next.size()) return true;
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (current.at(i).id != next.at(i).id) return true;
        if (std::abs(current.at(i).estimatedWatts - next.at(i).estimatedWatts) > kAppWattsMargin) return true;
    }
    return false;
}

void MenuPanelModel::refreshNow() {
    const PowerState power = m_sources.power ? m_sources.power() : PowerState{};
    PanelChanges what = takePower(power);
    what |= takeLowPower();
    what |= takeTopApps();
    announce(what);
}

void MenuPanelModel::powerChanged(const PowerState& state, PowerChanges what) {
    if (!m_tracking || !(what & kShownPowerFields)) return;
    announce(takePower(state));
}

void MenuPanelModel::processesChanged() {
    if (m_tracking) announce(takeTopApps());
}

void MenuPanelModel::lowPowerModeChanged() {
    if (m_tracking) announce(takeLowPower());
}

PanelChanges MenuPanelModel::takePower(const PowerState& power) {
    PanelModelValues& v = m_values;
    PanelChanges what;
    take(v.levelPercent, power.levelPercent, what, PanelChange::levelPercent);
    take(v.isCharging, power.isCharging, what, PanelChange::isCharging);
    take(v.isOnAC, power.isOnAC, what, PanelChange::isOnAC);
    take(v.batteryPresent, power.batteryPresent, what, PanelChange::batteryPresent);
    if (packageWattsMoved(v.packageWatts, power.packageWatts)) {
        v.packageWatts = power.packageWatts;
        what |= PanelChange::packageWatts;
    }
    // Both texts are compared as finished wording, so a state change that leaves the wording alone
    // sets no bit.
    take(v.timeDetail, TessalStatusCopy::timeDetail(power), what, PanelChange::timeDetail);
    take(v.powerSource, TessalStatusCopy::powerSourceLine(power), what, PanelChange::powerSource);
    take(v.cycleCount, power.cycleCount, what, PanelChange::cycleCount);
    take(v.healthPercent, power.healthPercent, what, PanelChange::healthPercent);
    return what;
}

PanelChanges MenuPanelModel::takeLowPower() {
    PanelChanges what;
    take(m_values.lowPower, m_sources.lowPowerMode ? m_sources.lowPowerMode() : false, what,
         PanelChange::lowPower);
    return what;
}

PanelChanges MenuPanelModel::takeTopApps() {
    QList<ProcEnergy> top = m_sources.topProcesses ? m_sources.topProcesses() : QList<ProcEnergy>{};
    // Cut before comparing, so changes past the fifth entry cause no signal. The source's order is
    // kept.
    if (top.size() > kTopAppCount) top.resize(kTopAppCount);
    if (!topAppsMoved(m_values.topApps, top)) return {};
    m_values.topApps = std::move(top);
    return PanelChange::topApps;
}

void MenuPanelModel::announce(PanelChanges what) {
    if (what) Q_EMIT changed(m_values, what);
}

} // namespace tessal
