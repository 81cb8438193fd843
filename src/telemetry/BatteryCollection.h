#pragma once

#include "platform/BatteryRegistry.h"
#include "platform/PowerSources.h"
#include "platform/ToolRunner.h"
#include "telemetry/BatteryTypes.h"

#include <QList>

namespace tessal {

// Where the battery readings of one poll come from. A null pointer is a source the machine lacks.
struct BatteryInputs {
    platform::PowerSources* powerSources = nullptr;
    platform::BatteryRegistry* registry = nullptr;
    platform::ToolRunner* tools = nullptr;
};

// Collects the readings of one poll in their fixed order ("IOPS", "SmartBattery", "Gauge", "Telemetry",
// then "pmset" and "ioreg" when the cross-check is due, or "pmset" alone when the power-source reading
// lacks a level or a time) and merges them. Blocks while a tool runs; call it on the power work queue.
QList<BatSourceReading> collectBatteryReadings(const BatteryInputs& inputs, bool includeShellCrossCheck);
BatSnap readBattery(const BatteryInputs& inputs, bool includeShellCrossCheck,
                    QList<BatSourceReading>* readingsOut = nullptr);

} // namespace tessal
