#pragma once

#include <QString>

namespace tessal {

class PowerStore;

// The power store's values the status texts read.
struct PowerStatusValues {
    bool batteryPresent = false;
    bool isCharging = false;
    bool isOnAC = false;
    int levelPercent = 0;
    QString timeText;
    QString statusText;

    static PowerStatusValues from(const PowerStore& power);
};

// The one-line texts of the power source and the time detail. Stateless; main thread only.
struct TessalStatusCopy {
    // "Battery" while running on the battery, "Power Adapter" otherwise (no battery, charging, on AC).
    static QString powerSourceLine(const PowerStatusValues& power);
    static QString powerSourceLine(const PowerStore& power);

    // "AC power" without a battery; the time text while charging or on battery; on AC and not
    // charging "Fully Charged" above 99 %, else the status text.
    static QString timeDetail(const PowerStatusValues& power);
    static QString timeDetail(const PowerStore& power);
};

} // namespace tessal
