/*
 * Estimates how many watts each of the user's processes draws by splitting one power figure in
 * proportion to CPU time. A timer or one-shot calls sample(), which reads settings and the power
 * figure, then posts a pass to the work queue. The pass compares CPU counters with those of the
 * previous pass, smooths and ranks the results, and hands the list back through the main queue to
 * publish(). Counters and smoothing live in a shared PassState, so a queued pass can outlast the
 * store. Only one pass is in flight at a time.
 */
#include "history/ProcessEnergyStore.h"

#include "base/Clock.h"
#include "base/Constants.h"
#include "base/Queue.h"
#include "base/SafeText.h"
#include "history/DrainLog.h"
#include "platform/Platform.h"
#include "platform/ProcessTable.h"
#include "platform/Sysctl.h"
#include "telemetry/PowerStore.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessal {
namespace {

constexpr double kFirstPassDelay = 3.0;
constexpr double kFastPassDelay = 0.35;
// Thresholds are in cores, so 0.02 is 2% of one logical CPU; fast mode lists quieter processes
// than idle mode.
constexpr double kCoresThresholdFast = 0.02;
constexpr double kCoresThresholdIdle = 0.08;
// Keeps a nearly idle machine from charging everything to one process: alone at 0.03 cores it gets
// 0.03 / 0.05 = 60% of the basis, not 100%.
constexpr double kMinShareBase = 0.05;
// The two weights add up to 1, so a steady input stays put. An old value of 2 W and a new one of 4
// W give 1.8 + 1.1 = 2.9 W.
constexpr double kSmoothingNew = 0.45;
constexpr double kSmoothingOld = 0.55;
constexpr double kRescaleFloor = 0.05;
constexpr double kRescaleMin = 0.6;
constexpr double kRescaleMax = 1.35;
constexpr double kPublishWattsMargin = 0.15;
constexpr double kPublishCpuMargin = 2.0;
constexpr double kTopLogEvery = 25.0;
constexpr double kBatteryBasisFloor = 0.2;

// A process: its pid and its start time, so a later process with the same pid is a new one.
struct ProcKey {
    qint32 pid = 0;
    quint64 startTime = 0;
    bool operator==(const ProcKey&) const = default;
};

size_t qHash(const ProcKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.pid, key.startTime);
}

} // namespace

// What the passes keep between runs. Owned by the work queue: only the posted pass touches it.
struct ProcessEnergyStore::PassState {
    std::shared_ptr<platform::ProcessTable> table;
    double ncpu = 1;
    QHash<ProcKey, double> lastCPU;        // CPU seconds at the previous pass
    double lastWall = 0;                   // monotonic seconds of the previous pass
    // Has the same keys as wattsEma: both are written for each listed row and erased together.
    QHash<ProcKey, QList<double>> history; // smoothed watts, oldest first
    QHash<ProcKey, double> wattsEma;       // smoothed watts

    QList<ProcEnergy> run(bool fast, bool longList, double basis, double now);
};

QList<ProcEnergy> ProcessEnergyStore::PassState::run(bool fast, bool longList, double basis, double now) {
    double elapsed = now - lastWall;
    lastWall = now;
    // A pass soon after the last one is divided by a full second: 0.2 CPU seconds gained in 0.35 s
    // counts as 0.2 cores. It also rules out division by zero.
    elapsed = std::max(elapsed, 1.0);

    const QList<qint32> pids = table->listPids();
    const qsizetype visit = std::min<qsizetype>(pids.size(), kMaxPidsPerPass);
    const qint32 ownPid = table->ownPid();
    const quint32 ownUid = table->ownUid();
    const double threshold = fast ? kCoresThresholdFast : kCoresThresholdIdle;

    struct KeyedRow {
        ProcKey key;
        Row row;
    };
    std::vector<KeyedRow> rows;
    QHash<ProcKey, double> cpuNow;
    cpuNow.reserve(visit);

    for (qsizetype i = 0; i < visit; ++i) {
        const qint32 pid = pids[i];
        if (pid <= 0 || pid == ownPid) continue;
        const std::optional<platform::TaskInfo> info = table->taskInfo(pid);
        // Kernel threads and other users' processes are not the user's to explain.
        if (!info || info->isKernelThread || info->uid != ownUid) continue;
        const ProcKey key{pid, info->startTime};
        const double cpu = static_cast<double>(info->cpuNanos) / 1e9;
        // Stored before the threshold test, so a quiet process keeps its baseline and is measured
        // properly once it becomes busy.
        cpuNow.insert(key, cpu);
        const auto prevIt = lastCPU.constFind(key);
        // A process seen for the first time gets 0 cores, since its lifetime CPU total says
        // nothing about this interval. It can be listed from its second pass on, and the very
        // first pass returns an empty list.
        const double prev = prevIt == lastCPU.constEnd() ? cpu : *prevIt;
        const double cores = std::min(std::max(cpu - prev, 0.0) / elapsed, ncpu);
        if (cores < threshold) continue;

        Row row;
        row.pid = pid;
        // Names are outside text: from here on (panel, dashboard, drain log, alerts) they carry
        // no control that could reorder or break what is shown around them.
        const std::optional<QString> name = table->name(pid);
        row.name = name && !name->isEmpty() ? safeText(*name) : QStringLiteral("pid ") + QString::number(pid);
        if (fast) row.path = table->path(pid).value_or(QString());
        row.cores = cores;
        row.cpuPct = cores * 100.0;
        rows.push_back(KeyedRow{key, std::move(row)});
    }

    // Forget the processes that no longer answer.
    for (auto it = history.begin(); it != history.end();) {
        // Tests for being seen, not for being busy: a process below the threshold keeps its
        // samples and smoothed watts, and blends with them when it returns.
        if (!cpuNow.contains(it.key())) {
            wattsEma.remove(it.key());
            it = history.erase(it);
        } else {
            ++it;
        }
    }
    // Must follow the sweep above, which still reads cpuNow.
    lastCPU = std::move(cpuNow);

    // Sums only the rows over the threshold, so the basis is split among those and quiet processes
    // get none of it.
    double sum = 0;
    for (const KeyedRow& r : rows)
        sum += r.row.cores;

    struct KeyedEntry {
        ProcKey key;
        ProcEnergy entry;
    };
    std::vector<KeyedEntry> entries;
    entries.reserve(rows.size());
    for (KeyedRow& r : rows) {
        const double share = r.row.cores / std::max(sum, kMinShareBase);
        const double raw = basis * share;
        const auto emaIt = wattsEma.constFind(r.key);
        // Starting from the raw value avoids a slow climb from zero.
        const double old = emaIt == wattsEma.constEnd() ? raw : *emaIt;
        const double smoothed = raw * kSmoothingNew + old * kSmoothingOld;
        wattsEma.insert(r.key, smoothed);
        QList<double>& samples = history[r.key];
        samples.append(smoothed);
        if (samples.size() > kHistoryCap) samples.remove(0, samples.size() - kHistoryCap);

        ProcEnergy e;
        e.id = r.row.pid;
        e.name = std::move(r.row.name);
        e.path = std::move(r.row.path);
        // This score stands only when the rescale below is skipped. With a basis of 0 and no
        // earlier watts, 50% CPU gives 2.5.
        e.energyScore = r.row.cpuPct * 0.05 + smoothed * 10.0;
        e.cpuPercent = r.row.cpuPct;
        e.powerShare = share;
        e.estimatedWatts = smoothed;
        e.samples = samples;
        entries.push_back(KeyedEntry{r.key, std::move(e)});
    }

    std::stable_sort(entries.begin(), entries.end(), [](const KeyedEntry& a, const KeyedEntry& b) {
        return a.entry.estimatedWatts > b.entry.estimatedWatts;
    });
    const size_t keep = std::min(entries.size(), static_cast<size_t>(fast || longList ? kTopFast : kTopIdle));
    entries.resize(keep);

    // Pull the kept entries towards the basis, within limits; the history keeps the plain values.
    double total = 0;
    for (const KeyedEntry& k : entries)
        total += std::max(k.entry.estimatedWatts, 0.0);
    if (total > kRescaleFloor && basis > kRescaleFloor) {
        // If the kept entries total 5 W against a basis of 10 W, the factor 2 is cut to 1.35 and
        // they show 6.75 W in all.
        const double m = std::clamp(basis / total, kRescaleMin, kRescaleMax);
        for (KeyedEntry& k : entries) {
            // The scaled watts are not written back to wattsEma, otherwise the factor would
            // compound from pass to pass.
            const double w = wattsEma.value(k.key);
            k.entry.estimatedWatts = m * w;
            k.entry.powerShare = m * w / basis;
            k.entry.energyScore = m * w * 10.0;
        }
    }

    QList<ProcEnergy> out;
    out.reserve(static_cast<qsizetype>(entries.size()));
    for (KeyedEntry& k : entries)
        out.append(std::move(k.entry));
    return out;
}

ProcessEnergyStore::ProcessEnergyStore(Deps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_pass(std::make_shared<PassState>()) {
    Q_ASSERT(m_deps.clock);
    Q_ASSERT(m_deps.table);
    if (!m_deps.workQueue)
        m_deps.workQueue = std::make_shared<SerialQueue>(QStringLiteral("tessalvorn.proc"));
    if (!m_deps.mainQueue) m_deps.mainQueue = std::make_shared<MainThreadExecutor>(this);
    if (!m_deps.powerBasis) m_deps.powerBasis = [] { return 0.0; };

    const std::optional<qint32> cpus =
        m_deps.sysctl ? m_deps.sysctl->int32Value("hw.logicalcpu") : std::nullopt;
    // Without a reading the count is 1, which also caps each process at 100% CPU.
    m_ncpu = std::max(1.0, static_cast<double>(cpus.value_or(1)));

    // The state is filled in before any pass is posted; afterwards it belongs to the work queue.
    m_pass->table = m_deps.table;
    m_pass->ncpu = m_ncpu;
    m_pass->lastWall = m_deps.clock->monotonic();
}

ProcessEnergyStore::~ProcessEnergyStore() = default;

double ProcessEnergyStore::powerBasis(bool batteryPresent, bool onAC, bool charging, double chargeWatts,
                                      double packageWatts) {
    // Discharging on battery, chargeWatts wins if it exceeds 0.2; at 0.1 with a package reading of
    // 6 the result is 6. With neither usable the basis is 0.
    if (batteryPresent && !onAC && !charging && std::isfinite(chargeWatts) &&
        chargeWatts > kBatteryBasisFloor)
        return chargeWatts;
    if (std::isfinite(packageWatts) && packageWatts > 0) return packageWatts;
    return 0;
}

double ProcessEnergyStore::powerBasis(const PowerStore& power) {
    return powerBasis(power.batteryPresent(), power.isOnAC(), power.isCharging(), power.chargeWatts(),
                      power.packageWatts());
}

double ProcessEnergyStore::timerInterval() const {
    return m_timer && m_timer->isActive() ? m_timer->interval() : 0.0;
}

double ProcessEnergyStore::timerTolerance() const {
    return m_timer && m_timer->isActive() ? m_timer->tolerance() : 0.0;
}

// The early pass only sets CPU baselines, so the list can fill from the pass after it.
void ProcessEnergyStore::start() {
    restartTimer(m_fastMode ? kProcPollUI : kProcPollIdle);
    QPointer<ProcessEnergyStore> self(this);
    m_deps.clock->singleShot(kFirstPassDelay, this, [self] {
        if (self) self->sample();
    });
}

void ProcessEnergyStore::setFastMode(bool on) {
    // Repeated calls with the same value must not restart the timer, or they would keep pushing
    // the next pass back.
    if (m_fastMode == on) return;
    m_fastMode = on;
    restartTimer(on ? kProcPollUI : kProcPollIdle);
    if (on) {
        QPointer<ProcessEnergyStore> self(this);
        m_deps.clock->singleShot(kFastPassDelay, this, [self] {
            if (self) self->sample();
        });
    }
}

void ProcessEnergyStore::restartTimer(double interval) {
    if (m_timer) m_timer->stop();
    m_timer = m_deps.clock->createTimer();
    QPointer<ProcessEnergyStore> self(this);
    m_timer->onTimeout = [self] {
        if (self) self->sample();
    };
    // The tolerance is 30% of the interval, at most 2 s: 5 s allows 1.5 s, 10 s allows 2 s.
    m_timer->start(interval, std::min(0.3 * interval, 2.0));
}

void ProcessEnergyStore::sample() {
    // A tick that arrives during a pass is dropped, not queued, so slow passes do not pile up.
    if (m_sampleInFlight) return;
    m_sampleInFlight = true;
    const bool fast = m_fastMode;
    const bool longList = m_longList;
    double basis = m_deps.powerBasis();
    if (!std::isfinite(basis) || basis < 0) basis = 0;

    // The pass owns its state through the shared pointer and reaches the store only through the
    // main queue, guarded by a weak reference.
    std::shared_ptr<PassState> state = m_pass;
    std::shared_ptr<Executor> mainQueue = m_deps.mainQueue;
    // Captured as a plain pointer, so the clock must outlive every queued pass.
    const Clock* clock = m_deps.clock;
    QPointer<ProcessEnergyStore> self(this);
    m_deps.workQueue->post([state, mainQueue, clock, self, fast, longList, basis] {
        QList<ProcEnergy> list = state->run(fast, longList, basis, clock->monotonic());
        mainQueue->post([self, list = std::move(list)] {
            if (self) self->publish(list);
        });
        // Posted after the publish step, so a sample() call made from a topChanged handler still
        // finds the flag set and returns.
        mainQueue->post([self] {
            if (self) self->m_sampleInFlight = false;
        });
    });
}

void ProcessEnergyStore::publish(const QList<ProcEnergy>& list) {
    // Compares with the list last published, not the last pass, so slow drift adds up: from 2.00
    // W, 2.10 is held back but 2.16 goes out. A change of order also counts.
    bool same = list.size() == m_top.size();
    for (qsizetype i = 0; same && i < list.size(); ++i) {
        const ProcEnergy& a = list[i];
        const ProcEnergy& b = m_top[i];
        same = a.id == b.id && std::abs(a.estimatedWatts - b.estimatedWatts) < kPublishWattsMargin &&
               std::abs(a.cpuPercent - b.cpuPercent) < kPublishCpuMargin;
    }
    if (!same) {
        m_top = list;
        Q_EMIT topChanged();
    }

    // Returns before the log time is set, so an empty list does not use up the 25-second slot.
    if (list.isEmpty()) return;
    const double now = m_deps.clock->monotonic();
    if (m_lastTopLog && now - *m_lastTopLog < kTopLogEvery) return;
    m_lastTopLog = now;
    if (m_deps.recordTopProcess) {
        const ProcEnergy& first = list.first();
        m_deps.recordTopProcess(first.name, first.energyScore, first.cpuPercent);
    }
}

} // namespace tessal
