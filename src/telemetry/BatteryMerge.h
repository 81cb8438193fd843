#pragma once

#include "telemetry/BatteryTypes.h"

#include <QList>

#include <optional>

namespace tessal {

// Minutes a source may report: 1..65534, at most 8 h to full while charging, at most 20 h to empty on
// battery, and none at all on AC while not charging.
bool minutesAcceptable(int minutes, bool charging, bool onAC);

// The name a reading is credited under in the sources label: its origin, else the backend that
// gives readings of its name on this system ("UPower" for the power sources, "sysfs" for the
// registry's three readings).
QString sourceLabel(const BatSourceReading& reading);

// Merges the readings of one poll (in collection order) field by field into one snapshot. Pure.
BatSnap mergeBatteryReadings(const QList<BatSourceReading>& readings);

// Minutes to empty (or to full while charging) estimated from the capacities, current and power of
// a snapshot; absent when they do not allow a plausible estimate. Pure.
std::optional<int> computeLiveRemainingMinutes(const BatSnap& snap);

} // namespace tessal
