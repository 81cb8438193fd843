#pragma once

#include <QVariantMap>

#include <optional>

namespace tessal::platform {

// The smart-battery registry entry: one property map. Numbers are qlonglong (or qulonglong for
// values that a gauge reports as unsigned 64-bit), Booleans are numbers 0/1, nested dictionaries
// are QVariantMap ("BatteryData", "PowerTelemetryData", "AdapterDetails", "ChargerData"), arrays
// are QVariantList. Keys used: "AppleRawCurrentCapacity", "AppleRawMaxCapacity",
// "NominalChargeCapacity", "CurrentCapacity", "DesignCapacity", "CycleCount", "IsCharging",
// "ExternalConnected", "AppleRawExternalConnected", "FullyCharged", "AppleRawBatteryVoltage",
// "Voltage", "InstantAmperage", "Amperage", "TimeRemaining", "AvgTimeToFull", "AvgTimeToEmpty";
// capacities in mAh, voltages in mV, currents in mA (negative while discharging), times in minutes.
class BatteryRegistry {
public:
    virtual ~BatteryRegistry() = default;
    // nullopt when the machine has no battery entry.
    virtual std::optional<QVariantMap> smartBattery() = 0;
};

} // namespace tessal::platform
