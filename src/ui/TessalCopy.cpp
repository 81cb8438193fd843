/*
 * Supplies the fixed interface texts and chooses the wording for a given power state. The two
 * builders keep no state and test their conditions in order, so the first match decides.
 */
#include "ui/TessalCopy.h"

#include "history/DrainAnalysis.h"

namespace tessal::ui::TessalCopy {

QString fullWindow() {
    return QStringLiteral("Full Window");
}
QString batteryMenu() {
    return QStringLiteral("Battery Menu");
}
QString powerDraw() {
    return QStringLiteral("Processor power draw");
}
QString whatsUsingPower() {
    return QStringLiteral("What\u2019s using power");
}
QString whyBatteryDropped() {
    return QStringLiteral("Why did battery drop?");
}
QString useTessalAsBattery() {
    return QStringLiteral("Use Tessal as the battery icon");
}
QString nothingHeavy() {
    return QStringLiteral("Nothing heavy running right now");
}
QString whyCold() {
    return QStringLiteral("Keep Tessal open for about 15 minutes so it can learn your drain pattern.");
}
QString estimatingTime() {
    return QStringLiteral("Estimating time left\u2026");
}
QString localOnly() {
    return QStringLiteral("Local only \u00B7 no telemetry");
}
QString clickMenuDoubleWindow() {
    return QStringLiteral("Click: menu \u00B7 Double-click: full window");
}
QString calculatingPlaceholder() {
    return QStringLiteral("Calculating\u2026");
}

// Charging is tested before the level, so a battery still charging at 100 % reads "Charging" and
// not "Full". Both limits are exclusive: a drop of exactly 4 is still "On battery", and a level of
// exactly 99 is "Plugged in".
QString statusChip(const PowerState& power, const WhyDrain& why) {
    if (!power.batteryPresent) return QStringLiteral("Desktop");
    if (power.isCharging) return QStringLiteral("Charging");
    if (!power.isOnAC)
        return why.dropPercent > 4 ? QStringLiteral("Draining fast") : QStringLiteral("On battery");
    return power.levelPercent > 99 ? QStringLiteral("Full") : QStringLiteral("Plugged in");
}

QString friendlyTime(const PowerState& power) {
    if (!power.batteryPresent) return QStringLiteral("Running on power adapter");
    // The placeholder is recognised by comparing text, so whatever fills timeText has to use
    // exactly the string of calculatingPlaceholder().
    const bool missing = power.timeText == calculatingPlaceholder() || !power.remainingMinutes.has_value();
    if (missing && (!power.isOnAC || power.isCharging)) return estimatingTime();
    return power.timeText;
}

} // namespace tessal::ui::TessalCopy
