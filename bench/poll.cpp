// One full power poll over a fixture machine: every battery reader, the package-watt reader and the
// core shares on small sysfs and powercap trees, the merge, and the apply on the main side.
// Prints the median CPU time per poll; the last line is "poll_cpu_us N".

#include "FakeClock.h"
#include "base/Queue.h"
#include "platform/Platform.h"
#include "telemetry/BatteryCollection.h"
#include "telemetry/PowerStore.h"
#include "telemetry/SocPower.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tessal;

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write(content);
}

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root + "/power_supply/BAT0/uevent",
              "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
              "POWER_SUPPLY_PRESENT=1\nPOWER_SUPPLY_TECHNOLOGY=Li-poly\nPOWER_SUPPLY_CYCLE_COUNT=25\n"
              "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=15400000\nPOWER_SUPPLY_VOLTAGE_NOW=15467000\n"
              "POWER_SUPPLY_POWER_NOW=9120000\nPOWER_SUPPLY_ENERGY_FULL_DESIGN=60000000\n"
              "POWER_SUPPLY_ENERGY_FULL=56570000\nPOWER_SUPPLY_ENERGY_NOW=31680000\nPOWER_SUPPLY_CAPACITY=56\n"
              "POWER_SUPPLY_CAPACITY_LEVEL=Normal\nPOWER_SUPPLY_MODEL_NAME=L19C4PC0\n"
              "POWER_SUPPLY_MANUFACTURER=Celxpert\nPOWER_SUPPLY_SERIAL_NUMBER= 1532\n");
    writeFile(root + "/power_supply/AC/uevent", "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n");
    for (const char* zone : {"intel-rapl:0", "intel-rapl:0:2"}) {
        const QString z = root + "/powercap/" + zone;
        writeFile(z + "/name", QByteArray(zone).endsWith(":2") ? "dram\n" : "package-0\n");
        writeFile(z + "/energy_uj", "1000000\n");
        writeFile(z + "/max_energy_range_uj", "262143999938\n");
    }
    writeFile(root + "/sys/devices/cpu_core/cpus", "0-7\n");
    writeFile(root + "/sys/devices/cpu_atom/cpus", "8-15\n");

    platform::Platform::LinuxRoots roots;
    roots.powerSupply = root + "/power_supply";
    roots.powercap = root + "/powercap";
    roots.sys = root + "/sys";
    roots.useUPower = false;
    test::FakeClock clock;
    roots.clock = &clock;
    platform::Platform p = platform::Platform::createLinux(roots);

    IOReportPowerReader reader(*p.energy, clock);
    auto work = std::make_shared<ManualExecutor>();
    auto mainQ = std::make_shared<ManualExecutor>();
    PowerStore::Deps deps;
    deps.clock = &clock;
    deps.workQueue = work;
    deps.mainQueue = mainQ;
    deps.readers.readBattery = [&p](bool cross) {
        return readBattery(BatteryInputs{p.powerSources.get(), p.registry.get(), p.tools.get()}, cross);
    };
    deps.readers.readPackageWattsDetailed = [&p, &reader] { return readPackageWattsDetailed(&reader, *p.sysctl); };
    deps.readers.readCoreShares = [&p] { return readCoreShares(*p.sysctl); };
    PowerStore store(std::move(deps));

    const int iterations = argc > 1 ? std::max(10, atoi(argv[1])) : 3000;
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(iterations));
    quint64 energy = 1000000;
    for (int i = 0; i < iterations; ++i) {
        // The counters move between polls, as they would on a busy machine (not timed).
        energy += 6 * 4'500'000; // 4.5 W over 6 s
        for (const char* zone : {"intel-rapl:0", "intel-rapl:0:2"})
            writeFile(root + "/powercap/" + zone + "/energy_uj", QByteArray::number(energy) + "\n");
        clock.advance(6.0);

        const double start = cpuNow();
        store.poll();
        work->drain();
        mainQ->drain();
        samples.push_back(cpuNow() - start);
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    std::printf("polls %d  level %d%%  package %.2f W (%s)  battery %.2f W  time \"%s\"\n", iterations,
                store.levelPercent(), store.packageWatts(), qPrintable(store.packageSource()), store.chargeWatts(),
                qPrintable(store.timeText()));
    std::printf("p10 %.1f us  median %.1f us  p90 %.1f us\n", samples[samples.size() / 10], median,
                samples[samples.size() * 9 / 10]);
    std::printf("poll_cpu_us %.0f\n", median);
    return 0;
}
