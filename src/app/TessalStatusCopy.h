#pragma once

#include "telemetry/PowerState.h"

#include <QString>

namespace tessal {

// The one-line texts of the power source and the time detail. Stateless; main thread only.
struct TessalStatusCopy {
    // "Battery" while running on the battery, "Power Adapter" otherwise (no battery, charging, on AC).
    static QString powerSourceLine(const PowerState& power);

    // "AC power" without a battery; the time text while charging or on battery; on AC and not
    // charging "Fully Charged" above 99 %, else the status text.
    static QString timeDetail(const PowerState& power);
};

} // namespace tessal
