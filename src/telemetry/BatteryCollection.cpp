/*
 * Runs one battery poll by gathering readings from the power sources, the registry and the tools,
 * then passing the list on to be merged. A source that is missing still adds a reading under its
 * name, so the merge sees a gap instead of a failure. The tools come last because whether pmset is
 * run can depend on what the power sources said.
 */
#include "telemetry/BatteryCollection.h"

#include "telemetry/BatteryMerge.h"
#include "telemetry/BatteryReaders.h"
#include "telemetry/TextReaders.h"

namespace tessal {

QList<BatSourceReading> collectBatteryReadings(const BatteryInputs& inputs, bool includeShellCrossCheck) {
    QList<BatSourceReading> readings;
    const std::optional<QList<QVariantMap>> sources =
        inputs.powerSources ? inputs.powerSources->copyPowerSources() : std::nullopt;
    // The registry entry is looked up once and handed to all three registry readers.
    const std::optional<QVariantMap> entry = inputs.registry ? inputs.registry->smartBattery() : std::nullopt;

    const BatSourceReading iops = readBatteryIOPS(sources);
    readings << iops << readBatterySmartBattery(entry) << readBatteryGauge(entry)
             << readBatteryTelemetry(entry);

    // Kept as a lambda so that the tool runs only in a branch that calls it.
    auto pmset = [&] {
        return inputs.tools ? readBatteryPmset(*inputs.tools) : emptyReading(QStringLiteral("pmset"));
    };
    if (includeShellCrossCheck) {
        readings << pmset();
        readings << (inputs.tools ? readBatteryIoreg(*inputs.tools) : emptyReading(QStringLiteral("ioreg")));
    } else if (!iops.level || !iops.minutes) {
        readings << pmset();
    }
    return readings;
}

BatSnap readBattery(const BatteryInputs& inputs, bool includeShellCrossCheck,
                    QList<BatSourceReading>* readingsOut) {
    const QList<BatSourceReading> readings = collectBatteryReadings(inputs, includeShellCrossCheck);
    if (readingsOut) *readingsOut = readings;
    return mergeBatteryReadings(readings);
}

} // namespace tessal
