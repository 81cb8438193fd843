#pragma once

#include "platform/BatteryRegistry.h"
#include "platform/EnergyCounters.h"
#include "platform/PowerSources.h"
#include "platform/Sysctl.h"
#include "platform/ToolRunner.h"

#include <QString>

#include <memory>

namespace tessal {
class Clock;
}

namespace tessal::platform {

// The platform backends the readers use, chosen once per process.
struct Platform {
    std::shared_ptr<PowerSources> powerSources;
    std::shared_ptr<BatteryRegistry> registry;
    std::shared_ptr<EnergyCounters> energy;
    std::shared_ptr<Sysctl> sysctl;
    std::shared_ptr<ToolRunner> tools;

    struct LinuxRoots {
        QString powerSupply = QStringLiteral("/sys/class/power_supply");
        QString powercap = QStringLiteral("/sys/class/powercap");
        QString sys = QStringLiteral("/sys");
        // Ask UPower for the power-source view when it runs; sysfs otherwise.
        bool useUPower = true;
        // Times the reuse of one sysfs scan within a poll; the system clock when null.
        const Clock* clock = nullptr;
    };

    // Real backends over the given folders.
    static Platform createLinux(const LinuxRoots& roots);
    static Platform createLinux() { return createLinux(LinuxRoots{}); }

    // The process-wide platform, made on first use.
    static Platform& instance();
};

} // namespace tessal::platform
