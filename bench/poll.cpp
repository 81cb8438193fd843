// One full power poll over a fixture machine: every battery reader, the package-watt reader and the
// core shares on small sysfs and powercap trees, the merge, and the apply on the main side; prints
// the median CPU time per poll ("poll_cpu_us").
// Then the real path: the same polls with the power sources read from the UPower daemon on a
// umockdev testbed (this program re-runs itself under tests/support/upower-testbed), counting the
// CPU time of this process, of the bus daemon and of upowerd ("upower_poll_cpu_us", mean per poll).
// The last line is "poll_cpu_us N upower_poll_cpu_us U", or "poll_cpu_us N" when the testbed cannot
// run here (no umockdev or upowerd).

#include "FakeClock.h"
#include "base/Queue.h"
#include "platform/Platform.h"
#include "platform/linux/UPowerProbe.h"
#include "platform/linux/UPowerSources.h"
#include "telemetry/BatteryCollection.h"
#include "telemetry/PowerStore.h"
#include "telemetry/SocPower.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <unistd.h>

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

// utime + stime of another process in µs, from /proc/<pid>/stat (fields 14 and 15, counted after
// the ')' that ends the command name).
std::optional<double> processCpuUs(const QByteArray& pid) {
    QFile f(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stat = f.readAll();
    const qsizetype paren = stat.lastIndexOf(')');
    if (paren < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(paren + 2).split(' ');
    if (fields.size() < 13) return std::nullopt; // fields from the state (3rd) on
    bool okUser = false;
    bool okSystem = false;
    const double ticks = fields.at(11).toDouble(&okUser) + fields.at(12).toDouble(&okSystem);
    if (!okUser || !okSystem) return std::nullopt;
    return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Machine {
    QTemporaryDir dir;
    QString root;
    test::FakeClock clock;
    quint64 energy = 1000000;

    Machine() : root(dir.path()) {
        writeFile(
            root + "/power_supply/BAT0/uevent",
            "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
            "POWER_SUPPLY_PRESENT=1\nPOWER_SUPPLY_TECHNOLOGY=Li-poly\nPOWER_SUPPLY_CYCLE_COUNT=25\n"
            "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=15400000\nPOWER_SUPPLY_VOLTAGE_NOW=15467000\n"
            "POWER_SUPPLY_POWER_NOW=9120000\nPOWER_SUPPLY_ENERGY_FULL_DESIGN=60000000\n"
            "POWER_SUPPLY_ENERGY_FULL=56570000\nPOWER_SUPPLY_ENERGY_NOW=31680000\nPOWER_SUPPLY_CAPACITY=56\n"
            "POWER_SUPPLY_CAPACITY_LEVEL=Normal\nPOWER_SUPPLY_MODEL_NAME=L19C4PC0\n"
            "POWER_SUPPLY_MANUFACTURER=Celxpert\nPOWER_SUPPLY_SERIAL_NUMBER= 1532\n");
        writeFile(root + "/power_supply/AC/uevent",
                  "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n");
        for (const char* zone : {"intel-rapl:0", "intel-rapl:0:2"}) {
            const QString z = root + "/powercap/" + zone;
            writeFile(z + "/name", QByteArray(zone).endsWith(":2") ? "dram\n" : "package-0\n");
            writeFile(z + "/energy_uj", "1000000\n");
            writeFile(z + "/max_energy_range_uj", "262143999938\n");
        }
        writeFile(root + "/sys/devices/cpu_core/cpus", "0-7\n");
        writeFile(root + "/sys/devices/cpu_atom/cpus", "8-15\n");
    }

    // The counters move between polls, as they would on a busy machine (not timed).
    void advance() {
        energy += 6 * 4'500'000; // 4.5 W over 6 s
        for (const char* zone : {"intel-rapl:0", "intel-rapl:0:2"})
            writeFile(root + "/powercap/" + zone + "/energy_uj", QByteArray::number(energy) + "\n");
        clock.advance(6.0);
    }
};

// A power store over the machine's fixture trees; the battery from the real /sys/class/power_supply
// and the UPower daemon when realBattery is set (under the testbed, /sys is its fake one).
struct Poller {
    platform::Platform p;
    IOReportPowerReader reader;
    std::shared_ptr<ManualExecutor> work = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> mainQ = std::make_shared<ManualExecutor>();
    std::unique_ptr<PowerStore> store;

    static platform::Platform::LinuxRoots rootsFor(Machine& m, bool realBattery) {
        platform::Platform::LinuxRoots roots;
        if (!realBattery) roots.powerSupply = m.root + "/power_supply";
        roots.powercap = m.root + "/powercap";
        roots.sys = m.root + "/sys";
        roots.useUPower = realBattery;
        roots.clock = &m.clock;
        return roots;
    }

    Poller(Machine& m, bool realBattery)
        : p(platform::Platform::createLinux(rootsFor(m, realBattery))), reader(*p.energy, m.clock) {
        PowerStore::Deps deps;
        deps.clock = &m.clock;
        deps.workQueue = work;
        deps.mainQueue = mainQ;
        deps.readers.readBattery = [this](bool cross) {
            return readBattery(BatteryInputs{p.powerSources.get(), p.registry.get(), p.tools.get()}, cross);
        };
        deps.readers.readPackageWattsDetailed = [this] {
            return readPackageWattsDetailed(&reader, *p.sysctl);
        };
        deps.readers.readCoreShares = [this] { return readCoreShares(*p.sysctl); };
        store = std::make_unique<PowerStore>(std::move(deps));
    }

    void poll() {
        store->poll();
        work->drain();
        mainQ->drain();
    }
};

// Under the testbed: polls through the daemon, printing "upower_poll_cpu_us U" (the mean CPU time per
// poll of this process, the bus daemon and upowerd together).
int upowerChild(int iterations) {
    const QByteArray upowerd = qgetenv("TESSAL_TESTBED_UPOWERD");
    const QByteArray bus = qgetenv("TESSAL_TESTBED_BUS_PID");
    if (upowerd.isEmpty() || bus.isEmpty()) {
        std::fprintf(stderr, "not running under the testbed\n");
        return 2;
    }
    Machine m;
    Poller poller(m, true);
    // Start-up asks the bus without waiting; the figure is for polls once it has answered.
    auto* probed = dynamic_cast<platform::ProbedPowerSources*>(poller.p.powerSources.get());
    for (int i = 0; probed && !probed->decided() && i < 400; ++i)
        QThread::msleep(5);
    // A few polls first: connections made, daemon caches warm.
    for (int i = 0; i < 10; ++i) {
        m.advance();
        poller.poll();
    }
    double ours = 0;
    const std::optional<double> daemon0 = processCpuUs(upowerd);
    const std::optional<double> bus0 = processCpuUs(bus);
    for (int i = 0; i < iterations; ++i) {
        m.advance();
        const double start = cpuNow();
        poller.poll();
        ours += cpuNow() - start;
    }
    const std::optional<double> daemon1 = processCpuUs(upowerd);
    const std::optional<double> bus1 = processCpuUs(bus);
    if (!daemon0 || !daemon1 || !bus0 || !bus1) {
        std::fprintf(stderr, "cannot read the daemons' CPU times\n");
        return 2;
    }
    const double daemons = (*daemon1 - *daemon0) + (*bus1 - *bus0);
    std::printf("upower polls %d  level %d%%  battery %.2f W  time \"%s\"  sources %s\n", iterations,
                poller.store->levelPercent(), poller.store->chargeWatts(),
                qPrintable(poller.store->timeText()), qPrintable(poller.store->batterySourcesUsed()));
    if (const auto* upower = probed ? probed->upower() : nullptr)
        std::printf("the daemon was asked %d times in %d polls; its signals did the rest\n",
                    upower->fetches(), iterations + 10);
    else
        std::printf("UPower did not answer: the power sources came from sysfs\n");
    std::printf("per poll: ours %.1f us  bus %.1f us  upowerd %.1f us\n", ours / iterations,
                (*bus1 - *bus0) / iterations, (*daemon1 - *daemon0) / iterations);
    std::printf("upower_poll_cpu_us %.0f\n", (ours + daemons) / iterations);
    return 0;
}

// Runs this program under the testbed; the figure, or nullopt when the testbed skips or fails.
std::optional<QString> upowerFigure(int iterations) {
    const QString harness = QStringLiteral(TESSAL_FIXTURES "/../support/upower-testbed");
    const QString devices = QStringLiteral(TESSAL_FIXTURES "/umockdev/zenbook-discharging.umockdev");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/usr/bin/python3"),
                {harness, devices, QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--upower-child"), QString::number(iterations)});
    if (!child.waitForStarted(5000)) {
        std::fprintf(stderr, "upower figure skipped: /usr/bin/python3 cannot be started\n");
        return std::nullopt;
    }
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        std::fprintf(stderr, "upower figure skipped: the testbed run did not finish\n");
        return std::nullopt;
    }
    const QByteArray out = child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "upower figure skipped: the testbed %s (exit %d)\n",
                     child.exitCode() == 77 ? "cannot run here" : "failed", child.exitCode());
        return std::nullopt;
    }
    std::optional<QString> figure;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("upower_poll_cpu_us "))
            figure = QString::fromLatin1(line.mid(19)).trimmed();
        else if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }
    return figure;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--upower-child") return upowerChild(std::max(10, atoi(argv[2])));

    const int iterations = argc > 1 ? std::max(10, atoi(argv[1])) : 3000;
    Machine m;
    Poller poller(m, false);
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(iterations));
    for (int i = 0; i < iterations; ++i) {
        m.advance();
        const double start = cpuNow();
        poller.poll();
        samples.push_back(cpuNow() - start);
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const PowerStore& store = *poller.store;
    std::printf("polls %d  level %d%%  package %.2f W (%s)  battery %.2f W  time \"%s\"\n", iterations,
                store.levelPercent(), store.packageWatts(), qPrintable(store.packageSource()),
                store.chargeWatts(), qPrintable(store.timeText()));
    std::printf("p10 %.1f us  median %.1f us  p90 %.1f us\n", samples[samples.size() / 10], median,
                samples[samples.size() * 9 / 10]);

    const std::optional<QString> upower = upowerFigure(std::min(iterations, 2000));
    if (upower)
        std::printf("poll_cpu_us %.0f upower_poll_cpu_us %s\n", median, qPrintable(*upower));
    else
        std::printf("poll_cpu_us %.0f\n", median);
    return 0;
}
