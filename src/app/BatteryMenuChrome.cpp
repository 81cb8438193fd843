/*
 * Turns battery readings and process load into the symbol, tint and energy text of a battery menu,
 * and opens the system's battery settings. Symbol and tint are chosen independently from the same
 * readings, and a chosen tint then maps to a name or a colour. Nothing is kept between calls, so
 * results depend on the arguments alone.
 */
#include "app/BatteryMenuChrome.h"

#include "base/Constants.h"
#include "base/Format.h"

#include <cmath>

namespace tessal {

QString BatteryMenuChrome::tintName(BatteryTint tint) {
    switch (tint) {
    case BatteryTint::normal:
        return QStringLiteral("normal");
    case BatteryTint::charging:
        return QStringLiteral("charging");
    case BatteryTint::lowPower:
        return QStringLiteral("lowPower");
    case BatteryTint::critical:
        return QStringLiteral("critical");
    }
    return QStringLiteral("normal");
}

QColor BatteryMenuChrome::tintColor(BatteryTint tint) {
    switch (tint) {
    case BatteryTint::normal:
        // A default QColor is invalid, which tells the caller that this tint has no colour of its
        // own.
        return {};
    case BatteryTint::charging:
        return QColor::fromRgbF(0.22f, 0.82f, 0.42f);
    case BatteryTint::lowPower:
        return QColor::fromRgbF(0.98f, 0.78f, 0.16f);
    case BatteryTint::critical:
        return QColor::fromRgbF(0.96f, 0.28f, 0.28f);
    }
    return {};
}

QString BatteryMenuChrome::batterySymbol(int level, bool charging, bool onAC, bool present) {
    if (!present) return QStringLiteral("powerplug.fill");
    int bucket = 0;
    // Each bucket starts below its nominal level: 70 to 94 gives 75, and anything under 20,
    // negatives included, gives 0.
    if (level >= 95)
        bucket = 100;
    else if (level >= 70)
        bucket = 75;
    else if (level >= 45)
        bucket = 50;
    else if (level >= 20)
        bucket = 25;
    QString name = QStringLiteral("battery.") + QString::number(bucket);
    // On AC the bolt stays until the level reaches 100, even when not charging: 97 gives
    // "battery.100.bolt", 100 gives "battery.100".
    if (charging || (onAC && level < 100)) name += QStringLiteral(".bolt");
    return name;
}

BatteryMenuChrome::BatteryTint BatteryMenuChrome::batteryTint(int level, bool charging, bool onAC,
                                                              bool present, bool lowPower,
                                                              int criticalPercent) {
    if (!present) return BatteryTint::normal;
    // The order sets the precedence: at 5 percent in low power mode the tint is lowPower, not
    // critical, and on AC critical is never reached.
    if (charging) return BatteryTint::charging;
    if (lowPower) return BatteryTint::lowPower;
    if (onAC) return BatteryTint::normal;
    if (level <= criticalPercent) return BatteryTint::critical;
    return BatteryTint::normal;
}

QString BatteryMenuChrome::volkoEnergyLabel(double cpuPercent) {
    if (cpuPercent >= 80) return QStringLiteral("High");
    if (cpuPercent >= 25) return QStringLiteral("Moderate");
    return QStringLiteral("Low");
}

// The finite check comes first because NaN compares false with every limit and would otherwise end
// up printed as watts.
QString BatteryMenuChrome::energyLabel(double cpuPercent, double estimatedWatts) {
    // Not a number and infinities are no estimate at all.
    if (!std::isfinite(estimatedWatts) || estimatedWatts < 0.08) return volkoEnergyLabel(cpuPercent);
    // Decimals shrink as the value grows: 12.3 is formatted with none, 2.5 with one, 0.5 with two.
    if (estimatedWatts >= 10) return formatFixed(estimatedWatts, 0) + QStringLiteral(" W");
    if (estimatedWatts >= 1) return formatFixed(estimatedWatts, 1) + QStringLiteral(" W");
    return formatFixed(estimatedWatts, 2) + QStringLiteral(" W");
}

int BatteryMenuChrome::criticalBatteryPercent(const Settings& settings) {
    return criticalBatteryPercentSetting(settings);
}

bool BatteryMenuChrome::hasBatterySettings(const platform::SettingsLauncher& launcher) {
    return !launcher.batterySettingsCommands().isEmpty() || !launcher.settingsAppCommands().isEmpty();
}

// Battery pages are tried before the general settings app, and the first command that opens ends
// the search; if none does, the caller is not told.
void BatteryMenuChrome::openBatterySettings(platform::SettingsLauncher& launcher) {
    for (const platform::LaunchCommand& page : launcher.batterySettingsCommands()) {
        if (launcher.open(page.program, page.arguments)) return;
    }
    for (const platform::LaunchCommand& app : launcher.settingsAppCommands()) {
        if (launcher.open(app.program, app.arguments)) return;
    }
}

} // namespace tessal
