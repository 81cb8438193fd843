#pragma once

#include "platform/Sysctl.h"

#include <QString>

#include <functional>

namespace tessal::platform {

// Named system values on Linux:
//   "hw.logicalcpu"            online logical CPUs (sysconf)
//   "hw.perflevel0.logicalcpu" CPUs of the hybrid "cpu_core" PMU (<sysRoot>/devices/cpu_core/cpus)
//   "hw.perflevel1.logicalcpu" CPUs of the hybrid "cpu_atom" PMU (<sysRoot>/devices/cpu_atom/cpus)
// A machine without hybrid cores has neither folder, so both perflevel reads fail.
// loadAverage() gives the getloadavg() figures as fixed point with scale kLoadScale.
class LinuxSysctl final : public Sysctl {
public:
    // Fills up to count load averages (1, 5, 15 minutes); returns how many, or -1 on failure.
    using LoadAverageSource = std::function<int(double* loads, int count)>;

    static constexpr qint64 kLoadScale = 65536;

    // An empty source means getloadavg().
    explicit LinuxSysctl(QString sysRoot = QStringLiteral("/sys"), LoadAverageSource loadavgSource = {});

    std::optional<qint32> int32Value(const char* name) override;
    std::optional<LoadAverage> loadAverage() override;

    // A load figure in fixed point (scale kLoadScale), saturated to 0...quint32 max; NaN gives 0.
    static quint32 toFixedPoint(double load);

private:
    std::optional<qint32> cpuListCount(const QString& relativePath) const;

    QString m_sysRoot;
    LoadAverageSource m_loadavg;
};

} // namespace tessal::platform
