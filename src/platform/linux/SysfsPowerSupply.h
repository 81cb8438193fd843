#pragma once

#include "platform/BatteryRegistry.h"
#include "platform/PowerSources.h"
#include "platform/linux/PackCombine.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>

namespace tessal {
class Clock;
}

namespace tessal::platform {

// The most of a uevent file that is read (sysfs attributes are at most one page). A file that
// fills it loses its last, possibly cut, line.
inline constexpr std::size_t kUeventReadLimit = 8192;

// The power_supply folder (root given, /sys/class/power_supply on a real machine), read once per
// poll. The smart-battery registry and the power-source list of one poll both ask for it within a
// few milliseconds of each other: a scan taken less than kReuseSeconds ago (monotonic clock) is
// handed out again instead of reading the files a second time. Polls are seconds apart, so a
// reused scan never outlives its poll. Thread-safe.
class SysfsPowerSupplyTree {
public:
    static constexpr double kReuseSeconds = 0.5;

    SysfsPowerSupplyTree(QString root, const Clock& clock);

    std::shared_ptr<const PowerSupplyScan> scan();
    // Reads the folder now, whatever the age of the kept scan.
    std::shared_ptr<const PowerSupplyScan> rescan();
    // How many times the folder has been read.
    int scansTaken() const;
    QString root() const { return m_root; }

    // One pass over a folder: each supply's uevent is read once; the type file only when the
    // uevent lacks TYPE, and then the scope file when it also lacks SCOPE.
    static PowerSupplyScan scanFolder(const QString& root);

private:
    std::shared_ptr<const PowerSupplyScan> rescanLocked();

    QString m_root;
    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::shared_ptr<const PowerSupplyScan> m_last;
    double m_lastAt = 0;
    int m_scans = 0;
};

// The smart-battery property map (batteryRegistryEntry) from the power_supply batteries.
class SysfsBatteryRegistry final : public BatteryRegistry {
public:
    explicit SysfsBatteryRegistry(std::shared_ptr<SysfsPowerSupplyTree> tree);
    std::optional<QVariantMap> smartBattery() override;

private:
    std::shared_ptr<SysfsPowerSupplyTree> m_tree;
};

// The power-source list (powerSourceDescriptions) from the power_supply folder.
class SysfsPowerSources final : public PowerSources {
public:
    explicit SysfsPowerSources(std::shared_ptr<SysfsPowerSupplyTree> tree);
    std::optional<QList<QVariantMap>> copyPowerSources() override;

private:
    std::shared_ptr<SysfsPowerSupplyTree> m_tree;
};

} // namespace tessal::platform
