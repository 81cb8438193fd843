/*
 * Chooses display texts from a power state; without a battery, the charging and AC flags no longer
 * matter.
 */
#include "app/TessalStatusCopy.h"

namespace tessal {

QString TessalStatusCopy::powerSourceLine(const PowerState& power) {
    if (power.batteryPresent && !power.isCharging && !power.isOnAC) return QStringLiteral("Battery");
    return QStringLiteral("Power Adapter");
}

QString TessalStatusCopy::timeDetail(const PowerState& power) {
    if (!power.batteryPresent) return QStringLiteral("AC power");
    if (power.isCharging) return power.timeText;
    // On AC without charging, 99 still shows the status text and 100 reads "Fully Charged".
    if (power.isOnAC) return power.levelPercent > 99 ? QStringLiteral("Fully Charged") : power.statusText;
    return power.timeText;
}

} // namespace tessal
