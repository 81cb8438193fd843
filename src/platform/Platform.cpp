#include "platform/Platform.h"

#include "platform/fake/FakePowerEvents.h"
#include "platform/fake/FakeScenario.h"
#include "platform/linux/LinuxSysctl.h"
#include "platform/linux/LogindPowerEvents.h"
#include "platform/linux/PowerProfilesLowPowerMode.h"
#include "platform/linux/ProcessToolRunner.h"
#include "platform/linux/RaplEnergyCounters.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "platform/linux/UPowerProbe.h"
#include "platform/linux/UPowerSources.h"

#include <QDBusConnection>

namespace tessal::platform {

Platform Platform::createLinux(const LinuxRoots& roots) {
    Platform p;
    auto tree = roots.clock ? std::make_shared<SysfsPowerSupplyTree>(roots.powerSupply, *roots.clock)
                            : std::make_shared<SysfsPowerSupplyTree>(roots.powerSupply);
    p.registry = std::make_shared<SysfsBatteryRegistry>(tree);
    auto sysfs = std::make_shared<SysfsPowerSources>(tree);
    // Whether UPower is there is asked without waiting; sysfs answers until the bus has said.
    if (roots.useUPower)
        p.powerSources = std::make_shared<ProbedPowerSources>(QDBusConnection::systemBus(), std::move(sysfs),
                                                              UPowerSources::defaultService());
    else
        p.powerSources = std::move(sysfs);
    p.energy = std::make_shared<RaplEnergyCounters>(roots.powercap);
    p.sysctl = std::make_shared<LinuxSysctl>(roots.sys);
    p.tools = std::make_shared<ProcessToolRunner>();
    p.makeLowPowerMode = []() -> std::unique_ptr<LowPowerMode> {
        return std::make_unique<PowerProfilesLowPowerMode>(QDBusConnection::systemBus());
    };
    p.makePowerEvents = []() -> std::unique_ptr<PowerEvents> {
        return std::make_unique<LogindPowerEvents>(QDBusConnection::systemBus(),
                                                   QDBusConnection::sessionBus());
    };
    return p;
}

Platform& Platform::instance() {
    static Platform platform = [] {
        Platform fake;
        if (!FakeScenario::fromEnvironment(&fake)) return createLinux();
        // A fake machine has Low Power Mode off and never sleeps on its own.
        fake.makeLowPowerMode = []() -> std::unique_ptr<LowPowerMode> {
            return std::make_unique<FakeLowPowerMode>();
        };
        fake.makePowerEvents = []() -> std::unique_ptr<PowerEvents> {
            return std::make_unique<FakePowerEvents>();
        };
        return fake;
    }();
    return platform;
}

} // namespace tessal::platform
