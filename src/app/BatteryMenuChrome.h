#pragma once

#include "base/Settings.h"
#include "platform/DesktopIntegration.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace tessal {

// How every battery view names, colours and words the battery state. Stateless; the only value
// kept is the critical-battery percent in the settings. Main thread only.
struct BatteryMenuChrome {
    // The colour class of a battery glyph.
    enum class BatteryTint { normal, charging, lowPower, critical };

    // The case's name: "normal", "charging", "lowPower", "critical".
    static QString tintName(BatteryTint tint);
    // The tint's fixed colour; normal has none (an invalid QColor): draw in the foreground colour.
    static QColor tintColor(BatteryTint tint);

    // "powerplug.fill" without a battery; else "battery.<0|25|50|75|100>", with ".bolt" while
    // charging or on AC below 100 %.
    static QString batterySymbol(int level, bool charging, bool onAC, bool present);

    // First rule that holds: no battery -> normal; charging; Low Power Mode -> lowPower; on AC ->
    // normal; level at or below the critical percent -> critical; else normal.
    static BatteryTint batteryTint(int level, bool charging, bool onAC, bool present, bool lowPower,
                                   int criticalPercent);

    // "High" from 80 %, "Moderate" from 25 %, else "Low".
    static QString volkoEnergyLabel(double cpuPercent);
    // The energy word below 0.08 W (or for no usable figure), else "12 W", "4.2 W", "0.35 W" as
    // printf would write them, whatever the user's locale.
    static QString energyLabel(double cpuPercent, double estimatedWatts);

    // The stored percent clamped into 5...50; 20 when absent or not an integer. It is changed
    // through DisplayPrefs, which announces it.
    static int criticalBatteryPercent(const Settings& settings);

    // Opens the desktop's power settings: the first page that starts, else the settings application
    // itself (its outcome ignored).
    static void openBatterySettings(platform::SettingsLauncher& launcher);
    // Whether the running desktop has anything openBatterySettings can start.
    static bool hasBatterySettings(const platform::SettingsLauncher& launcher);
};

} // namespace tessal
