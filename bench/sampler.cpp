// One process-energy pass over this machine's /proc: the listing, every one of the user's
// processes' CPU time read, the pass logic (cores, shares, smoothing, sort, rescale) and the
// publish, timed as the store runs it from its work queue, over the machine's processes and a
// tree of sleeping children of its own (1000 unless the first argument says otherwise, removed on
// the way out). In the same run it times `/bin/ps -eo pid,utime,stime,comm`, which reads the same
// table, and prints the ratio.
// Also shown: the pass when every process is busy (so every name and path is read), and the pass
// over generated trees of growing size (read from their stat files), to show the cost per process
// stays flat.
// The last line is "sampler_pass_us N us_per_process U ratio_vs_ps R".

#include "FakeClock.h"
#include "base/ChildProcess.h"
#include "base/Queue.h"
#include "history/ProcessEnergyStore.h"
#include "platform/ProcessTable.h"
#include "platform/linux/LinuxSysctl.h"
#include "platform/linux/ProcProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessal;

namespace {

double nowUs() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Wraps a table and makes every process look busy: each listing adds a second of CPU time per
// pass, so every process passes the activity threshold and gets its name and path read.
class BusyTable final : public platform::ProcessTable {
public:
    explicit BusyTable(std::shared_ptr<platform::ProcessTable> inner) : m_inner(std::move(inner)) {}
    QList<qint32> listPids() override {
        ++m_pass;
        return m_inner->listPids();
    }
    std::optional<platform::TaskInfo> taskInfo(qint32 pid) override {
        auto info = m_inner->taskInfo(pid);
        if (info) info->cpuNanos += m_pass * 1'000'000'000ULL;
        return info;
    }
    std::optional<QString> name(qint32 pid) override { return m_inner->name(pid); }
    std::optional<QString> path(qint32 pid) override { return m_inner->path(pid); }
    qint32 ownPid() const override { return m_inner->ownPid(); }
    quint32 ownUid() const override { return m_inner->ownUid(); }

private:
    std::shared_ptr<platform::ProcessTable> m_inner;
    quint64 m_pass = 0;
};

// Counts what the sampler sees of a table: listed pids and the user's own processes.
struct TableCounts {
    qsizetype listed = 0;
    qsizetype users = 0;
};

TableCounts countTable(platform::ProcessTable& table) {
    TableCounts c;
    const QList<qint32> pids = table.listPids();
    c.listed = pids.size();
    for (qint32 pid : pids) {
        const auto info = table.taskInfo(pid);
        if (info && !info->isKernelThread && info->uid == table.ownUid() && pid != table.ownPid()) ++c.users;
    }
    return c;
}

struct PassTimes {
    std::vector<double> us;
    qsizetype lastTop = 0;
};

// Runs `iterations` timed passes of a store over table (after one untimed first pass).
PassTimes timePasses(std::shared_ptr<platform::ProcessTable> table, bool fast, int iterations) {
    test::FakeClock clock;
    auto work = std::make_shared<ManualExecutor>();
    auto mainQ = std::make_shared<ManualExecutor>();
    ProcessEnergyStore::Deps deps;
    deps.table = std::move(table);
    deps.sysctl = std::make_shared<platform::LinuxSysctl>();
    deps.clock = &clock;
    deps.workQueue = work;
    deps.mainQueue = mainQ;
    deps.powerBasis = [] { return 12.0; };
    deps.recordTopProcess = [](QString, double, double) {};
    ProcessEnergyStore store(std::move(deps));
    if (fast) {
        store.setFastMode(true);
        clock.advance(0.35);
    } else {
        store.start();
        clock.advance(3.0);
    }
    work->drain();
    mainQ->drain();

    PassTimes out;
    out.us.reserve(static_cast<size_t>(iterations));
    const double interval = fast ? 5.0 : 20.0;
    for (int i = 0; i < iterations; ++i) {
        clock.advance(interval); // the timer fires and queues the pass
        const double t0 = nowUs();
        work->drain();
        mainQ->drain();
        out.us.push_back(nowUs() - t0);
    }
    out.lastTop = store.top().size();
    return out;
}

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A generated procfs look-alike of n processes (regular files, so only the scaling means much).
bool buildTree(const QString& root, int n) {
    for (int pid = 1000; pid < 1000 + n; ++pid) {
        const QByteArray line = QByteArray::number(pid) + " (worker " + QByteArray::number(pid % 97) +
                                ") S 1 1 1 0 -1 4194304 10 0 0 0 " + QByteArray::number(pid) +
                                " 7 0 0 20 0 1 0 " + QByteArray::number(pid * 3) +
                                " 23187456 821 18446744073709551615 1 1 0 0 0 0 0\n";
        if (!writeFile(root + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/stat"), line))
            return false;
    }
    return true;
}

// Sleeping children that die with the bench; killed and reaped by the destructor.
class ChildTree {
public:
    explicit ChildTree(int n) {
        m_pids.reserve(static_cast<size_t>(n));
        const pid_t parent = ::getpid();
        for (int i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(0);
                for (;;)
                    ::pause();
            }
            if (pid < 0) break;
            m_pids.push_back(pid);
        }
    }
    ~ChildTree() {
        for (pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    ChildTree(const ChildTree&) = delete;
    ChildTree& operator=(const ChildTree&) = delete;
    size_t size() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

} // namespace

int main(int argc, char** argv) {
    // Forked before any thread starts.
    const int wanted = argc > 1 ? std::max(0, std::atoi(argv[1])) : 1000;
    const ChildTree children(wanted);
    QCoreApplication app(argc, argv);
    std::printf("sleeping children of the bench: %zu\n", children.size());
    if (children.size() < static_cast<size_t>(wanted)) {
        std::fprintf(stderr, "could only start %zu of %d children\n", children.size(), wanted);
        return 1;
    }
    constexpr int kPasses = 300;
    constexpr int kPsRuns = 40;

    auto real = std::make_shared<platform::ProcProcessTable>();
    const TableCounts counts = countTable(*real);
    std::printf("processes listed: %lld, the user's own (sampled): %lld\n",
                static_cast<long long>(counts.listed), static_cast<long long>(counts.users));

    const PassTimes idle = timePasses(real, false, kPasses);
    const PassTimes fast = timePasses(real, true, kPasses);
    const PassTimes busy = timePasses(std::make_shared<BusyTable>(real), true, kPasses / 3);
    std::printf("pass, idle mode:  median %8.1f us  p90 %8.1f us  (%d passes, %lld in top)\n",
                median(idle.us), percentile(idle.us, 0.9), kPasses, static_cast<long long>(idle.lastTop));
    std::printf("pass, fast mode:  median %8.1f us  p90 %8.1f us  (%d passes, %lld in top)\n",
                median(fast.us), percentile(fast.us, 0.9), kPasses, static_cast<long long>(fast.lastTop));
    std::printf("pass, all busy:   median %8.1f us  (every name and path read; %lld in top)\n",
                median(busy.us), static_cast<long long>(busy.lastTop));
    // Per listed process: kernel threads and other users' processes cost their listing only once
    // known, the user's own processes one CPU-time read as well.
    const double perProcess = counts.listed > 0 ? median(fast.us) / static_cast<double>(counts.listed) : 0.0;
    std::printf("per listed process: %.2f us\n", perProcess);

    // Scaling over generated trees: the cost per process should not grow with the count.
    QTemporaryDir dir;
    for (int n : {250, 1000, 4000}) {
        const QString root = dir.path() + QStringLiteral("/tree") + QString::number(n);
        if (!buildTree(root, n)) {
            std::fprintf(stderr, "cannot build a tree of %d processes\n", n);
            return 1;
        }
        const PassTimes t = timePasses(std::make_shared<platform::ProcProcessTable>(root), true, 40);
        std::printf("generated tree of %5d: median %9.1f us, %.2f us per process\n", n, median(t.us),
                    median(t.us) / n);
    }

    std::vector<double> ps;
    ps.reserve(kPsRuns);
    const QStringList psArgs{QStringLiteral("-eo"), QStringLiteral("pid,utime,stime,comm")};
    runChild(QStringLiteral("/bin/ps"), psArgs, 10000); // warm the page cache
    for (int i = 0; i < kPsRuns; ++i) {
        const double t0 = nowUs();
        const ChildResult r = runChild(QStringLiteral("/bin/ps"), psArgs, 10000);
        const double dt = nowUs() - t0;
        if (!r.started || r.exitCode != 0) {
            std::fprintf(stderr, "/bin/ps did not run (started %d, exit %d)\n", r.started, r.exitCode);
            return 1;
        }
        ps.push_back(dt);
    }
    const double psMedian = median(ps);
    std::printf("/bin/ps -eo pid,utime,stime,comm: median %8.1f us (%d runs)\n", psMedian, kPsRuns);

    const double pass = median(fast.us);
    std::printf("sampler_pass_us %.0f us_per_process %.2f ratio_vs_ps %.3f\n", pass, perProcess,
                psMedian > 0 ? pass / psMedian : 0.0);
    return 0;
}
