#pragma once

#include <QList>
#include <QVariantMap>

#include <optional>

namespace tessal::platform {

// The machine's power sources, each as a description dictionary with the keys the battery
// readers look up: "Type" ("InternalBattery", …), "Name", "Current Capacity", "Max Capacity",
// "Power Source State" ("AC Power" / "Battery Power"), "Is Charging" (bool), "Time to Empty" and
// "Time to Full Charge" (minutes; -1 while the OS is still calculating).
class PowerSources {
public:
    virtual ~PowerSources() = default;
    // nullopt when the power-source information cannot be read at all.
    virtual std::optional<QList<QVariantMap>> copyPowerSources() = 0;
};

} // namespace tessal::platform
