#pragma once

#include "telemetry/BatteryTypes.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Readers of the power-source list and of the smart-battery registry entry. Each is a pure function
// of what the platform handed over, never fails, and leaves absent what its source does not give.
namespace tessal {

// Bounds on the magnitude of a pack current (mA) and of the telemetry battery power (mW).
inline constexpr qint64 kMaxCurrentMA = 30000;
inline constexpr qint64 kMaxBatteryPowerMW = 50000;
// No laptop pack draws or takes more than this; a larger battery power is a misread figure.
inline constexpr double kMaxBatteryWatts = 250.0;

// Battery watts that a reading may carry: finite, above 0 and at most kMaxBatteryWatts.
inline bool plausibleWatts(double w) {
    return w > 0 && w <= kMaxBatteryWatts; // false for NaN too
}

// A reading of the given name with every other field absent.
BatSourceReading emptyReading(const QString& name);

// "IOPS": the internal battery among the power sources' description dictionaries.
BatSourceReading readBatteryIOPS(const std::optional<QList<QVariantMap>>& sources);
// "SmartBattery": the registry entry's own properties (and its "BatteryData" where they are missing).
BatSourceReading readBatterySmartBattery(const std::optional<QVariantMap>& entry);
// "Gauge": the entry's "BatteryData" dictionary.
BatSourceReading readBatteryGauge(const std::optional<QVariantMap>& entry);
// "Telemetry": the entry's "PowerTelemetryData" dictionary.
BatSourceReading readBatteryTelemetry(const std::optional<QVariantMap>& entry);

namespace battery {

// The property under key as a string-keyed dictionary; absent when missing, not a dictionary or empty.
std::optional<QVariantMap> propDict(const QVariantMap& entry, const QString& key);
// The integer value of a number (Booleans count as 0/1, reals are truncated); absent otherwise.
std::optional<qint64> dictInt(const QVariantMap& dict, const QString& key);
// The same rule for a power-source description.
std::optional<qint64> iopsInt(const QVariantMap& description, const QString& key);
// The real value of a number; absent otherwise.
std::optional<double> dictReal(const QVariantMap& dict, const QString& key);
// A number read as a Boolean (non-zero is true); absent when missing or not a number.
std::optional<bool> dictBool(const QVariantMap& dict, const QString& key);

// A current (or power) that a gauge may report as an unsigned 64-bit pattern: the unsigned value as a
// signed pattern, else the signed value, else the low 32 bits as a signed 32-bit value, whichever first
// lies within +-bound. Absent when the value is not a number or none of the three fits.
std::optional<qint64> decodeCurrent(const QVariant& value, qint64 bound);
// As decodeCurrent, but when nothing fits the last candidate (the 32-bit one) is returned anyway.
std::optional<qint64> decodeCurrentUnbounded(const QVariant& value, qint64 bound);

} // namespace battery

} // namespace tessal
