/*
 * Builds the one process-wide store on first use, wiring the platform's readers and the system
 * clock into it.
 */
#include "base/Clock.h"
#include "platform/Platform.h"
#include "telemetry/BatteryCollection.h"
#include "telemetry/PowerStore.h"
#include "telemetry/SocPower.h"

namespace tessal {
namespace {

std::function<bool()>& sharedLowPowerModeQuery() {
    static std::function<bool()> query;
    return query;
}

} // namespace

void PowerStore::setSharedLowPowerModeQuery(std::function<bool()> query) {
    sharedLowPowerModeQuery() = std::move(query);
}

PowerStore& PowerStore::shared() {
    // Created once and never deleted. As a QObject it belongs to the thread that makes the first
    // call, so that call must come from the main thread.
    static PowerStore* store = [] {
        platform::Platform& p = platform::Platform::instance();
        // The counters' reader subscribes once and lives as long as the process.
        static IOReportPowerReader reader(*p.energy, Clock::system());
        Deps deps;
        deps.clock = &Clock::system();
        deps.readers.readBattery = [p](bool crossCheck) {
            return readBattery(BatteryInputs{p.powerSources.get(), p.registry.get(), p.tools.get()},
                               crossCheck);
        };
        deps.readers.readPackageWattsDetailed = [p] { return readPackageWattsDetailed(&reader, *p.sysctl); };
        deps.readers.readCoreShares = [p] { return readCoreShares(*p.sysctl); };
        // Copies the query as it is now; one set after the first shared() call does not reach the
        // store.
        deps.lowPowerMode = sharedLowPowerModeQuery();
        return new PowerStore(std::move(deps));
    }();
    return *store;
}

} // namespace tessal
