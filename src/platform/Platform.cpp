/*
 * Assembles the set of backends the application runs on, either a scenario's fakes or the real
 * Linux ones. forLaunch makes that choice and falls back to createLinux, which builds the shared
 * backends at once and leaves the others to factories that construct an object each time they are
 * called. Web requests are redirected separately, by giving a URL another origin.
 */
#include "platform/Platform.h"

#include "base/Constants.h"
#include "platform/fake/FakeScenario.h"
#include "platform/linux/DBusNotifier.h"
#include "platform/linux/GeoClueLocationSource.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/LinuxDesktopIntegration.h"
#include "platform/linux/LinuxSysctl.h"
#include "platform/linux/LogindPowerEvents.h"
#include "platform/linux/PowerProfilesLowPowerMode.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/linux/ProcessToolRunner.h"
#include "platform/linux/RaplEnergyCounters.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "platform/linux/UPowerProbe.h"
#include "platform/linux/UPowerSources.h"
#include "platform/linux/XcbTrayColors.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace tessal::platform {

Platform Platform::createLinux(const LinuxRoots& roots) {
    Platform p;
    // The clock has no usable default and is dereferenced just below, so the caller must set it;
    // Q_ASSERT checks this only in builds that keep assertions.
    Q_ASSERT(roots.clock);
    // One tree serves both the registry and the sysfs power sources, so the two can share a scan.
    auto tree = std::make_shared<SysfsPowerSupplyTree>(roots.powerSupply, *roots.clock);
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
    p.processes = std::make_shared<ProcProcessTable>();
    p.systemBatteryItem = std::make_shared<LinuxSystemBatteryItem>();
    p.settingsLauncher = std::make_shared<LinuxSettingsLauncher>(roots.currentDesktop);
    p.loginItem =
        XdgAutostartLoginItem::forThisProcess(XdgAutostartLoginItem::defaultConfigFolder(roots.configHome));
    p.makeLowPowerMode = []() -> std::unique_ptr<LowPowerMode> {
        return std::make_unique<PowerProfilesLowPowerMode>(QDBusConnection::systemBus());
    };
    p.makePowerEvents = []() -> std::unique_ptr<PowerEvents> {
        return std::make_unique<LogindPowerEvents>(QDBusConnection::systemBus(),
                                                   QDBusConnection::sessionBus());
    };
    p.makeNotifier = []() -> std::unique_ptr<Notifier> { return std::make_unique<DBusNotifier>(); };
    p.makeColorScheme = []() -> std::unique_ptr<ColorSchemeSource> {
        auto scheme = std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus());
        // Started here because callers receive only the base type, which has no start().
        scheme->start();
        return scheme;
    };
    // The display name is copied into the closure, since roots is a reference that may be gone
    // when the factory runs.
    p.makeTrayColors = [display = roots.display]() -> std::unique_ptr<TrayColorSource> {
        return std::make_unique<XcbTrayColors>(display);
    };
    p.makeLocationSource = []() -> std::unique_ptr<LocationSource> {
        return std::make_unique<GeoClueLocationSource>(kAppId);
    };
    p.makeSecretStore = []() -> std::unique_ptr<SecretStore> {
        return std::make_unique<KeychainSecretStore>();
    };
    return p;
}

// Path and query stay those of url. With an origin of http and port 8080, an https URL with path
// /v1/a keeps /v1/a but goes to the origin's host over http on 8080.
QUrl Platform::WebServices::onOrigin(const std::optional<QUrl>& origin, const QUrl& url) {
    if (!origin) return url;
    if (origin->isEmpty()) return {};
    QUrl moved = url;
    moved.setScheme(origin->scheme());
    moved.setHost(origin->host());
    // An origin without a port yields -1, which also clears any port url had.
    moved.setPort(origin->port());
    return moved;
}

Platform Platform::forLaunch(const QString& fakeScenarioFile, const LinuxRoots& roots) {
    Platform fake;
    // An empty name skips the scenario altogether. When loading fails, whatever was put into fake
    // is dropped, so fakes and real backends never mix.
    if (fakeScenarioFile.isEmpty() || !FakeScenario::fromFile(fakeScenarioFile, &fake))
        return createLinux(roots);
    return fake;
}

} // namespace tessal::platform
