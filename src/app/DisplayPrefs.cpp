#include "app/DisplayPrefs.h"

#include "base/Settings.h"

namespace tessal {

DisplayPrefs::DisplayPrefs(Settings& settings, QObject* parent) : QObject(parent), m_settings(settings) {}

int DisplayPrefs::criticalPercent() const {
    return criticalBatteryPercentSetting(m_settings);
}

MenuBarDisplayMode::Value DisplayPrefs::displayMode() const {
    return MenuBarDisplayMode::current(m_settings);
}

void DisplayPrefs::setCriticalPercent(int percent) {
    storeCriticalBatteryPercent(percent, m_settings);
    Q_EMIT criticalPercentChanged(criticalPercent());
}

void DisplayPrefs::setDisplayMode(MenuBarDisplayMode::Value mode) {
    MenuBarDisplayMode::set(mode, m_settings);
    Q_EMIT displayModeChanged(mode);
}

} // namespace tessal
