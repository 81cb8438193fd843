#pragma once

#include "platform/ToolRunner.h"
#include "telemetry/BatteryTypes.h"

#include <QString>
#include <QStringList>

// Battery cross-checks from the text that pmset and ioreg print, where a machine has them. Linux
// distributions ship neither: /usr/bin/pmset and /usr/sbin/ioreg are absent, the tool runner reports
// that they could not be started, and both readings come back empty (the merge then leaves them out).
// The parsers are pure functions of the text; the readers run the tool and parse what it printed.
namespace tessal {

// How long a tool may run before it is killed and its output dropped.
inline constexpr int kToolTimeoutMs = 5000;

// The tool's standard output as text; "" when it could not be started, ran past the time limit or
// printed something that is not UTF-8.
QString shellCapture(platform::ToolRunner& tools, const QString& path, const QStringList& args);

// Reading "pmset" from the output of `pmset -g batt`.
BatSourceReading parsePmset(const QString& text);
// Reading "ioreg" from the output of `ioreg -rn AppleSmartBattery -c AppleSmartBattery`.
BatSourceReading parseIoreg(const QString& text);

BatSourceReading readBatteryPmset(platform::ToolRunner& tools);
BatSourceReading readBatteryIoreg(platform::ToolRunner& tools);

} // namespace tessal
