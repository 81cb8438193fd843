#include "app/TessalStatusCopy.h"

#include "telemetry/PowerStore.h"

namespace tessal {

PowerStatusValues PowerStatusValues::from(const PowerStore& power) {
    return PowerStatusValues{power.batteryPresent(), power.isCharging(), power.isOnAC(),
                             power.levelPercent(),   power.timeText(),   power.statusText()};
}

QString TessalStatusCopy::powerSourceLine(const PowerStatusValues& power) {
    if (power.batteryPresent && !power.isCharging && !power.isOnAC) return QStringLiteral("Battery");
    return QStringLiteral("Power Adapter");
}

QString TessalStatusCopy::powerSourceLine(const PowerStore& power) {
    return powerSourceLine(PowerStatusValues::from(power));
}

QString TessalStatusCopy::timeDetail(const PowerStatusValues& power) {
    if (!power.batteryPresent) return QStringLiteral("AC power");
    if (power.isCharging) return power.timeText;
    if (power.isOnAC) return power.levelPercent > 99 ? QStringLiteral("Fully Charged") : power.statusText;
    return power.timeText;
}

QString TessalStatusCopy::timeDetail(const PowerStore& power) {
    return timeDetail(PowerStatusValues::from(power));
}

} // namespace tessal
