#pragma once

#include "platform/BatteryRegistry.h"
#include "platform/EnergyCounters.h"
#include "platform/LowPowerMode.h"
#include "platform/PowerEvents.h"
#include "platform/PowerSources.h"
#include "platform/Sysctl.h"
#include "platform/ToolRunner.h"

#include <QString>

#include <functional>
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

    // The Low Power Mode switch and the sleep and wake events. They are QObjects that listen on
    // the buses, so the application makes each once, on the main thread, from these factories.
    std::function<std::unique_ptr<LowPowerMode>()> makeLowPowerMode;
    std::function<std::unique_ptr<PowerEvents>()> makePowerEvents;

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
