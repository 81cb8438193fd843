/*
 * Runs ProcessEnergyStore under Qt Test against a scripted process table, a hand-moved clock and
 * two queues that do nothing until a test drains them. A typical test builds a rig, fills the
 * table, runs a first pass to record CPU times, then runs further passes that add CPU seconds and
 * move the clock to the timer's due time. Results are read back from the published list, from the
 * hand-offs the rig collects and from the fakes' call counters. Expected values are worked out by
 * hand from the power basis and the busy cores. One test instead runs two rigs side by side, one
 * over a temporary procfs tree and one over the scripted table, and demands equal lists.
 */
#include "FakeClock.h"
#include "base/Queue.h"
#include "history/ProcessEnergyStore.h"
#include "platform/fake/FakeProcessTable.h"
#include "platform/fake/FakeSoc.h"
#include "platform/linux/ProcProcessTable.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <unordered_map>

using namespace tessal;
using platform::FakeProcessTable;

namespace {

// One call of the store's recordTopProcess callback. The rig fills it by position, so the field
// order has to follow the callback's arguments.
struct Logged {
    QString name;
    double score;
    double cpu;
};

using Load = QList<QPair<qint32, double>>; // pid, busy cores since the previous pass

// A store over a scripted process table, with the clock and both queues in the test's hands.
struct Rig {
    // Members are destroyed in reverse order, so the store, declared last, goes before the clock
    // it points to and before basis and logged, which its callbacks reach through this.
    test::FakeClock clock;
    // Passes queue up on work and hand their results over through main. Keeping the two apart lets
    // a test stop between them, as onePassAtATime() does.
    std::shared_ptr<ManualExecutor> work = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    // Exists even when the store is given another table. In that case nothing added here reaches
    // the store, and such a rig has to be driven with an empty load.
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    std::shared_ptr<platform::FakeSysctl> sysctl = std::make_shared<platform::FakeSysctl>();
    // Watts to be split among the processes. The store asks for it through a callback, so a test
    // can change it between passes.
    double basis = 10.0;
    QList<Logged> logged;
    std::unique_ptr<ProcessEnergyStore> store;

    // A store over the scripted table, or over another table when one is given.
    explicit Rig(std::optional<qint32> logicalCpus = 8,
                 std::shared_ptr<platform::ProcessTable> otherTable = nullptr) {
        // No value makes the read itself fail, which is a different case from a machine that
        // reports 0 CPUs; busyCoresAreCapped() covers both.
        if (logicalCpus)
            sysctl->setValue("hw.logicalcpu", *logicalCpus);
        else
            sysctl->setFailing("hw.logicalcpu");
        ProcessEnergyStore::Deps deps;
        // The scripted table is shared rather than moved, so the rig can go on changing it and
        // reading its counters after the store has taken it.
        deps.table = otherTable ? std::move(otherTable) : table;
        deps.sysctl = sysctl;
        deps.clock = &clock;
        deps.workQueue = work;
        deps.mainQueue = main;
        // Both callbacks capture this, so a Rig has to stay where it was constructed; the tests
        // keep it as a local variable.
        deps.powerBasis = [this] { return basis; };
        deps.recordTopProcess = [this](QString name, double score, double cpu) {
            logged.append({std::move(name), score, cpu});
        };
        store = std::make_unique<ProcessEnergyStore>(std::move(deps));
    }

    // Runs both queues until neither holds anything. A pass on work posts its result to main, and
    // a task on main may queue work again, so one round over the two would not be enough. A task
    // that kept reposting itself would hang here.
    void drain() {
        while (work->pending() > 0 || main->pending() > 0) {
            work->drain();
            main->drain();
        }
    }
    // The first pass, which has no earlier CPU times: 3 s after start(), or 0.35 s after fast
    // mode is switched on.
    void firstPass(bool fast = false) {
        // Switching fast mode on is enough to get a pass and a running timer, so start() is not
        // called on this path.
        if (fast) {
            store->setFastMode(true);
            clock.advance(0.35);
        } else {
            store->start();
            clock.advance(3.0);
        }
        drain();
    }
    // Takes the first active timer and relies on the store keeping no more than one, which
    // timers() checks. With none active it returns the present time, so nextPass() would move the
    // clock by almost nothing.
    double timerDue() const {
        for (const auto* t : clock.timers())
            if (t->active) return t->due;
        return clock.monotonic();
    }
    // Runs time up to the timer's next pass; each listed process was busy for its cores meanwhile.
    void nextPass(const Load& load) {
        // Measured from now and not taken from the interval, because the first gap is shorter: the
        // first pass runs 3 s after start() and the timer fires at 20 s, which leaves 17 s. A load
        // of 1.5 cores then adds 25.5 s of CPU time, and 25.5 / 17 comes back as 150 %.
        const double dt = timerDue() - clock.monotonic();
        // The CPU time goes in before the clock moves, so the pass queued by the timer finds it. A
        // process that is not listed stays in the table and counts as idle.
        for (const auto& [pid, cores] : load)
            table->addCpuSeconds(pid, cores * dt);
        // A hair past the due time, so rounding in now + dt cannot leave the timer unfired.
        clock.advance(dt + 1e-9);
        drain();
    }
    // A pid that is not in the list yields a default-constructed entry, not a failure, so a test
    // that reads one should expect values that such an entry does not have.
    ProcEnergy entry(qint32 pid) const {
        for (const ProcEnergy& e : store->top())
            if (e.id == pid) return e;
        return {};
    }
    // Keeps the order of the list, so comparing the result checks the ranking as well as the
    // membership.
    QList<qint32> ids() const {
        QList<qint32> out;
        for (const ProcEnergy& e : store->top())
            out.append(e.id);
        return out;
    }
};

// One process of a scripted machine, in the kernel's terms.
struct ScriptedProcess {
    // The pid alone does not identify a process. Pid 11 in the procfs test is first code with
    // start 510 and later make with start 900, and the start value is what tells them apart.
    qint32 pid;
    QByteArray comm;
    quint64 ticks; // user plus system CPU time so far
    quint64 start;
    quint32 uid;
    bool kernel = false;
};

// The same machine as a procfs tree (stat files, exe links) and as the scripted table.
struct ScriptedMachine {
    // Holds the tree and deletes it with the machine. It may fail to be created, so a test has to
    // check isValid() before the first write().
    QTemporaryDir dir;
    // sysconf returns -1 on failure, which the cast to an unsigned type would turn into an
    // enormous rate; the floor of 1 prevents that.
    quint64 ticksPerSecond = static_cast<quint64>(std::max(1L, ::sysconf(_SC_CLK_TCK)));

    // Replaces the whole machine in both forms, so a process left out of the list has exited in
    // both. It returns false at the first file error, with the table and the tree filled only in
    // part, so the caller must not run a pass after that.
    bool write(FakeProcessTable& table, const QList<ScriptedProcess>& processes) {
        table.clear();
        // NoDotAndDotDot matters here: without it the loop would also remove "." and "..", and
        // with them the parent directory. Old folders have to go in any case, since creating an
        // exe link fails where one already exists.
        for (const QString& entry : QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(dir.path() + QLatin1Char('/') + entry).removeRecursively();
        for (const ScriptedProcess& p : processes) {
            const QString folder = dir.path() + QLatin1Char('/') + QString::number(p.pid);
            if (!QDir().mkpath(folder)) return false;
            QFile stat(folder + QStringLiteral("/stat"));
            // Follows the field order of the kernel's stat line. All CPU time goes into the user
            // field and the system field is 0, so their sum is p.ticks. A kernel thread's line
            // differs from a normal one in the parent pid and the flags field.
            const QByteArray line = QByteArray::number(p.pid) + " (" + p.comm + ") S " +
                                    QByteArray(p.kernel ? "2" : "1") + " 1 1 0 -1 " +
                                    QByteArray(p.kernel ? "2129984" : "4194304") + " 10 0 0 0 " +
                                    QByteArray::number(p.ticks) + " 0 0 0 20 0 1 0 " +
                                    QByteArray::number(p.start) + " 23187456 821 0 1 1 0 0 0 0 0\n";
            // A short write counts as a failure too. The file is flushed and closed when stat
            // leaves scope at the end of the iteration, before a pass reads the tree.
            if (!stat.open(QIODevice::WriteOnly) || stat.write(line) != line.size()) return false;
            // The link is symbolic, so its target need not exist on the machine that runs the
            // test.
            const QString exe = QStringLiteral("/usr/bin/") + QString::fromLatin1(p.comm);
            if (!QFile::link(exe, folder + QStringLiteral("/exe"))) return false;
            FakeProcessTable::Process f;
            // Converts ticks with the procfs table's own function, so rounding cannot make the two
            // sides differ and their lists can be compared exactly. The uid is stored here, while
            // the procfs side gets it from the test's ownerOf callback.
            f.info = {platform::ProcProcessTable::ticksToNanos(p.ticks, ticksPerSecond), p.start, p.uid,
                      p.kernel};
            f.name = QString::fromLatin1(p.comm);
            f.path = exe;
            table.setProcess(p.pid, f);
        }
        return true;
    }
};

// The limit itself counts as near. NaN on either side gives false, and so do two equal infinities,
// because their difference is NaN.
bool near(double a, double b, double eps = 1e-6) {
    return std::abs(a - b) <= eps;
}

// A macro so that the return inside QVERIFY2 leaves the test function itself and the message can
// quote the expression. The arguments appear more than once in the expansion, so they must have no
// side effects, and it works only in functions that return void.
#define QNEAR(actual, expected)                                                                              \
    QVERIFY2(near((actual), (expected)), qPrintable(QStringLiteral("%1 is %2, expected %3")                  \
                                                        .arg(QStringLiteral(#actual))                        \
                                                        .arg(actual, 0, 'g', 12)                             \
                                                        .arg(expected, 0, 'g', 12)))

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test that needs a store builds its own rig, so no state passes from
// one test or row to the next.
class TestProcessEnergyStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // CPU use is the difference between two passes. The 500 s seen here are a running total with
    // nothing to subtract from it, so they must produce no row, no signal and no hand-off.
    void firstPassIsEmptyAndNotLogged() {
        Rig rig;
        rig.table->addProcess(101, 500.0, QStringLiteral("busy"));
        QSignalSpy spy(rig.store.get(), &ProcessEnergyStore::topChanged);
        rig.firstPass();
        QCOMPARE(rig.table->listCalls(), 1);
        QVERIFY(rig.store->top().isEmpty());
        QCOMPARE(spy.count(), 0);
        QVERIFY(rig.logged.isEmpty());
        QVERIFY(rig.table->nameCalls().isEmpty()); // no row, so no name read
        QVERIFY(!rig.store->sampleInFlight());
    }

    void splitsTheBasis_data() {
        QTest::addColumn<double>("basis");
        QTest::addColumn<double>("wattsA");
        QTest::addColumn<double>("scoreA");
        QTest::addColumn<double>("wattsB");
        QTest::addColumn<double>("scoreB");
        // 1.5 and 0.5 cores: raw 7.5 and 2.5 W, total 10, m 1, scores without the CPU term.
        QTest::newRow("10 W") << 10.0 << 7.5 << 75.0 << 2.5 << 25.0;
        // Too little to rescale: the scores keep cpuPct × 0.05.
        QTest::newRow("0.04 W") << 0.04 << 0.03 << 150 * 0.05 + 0.3 << 0.01 << 50 * 0.05 + 0.1;
        // With no basis the watts are 0 and the score is the CPU term alone: 150 × 0.05 = 7.5 and
        // 50 × 0.05 = 2.5.
        QTest::newRow("no basis") << 0.0 << 0.0 << 7.5 << 0.0 << 2.5;
    }
    // The share is cores over total cores, 1.5 / 2.0 = 0.75, and is expected to be the same in
    // every row, even with a basis of 0, where watts over basis could not give it.
    void splitsTheBasis() {
        QFETCH(double, basis);
        Rig rig;
        rig.basis = basis;
        rig.table->addProcess(101, 10.0, QStringLiteral("alpha"));
        rig.table->addProcess(102, 10.0, QStringLiteral("beta"));
        rig.firstPass();
        rig.nextPass({{101, 1.5}, {102, 0.5}});

        QCOMPARE(rig.ids(), QList<qint32>({101, 102}));
        const ProcEnergy a = rig.entry(101);
        const ProcEnergy b = rig.entry(102);
        QCOMPARE(a.name, QStringLiteral("alpha"));
        QVERIFY(a.path.isEmpty()); // idle passes read no paths
        QVERIFY(rig.table->pathCalls().isEmpty());
        QNEAR(a.cpuPercent, 150.0);
        QNEAR(b.cpuPercent, 50.0);
        QNEAR(a.powerShare, 0.75);
        QNEAR(b.powerShare, 0.25);
        QFETCH(double, wattsA);
        QFETCH(double, scoreA);
        QFETCH(double, wattsB);
        QFETCH(double, scoreB);
        QNEAR(a.estimatedWatts, wattsA);
        QNEAR(a.energyScore, scoreA);
        QNEAR(b.estimatedWatts, wattsB);
        QNEAR(b.energyScore, scoreB);
        // The first pass with a row seeds the smoothing with its own value, so the only sample
        // equals the watts shown.
        QCOMPARE(a.samples.size(), 1);
        QNEAR(a.samples.first(), wattsA);

        // Only the head of the list is handed off; beta must not show up here.
        QCOMPARE(rig.logged.size(), 1);
        QCOMPARE(rig.logged.first().name, QStringLiteral("alpha"));
        QNEAR(rig.logged.first().score, scoreA);
        QNEAR(rig.logged.first().cpu, 150.0);
    }

    void rescaleIsClamped_data() {
        QTest::addColumn<double>("before");   // basis of the pass that seeds the smoothing
        QTest::addColumn<double>("basis");    // basis of the pass under test
        QTest::addColumn<double>("smoothed"); // 0.45 × basis + 0.55 × before, kept in the history
        QTest::addColumn<double>("watts");    // m × smoothed
        // m is basis / smoothed. Here 8 / 14.6 = 0.548 is raised to 0.6, which gives 8.76 W, more
        // than the basis itself.
        QTest::newRow("m 0.548 raised to 0.6") << 20.0 << 8.0 << 14.6 << 0.6 * 14.6;
        // 8 / 4.7 = 1.70 is cut to 1.35, which gives 6.345 W, less than the basis.
        QTest::newRow("m 1.70 cut to 1.35") << 2.0 << 8.0 << 4.7 << 1.35 * 4.7;
        // 12 / 10.9 = 1.10 lies inside the limits, so the watts land exactly on the basis.
        QTest::newRow("m 1.10 kept") << 10.0 << 12.0 << 10.9 << 12.0;
    }
    // A single process gets the whole basis before smoothing, so the smoothed value depends on the
    // two bases alone and m can be worked out by hand.
    void rescaleIsClamped() {
        QFETCH(double, before);
        QFETCH(double, basis);
        QFETCH(double, smoothed);
        QFETCH(double, watts);
        Rig rig;
        rig.table->addProcess(7, 0.0, QStringLiteral("solo"));
        rig.firstPass();
        rig.basis = before;
        rig.nextPass({{7, 1.0}});
        rig.basis = basis;
        rig.nextPass({{7, 1.0}});

        const ProcEnergy e = rig.entry(7);
        QNEAR(e.estimatedWatts, watts);
        // The share follows the rescaled watts and may pass 1: in the first row it is 8.76 / 8 =
        // 1.095.
        QNEAR(e.powerShare, watts / basis);
        QNEAR(e.energyScore, watts * 10.0);
        QCOMPARE(e.samples.size(), 2);
        QNEAR(e.samples[0], before);
        QNEAR(e.samples[1], smoothed); // the history keeps the unscaled values
    }

    // The total that a share is divided by does not fall below 0.05 cores, so a process that is
    // nearly idle is not credited with the whole basis just for being alone. Fast mode is needed
    // because 0.03 cores would not be listed in an idle pass.
    void singleLightProcessInFastMode() {
        Rig rig;
        rig.table->addProcess(55, 1.0, QStringLiteral("light"));
        rig.firstPass(true);
        rig.nextPass({{55, 0.03}});
        // share 0.03 / 0.05 = 0.6, raw 6 W, m = 10 / 6 cut to 1.35.
        const ProcEnergy e = rig.entry(55);
        QNEAR(e.cpuPercent, 3.0);
        QNEAR(e.estimatedWatts, 8.1);
        QNEAR(e.powerShare, 0.81);
        QNEAR(e.energyScore, 81.0);
        // value(0) gives 0 for an empty list where an index would assert, so a missing sample
        // shows up as an ordinary mismatch. The sample is the 6 W from before the rescale.
        QNEAR(e.samples.value(0), 6.0);
    }

    // The same 0.05 cores are listed in fast mode and left out in idle mode, so the limit depends
    // on the mode. The rows place the idle limit above 0.05 and no higher than 0.1, and the fast
    // one at 0.015 or above.
    void activityThreshold_data() {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<double>("cores");
        QTest::addColumn<bool>("listed");
        QTest::newRow("0.05 fast") << true << 0.05 << true;
        QTest::newRow("0.05 idle") << false << 0.05 << false;
        QTest::newRow("0.1 idle") << false << 0.1 << true;
        QTest::newRow("0.015 fast") << true << 0.015 << false;
    }
    void activityThreshold() {
        QFETCH(bool, fast);
        QFETCH(double, cores);
        Rig rig;
        rig.table->addProcess(3, 1.0, QStringLiteral("maybe"));
        rig.firstPass(fast);
        rig.nextPass({{3, cores}});
        QFETCH(bool, listed);
        QCOMPARE(rig.store->top().size(), listed ? 1 : 0);
        // Names (and paths) are read only for processes above the threshold.
        QCOMPARE(rig.table->nameCalls().size(), listed ? 1 : 0);
    }

    void topListLength_data() {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("longList");
        QTest::addColumn<QList<qint32>>("ids");
        QTest::newRow("idle: 5") << false << false << QList<qint32>({10, 9, 8, 7, 6});
        QTest::newRow("fast: 8") << true << false << QList<qint32>({10, 9, 8, 7, 6, 5, 4, 3});
        // A view showing the full list: eight, with the idle pass's reads (no paths).
        QTest::newRow("idle, full list shown: 8")
            << false << true << QList<qint32>({10, 9, 8, 7, 6, 5, 4, 3});
    }
    // Load grows with the pid, from 0.1 to 1.0 cores, while the pids are added in rising order.
    // The expected descending ids can therefore come only from sorting by use, not from the
    // listing order.
    void topListLength() {
        QFETCH(bool, fast);
        QFETCH(bool, longList);
        Rig rig;
        rig.store->setLongList(longList);
        Load load;
        for (qint32 pid = 1; pid <= 10; ++pid) {
            FakeProcessTable::Process p;
            p.name = QStringLiteral("p%1").arg(pid);
            p.path = QStringLiteral("/usr/bin/p%1").arg(pid);
            rig.table->setProcess(pid, p);
            load.append({pid, 0.1 * pid});
        }
        rig.firstPass(fast);
        rig.nextPass(load);
        QTEST(rig.ids(), "ids");
        QCOMPARE(rig.entry(10).path, fast ? QStringLiteral("/usr/bin/p10") : QString());
        // In fast mode ten paths are read although eight rows are shown: the reads cover every
        // active process, before the list is cut.
        QCOMPARE(rig.table->pathCalls().size(), fast ? 10 : 0);
    }

    // The pids 9, 4, 6 are neither rising nor falling, so a tie broken by pid would show. The sort
    // has to be stable, or equal rows could change places between passes.
    void equalWattsKeepListingOrder() {
        Rig rig;
        for (qint32 pid : {9, 4, 6})
            rig.table->addProcess(pid, 0.0, QStringLiteral("same"));
        rig.firstPass();
        rig.nextPass({{9, 0.5}, {4, 0.5}, {6, 0.5}});
        QCOMPARE(rig.ids(), QList<qint32>({9, 4, 6}));
    }

    // The limits lie between the rows: above 0.1 W and up to 0.2 W, above 1.5 and up to 2.5 CPU
    // points. Passing either one is enough to publish.
    void publishingThresholds_data() {
        QTest::addColumn<double>("wattsDelta");
        QTest::addColumn<double>("cpuDelta");
        QTest::addColumn<bool>("changed");
        QTest::newRow("within both") << 0.1 << 1.5 << false;
        QTest::newRow("within both, downwards") << -0.1 << -1.5 << false;
        QTest::newRow("watts moved 0.2") << 0.2 << 0.0 << true;
        QTest::newRow("CPU moved 2.5 points") << 0.0 << 2.5 << true;
    }
    void publishingThresholds() {
        QFETCH(double, wattsDelta);
        QFETCH(double, cpuDelta);
        Rig rig;
        rig.table->addProcess(1, 0.0, QStringLiteral("one"));
        rig.firstPass();
        rig.nextPass({{1, 1.0}}); // 10 W, 100 %
        // Created after the first list is out, so it counts only what the second pass publishes.
        QSignalSpy spy(rig.store.get(), &ProcessEnergyStore::topChanged);
        // With one process the rescale lands on the basis, so the watts move with it.
        rig.basis = 10.0 + wattsDelta;
        // For a delta of 0.2 W the smoothed value is 0.45 × 10.2 + 0.55 × 10 = 10.09, and m = 10.2
        // / 10.09 brings it back to 10.2 W. A cpuDelta of 2.5 means 1.025 cores, or 102.5 %.
        rig.nextPass({{1, 1.0 + cpuDelta / 100.0}});
        QFETCH(bool, changed);
        QCOMPARE(spy.count(), changed ? 1 : 0);
        // An unpublished pass leaves the old figures in top(), so the list read by a caller
        // matches the last signal.
        QNEAR(rig.entry(1).estimatedWatts, changed ? 10.0 + wattsDelta : 10.0);
        QNEAR(rig.entry(1).cpuPercent, changed ? 100.0 + cpuDelta : 100.0);
    }

    void newProcessInTheListIsPublished() {
        Rig rig;
        rig.table->addProcess(1, 0.0, QStringLiteral("one"));
        rig.table->addProcess(2, 0.0, QStringLiteral("two"));
        rig.firstPass();
        rig.nextPass({{1, 1.0}, {2, 0.5}});
        QSignalSpy spy(rig.store.get(), &ProcessEnergyStore::topChanged);
        rig.nextPass({{1, 0.1}, {2, 1.0}}); // same set, other order
        QCOMPARE(spy.count(), 1);
        QCOMPARE(rig.ids(), QList<qint32>({2, 1}));
        rig.nextPass({{2, 1.0}}); // 1 went idle: the list got shorter
        QCOMPARE(spy.count(), 2);
        QCOMPARE(rig.ids(), QList<qint32>({2}));
    }

    // Passes with rows fall at 20, 40, 60, 80 and 100 s. The first hand-off comes at 20 s without
    // a wait; after that at least 25 s must pass, so 40 and 80 are skipped while 60 and 100 are
    // taken, three in all.
    void topEntryIsLoggedEvery25Seconds() {
        Rig rig;
        rig.table->addProcess(1, 0.0, QStringLiteral("steady"));
        rig.firstPass();
        QSignalSpy spy(rig.store.get(), &ProcessEnergyStore::topChanged);
        rig.nextPass({{1, 1.0}});
        QCOMPARE(rig.logged.size(), 1); // 20 s after start
        rig.nextPass({{1, 1.0}});
        QCOMPARE(rig.logged.size(), 1); // 20 s after the last hand-off
        // The gap between hand-offs must be measured on the monotonic clock; with wall time this
        // jump back would hold up the next one.
        rig.clock.setWall(0);           // a clock set back does not matter
        // Moves the watts by 0.05, too little to publish. The kept list therefore still says 100.0
        // while the hand-off gets the fresh 100.5.
        rig.basis = 10.05;
        rig.nextPass({{1, 1.0}});
        QCOMPARE(rig.logged.size(), 2); // 40 s after the last hand-off
        QCOMPARE(spy.count(), 1);       // the list never moved past the thresholds
        QNEAR(rig.entry(1).energyScore, 100.0);
        QNEAR(rig.logged.last().score, 100.5); // the new list's entry, not the kept one
        QCOMPARE(rig.logged.last().name, QStringLiteral("steady"));
        rig.nextPass({{1, 1.0}});
        rig.nextPass({{1, 1.0}});
        QCOMPARE(rig.logged.size(), 3);
    }

    // The 33 passes produce 33 smoothed values and the oldest three must drop out, so samples[0]
    // is expected[3].
    void historyKeepsTheNewest30() {
        Rig rig;
        rig.table->addProcess(1, 0.0, QStringLiteral("long"));
        rig.firstPass();
        QList<double> expected;
        double ema = 0;
        for (int i = 1; i <= 33; ++i) {
            // Raising the basis by 1 W a pass moves the watts past the publishing limit each time,
            // so top() carries the newest samples at the end.
            rig.basis = i;
            // The first value is taken as it is; the second is 0.45 × 2 + 0.55 × 1 = 1.45.
            ema = i == 1 ? 1.0 : 0.45 * i + 0.55 * ema;
            expected.append(ema);
            rig.nextPass({{1, 1.0}});
        }
        const QList<double> samples = rig.entry(1).samples;
        QCOMPARE(samples.size(), 30);
        for (int i = 0; i < 30; ++i)
            QNEAR(samples[i], expected[i + 3]);
    }

    // Battery watts count when a battery is present, neither on AC nor charging, and delivers more
    // than 0.2 W. Otherwise package watts count if they are finite and above 0, and failing that
    // the basis is 0. NaN and infinity must not get through, since they would spread into every
    // share and into the smoothed history.
    void powerBasis_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<double>("chargeW");
        QTest::addColumn<double>("packageW");
        QTest::addColumn<double>("basis");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("on battery") << true << false << false << 12.0 << 7.0 << 12.0;
        QTest::newRow("on AC") << true << true << false << 12.0 << 7.0 << 7.0;
        QTest::newRow("charging") << true << true << true << 30.0 << 7.0 << 7.0;
        // Charging alone rules the battery figure out, because those 30 W flow into the battery
        // and are not what the machine uses.
        QTest::newRow("charging, AC not reported") << true << false << true << 30.0 << 7.0 << 7.0;
        QTest::newRow("battery at 0.2 W") << true << false << false << 0.2 << 7.0 << 7.0;
        QTest::newRow("battery above 0.2 W") << true << false << false << 0.25 << 7.0 << 0.25;
        QTest::newRow("no battery") << false << false << false << 12.0 << 7.0 << 7.0;
        QTest::newRow("nothing above 0") << true << true << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("negative package watts") << false << false << false << 0.0 << -3.0 << 0.0;
        QTest::newRow("battery watts not a number") << true << false << false << nan << 7.0 << 7.0;
        QTest::newRow("infinite package watts") << false << false << false << 0.0 << inf << 0.0;
    }
    void powerBasis() {
        QFETCH(bool, present);
        QFETCH(bool, onAC);
        QFETCH(bool, charging);
        QFETCH(double, chargeW);
        QFETCH(double, packageW);
        QTEST(ProcessEnergyStore::powerBasis(present, onAC, charging, chargeW, packageW), "basis");
    }

    // The last argument of addProcess tells the two owners of the pid apart. The old process ends
    // at 17 + 2 × 20 = 57 s of CPU time and the new one starts at 500 s, so the total does not
    // fall and a check for a falling total would miss the change.
    void reusedPidStartsAfresh() {
        Rig rig;
        rig.table->addProcess(300, 0.0, QStringLiteral("old"), 1);
        rig.firstPass();
        rig.nextPass({{300, 1.0}});
        rig.nextPass({{300, 2.0}}); // moved enough to be published again
        QCOMPARE(rig.entry(300).samples.size(), 2);

        // The old process exits and a new one gets its pid, already with more CPU time than the
        // old one had; it must not inherit the old one's times or history.
        rig.table->remove(300);
        rig.table->addProcess(300, 500.0, QStringLiteral("new"), 2);
        rig.nextPass({});
        QVERIFY(rig.store->top().isEmpty());
        rig.nextPass({{300, 1.0}});
        const ProcEnergy e = rig.entry(300);
        QCOMPARE(e.name, QStringLiteral("new"));
        QNEAR(e.cpuPercent, 100.0);
        QCOMPARE(e.samples.size(), 1);
    }

    // Each excluded process fails for a reason of its own: the program's own pid, another uid, a
    // kernel thread, no readable info, pid 0 and a negative pid.
    void onlyTheUsersOwnProcessesCount() {
        Rig rig;
        rig.table->setOwnPid(50);
        rig.table->addProcess(50, 0.0, QStringLiteral("tessalvorn"));
        rig.table->addProcess(51, 0.0, QStringLiteral("mine"));
        FakeProcessTable::Process other;
        other.info.uid = 0;
        other.name = QStringLiteral("rootd");
        rig.table->setProcess(52, other);
        FakeProcessTable::Process kthread;
        kthread.info.isKernelThread = true;
        kthread.name = QStringLiteral("kworker/0:1");
        rig.table->setProcess(53, kthread);
        FakeProcessTable::Process hidden;
        hidden.unreadable = true;
        rig.table->setProcess(54, hidden);
        rig.table->addProcess(0, 0.0, QStringLiteral("swapper"));
        rig.table->addProcess(-7, 0.0, QStringLiteral("bogus"));
        const Load load{{50, 1.0}, {51, 0.5}, {52, 2.0}, {53, 2.0}, {54, 2.0}, {0, 2.0}, {-7, 2.0}};
        rig.firstPass();
        rig.nextPass(load);
        QCOMPARE(rig.ids(), QList<qint32>({51}));
        // The excluded processes must stay out of the total as well as the list. Counting rootd's
        // 2 cores, for instance, would bring this share down to 0.5 / 2.5 = 0.2.
        QNEAR(rig.entry(51).powerShare, 1.0);
    }

    // One process leaves the name unset and the other sets an empty one; both fall back to the
    // pid. Fast mode is used because idle passes read no paths, and a missing name must not cost a
    // process its path.
    void missingNamesAndPaths() {
        Rig rig;
        FakeProcessTable::Process noName;
        rig.table->setProcess(61, noName);
        FakeProcessTable::Process emptyName;
        emptyName.name = QString();
        emptyName.path = QStringLiteral("/bin/x");
        rig.table->setProcess(62, emptyName);
        rig.firstPass(true);
        rig.nextPass({{61, 1.0}, {62, 0.5}});
        QCOMPARE(rig.entry(61).name, QStringLiteral("pid 61"));
        QVERIFY(rig.entry(61).path.isEmpty());
        QCOMPARE(rig.entry(62).name, QStringLiteral("pid 62"));
        QCOMPARE(rig.entry(62).path, QStringLiteral("/bin/x"));
    }

    void namesCarryNoBidiOrControlCharacters() {
        // U+202E would show "evil\u202Egnp.exe" as "evilexe.png" in the panel and in an alert.
        Rig rig;
        rig.table->addProcess(71, 0.0, QString::fromUtf8("evil\u202Egnp.exe\n"));
        rig.firstPass();
        rig.nextPass({{71, 1.0}});
        const QString r = QString(QChar(QChar::ReplacementCharacter));
        // Each such character becomes one replacement character and is not dropped, so the name
        // keeps its length and shows that something was there. The hand-off below must get the
        // same cleaned name as the list.
        QCOMPARE(rig.entry(71).name, "evil" + r + "gnp.exe" + r);
        QCOMPARE(rig.logged.size(), 1);
        QCOMPARE(rig.logged[0].name, "evil" + r + "gnp.exe" + r);
    }

    // A pass without an answer breaks the chain of CPU times, so the process has to start again as
    // if it were new.
    void unansweredProcessLosesItsHistory() {
        Rig rig;
        rig.table->addProcess(8, 0.0, QStringLiteral("flaky"));
        rig.firstPass();
        rig.nextPass({{8, 1.0}});
        rig.nextPass({{8, 2.0}});
        QCOMPARE(rig.entry(8).samples.size(), 2);
        FakeProcessTable::Process p;
        p.name = QStringLiteral("flaky");
        p.unreadable = true;
        rig.table->setProcess(8, p); // one pass without an answer
        rig.nextPass({});
        QVERIFY(rig.store->top().isEmpty());
        p.unreadable = false;
        // 100 s is more than the 57 s reached before the gap, so a store that still held the old
        // time would list the process in the next pass.
        p.info.cpuNanos = 100'000'000'000ULL;
        rig.table->setProcess(8, p);
        rig.nextPass({}); // back, but without earlier CPU time: no row yet
        QVERIFY(rig.store->top().isEmpty());
        rig.nextPass({{8, 1.0}});
        QCOMPARE(rig.entry(8).samples.size(), 1);
    }

    // Busy cores are capped at the number of logical CPUs, so 12 cores on 8 CPUs read as 800 %. A
    // failed read and a reported 0 both count as one CPU, since a cap of 0 would hide every
    // process.
    void busyCoresAreCapped_data() {
        QTest::addColumn<int>("cpus"); // -1: the read fails
        QTest::addColumn<double>("cores");
        QTest::addColumn<double>("cpuPercent");
        QTest::newRow("8 CPUs") << 8 << 12.0 << 800.0;
        QTest::newRow("under the cap") << 8 << 3.0 << 300.0;
        QTest::newRow("read fails: 1") << -1 << 3.0 << 100.0;
        QTest::newRow("zero reported: 1") << 0 << 3.0 << 100.0;
    }
    void busyCoresAreCapped() {
        QFETCH(int, cpus);
        QFETCH(double, cores);
        Rig rig(cpus < 0 ? std::nullopt : std::optional<qint32>(cpus));
        rig.table->addProcess(1, 0.0, QStringLiteral("hog"));
        rig.firstPass();
        rig.nextPass({{1, cores}});
        QFETCH(double, cpuPercent);
        QNEAR(rig.entry(1).cpuPercent, cpuPercent);
    }

    void elapsedIsAtLeastOneSecond() {
        Rig rig;
        rig.table->addProcess(1, 0.0, QStringLiteral("quick"));
        rig.firstPass();
        // Fast mode runs a pass 0.35 s after it is switched on; 0.5 s of CPU then counts over 1 s.
        rig.table->addCpuSeconds(1, 0.5);
        rig.store->setFastMode(true);
        rig.clock.advance(0.35);
        rig.drain();
        // 0.5 s over the 1 s minimum gives 50 %; dividing by the real 0.35 s would give about 143
        // %.
        QNEAR(rig.entry(1).cpuPercent, 50.0);
    }

    // Process CPU times stand still while the machine sleeps, and the pass after wake divides
    // by the whole gap, sleep included: a process busy just before the lid closed was idle over
    // the night, not busy over the seconds awake.
    void aPassSpanningASuspendCountsTheSleep_data() {
        QTest::addColumn<double>("asleep");
        QTest::addColumn<bool>("listed");
        QTest::newRow("awake") << 0.0 << true;
        QTest::newRow("asleep overnight") << 8 * 3600.0 << false;
    }
    void aPassSpanningASuspendCountsTheSleep() {
        QFETCH(double, asleep);
        QFETCH(bool, listed);
        Rig rig;
        rig.table->addProcess(1, 0.0, QStringLiteral("busy"));
        rig.firstPass();
        // Taken before the suspend, while the timer's due time is still 17 s away. Awake, 2 / 17
        // is about 0.12 cores, just enough for an idle pass; with 8 hours added it is far below
        // the limit.
        const double gap = rig.timerDue() - rig.clock.monotonic() + asleep;
        rig.table->addCpuSeconds(1, 2.0); // before the lid closed
        rig.clock.suspend(asleep);
        rig.nextPass({});
        QCOMPARE(rig.store->top().size(), listed ? 1 : 0);
        if (listed) QNEAR(rig.entry(1).cpuPercent, 2.0 / gap * 100);
    }

    // More pids are listed than one pass may visit, so the number of info reads has to stop at the
    // limit and bound the cost of a pass.
    void passVisitsAtMost65536Pids() {
        Rig rig;
        for (qint32 pid = 1; pid <= 70000; ++pid)
            rig.table->addProcess(pid, 0.0, QString());
        rig.firstPass();
        QCOMPARE(rig.table->taskInfoCalls(), ProcessEnergyStore::kMaxPidsPerPass);
    }

    // The tolerances fit 0.3 × interval with a ceiling of 2: 5 gives 1.5, 2 gives 0.6 and 20 gives
    // 2.0. The clock is moved in steps that stop short of a due time and then pass it, so a pass
    // that comes early is caught as well as one that is missing.
    void timers() {
        Rig rig;
        rig.store->start();
        QCOMPARE(rig.store->timerInterval(), 20.0);
        QCOMPARE(rig.store->timerTolerance(), 2.0);
        QCOMPARE(rig.clock.pendingSingleShots(), size_t(1));
        rig.clock.advance(2.5);
        QCOMPARE(rig.table->listCalls(), 0);
        rig.clock.advance(0.5);
        rig.drain();
        QCOMPARE(rig.table->listCalls(), 1);

        // Switching on brings one extra pass after 0.35 s and also restarts the timer, so the next
        // regular pass comes 5 s after the switch.
        rig.store->setFastMode(true);
        QCOMPARE(rig.store->timerInterval(), 5.0);
        QCOMPARE(rig.store->timerTolerance(), 1.5);
        rig.clock.advance(0.35);
        rig.drain();
        QCOMPARE(rig.table->listCalls(), 2);
        rig.store->setFastMode(true); // unchanged: nothing
        QCOMPARE(rig.clock.pendingSingleShots(), size_t(0));
        rig.clock.advance(5.0);
        rig.drain();
        QCOMPARE(rig.table->listCalls(), 3);

        rig.store->setFastMode(false);
        QCOMPARE(rig.store->timerInterval(), 20.0);
        QCOMPARE(rig.clock.pendingSingleShots(), size_t(0)); // no extra pass when switched off
        // The 20 s run from the switch back to idle, so 19.5 s bring nothing and one more second
        // brings the pass.
        rig.clock.advance(19.5);
        rig.drain();
        QCOMPARE(rig.table->listCalls(), 3);
        rig.clock.advance(1.0);
        rig.drain();
        QCOMPARE(rig.table->listCalls(), 4);

        rig.store->restartTimer(2.0);
        QCOMPARE(rig.store->timerTolerance(), 0.6);
        QCOMPARE(rig.clock.timers().size(), size_t(1)); // the old timer is gone
    }

    // The procfs table and the scripted table give the store the same machine, pass after pass:
    // processes that work, sleep, exit, come back under a reused pid, belong to someone else or
    // are kernel threads, in idle and in fast mode. What the store publishes must not differ.
    void aProcTreeIsSampledAsTheScriptSays() {
        ScriptedMachine machine;
        QVERIFY(machine.dir.isValid());
        const quint64 tck = machine.ticksPerSecond;
        // Both tables must agree on who the user is and which pid is the program's own, or they
        // would leave out different processes.
        constexpr quint32 kUs = FakeProcessTable::kDefaultUid;
        // Owners come from this map because the files in the tree all belong to whoever runs the
        // test. The callback holds a reference to it, so it is declared before the table and both
        // rigs and outlives them.
        std::unordered_map<qint32, quint32> owners;
        platform::ProcProcessTable::Options options;
        options.ownUid = kUs;
        options.ownPid = FakeProcessTable::kDefaultOwnPid;
        options.ownerOf = [&owners](qint32 pid) {
            const auto it = owners.find(pid);
            return it == owners.end() ? std::optional<quint32>() : std::optional<quint32>(it->second);
        };
        auto proc = std::make_shared<platform::ProcProcessTable>(machine.dir.path(), options);
        // The scripted pids are not live processes, so the CPU times have to come from the stat
        // files.
        QVERIFY(!proc->readsCpuClocks());
        Rig scripted;
        Rig fromProc(8, proc);

        // Each step: the machine as it stands when the next pass runs (CPU ticks so far).
        const QList<QList<ScriptedProcess>> steps{
            {{10, "firefox", 100 * tck, 500, kUs},
             {11, "code", 40 * tck, 510, kUs},
             {12, "sleeper", 3 * tck, 520, kUs},
             {40, "rootd", 9 * tck, 30, 0},
             {3, "kworker", 5, 3, 0, true}},
            {{10, "firefox", 130 * tck, 500, kUs},
             {11, "code", 45 * tck, 510, kUs},
             {12, "sleeper", 3 * tck, 520, kUs},
             {40, "rootd", 40 * tck, 30, 0},
             {3, "kworker", 900, 3, 0, true}},
            {{10, "firefox", 150 * tck, 500, kUs},
             {11, "code", 47 * tck + tck / 2, 510, kUs},
             {12, "sleeper", 3 * tck + 2, 520, kUs},
             {40, "rootd", 60 * tck, 30, 0}},
            // code exits; its pid comes back as another process that already used some CPU.
            {{10, "firefox", 151 * tck, 500, kUs},
             {11, "make", 80 * tck, 900, kUs},
             {12, "sleeper", 9 * tck, 520, kUs}},
            {{10, "firefox", 160 * tck, 500, kUs},
             {11, "make", 95 * tck, 900, kUs},
             {12, "sleeper", 9 * tck, 520, kUs},
             {13, "cc1plus", 2 * tck, 950, kUs}},
            {{10, "firefox", 161 * tck, 500, kUs},
             {11, "make", 96 * tck, 900, kUs},
             {13, "cc1plus", 30 * tck, 950, kUs}},
        };
        // One call sets up both sides, so each step needs it once, before either rig runs its
        // pass. The owners are refilled along with the tree, so an exited pid has no owner left.
        // In the fourth step pid 11 goes from 47.5 s to 80 s of CPU time, and only the start value
        // shows that make is not code.
        auto setUp = [&](const QList<ScriptedProcess>& step) {
            owners.clear();
            for (const ScriptedProcess& p : step)
                owners[p.pid] = p.uid;
            return machine.write(*scripted.table, step);
        };
        QVERIFY(setUp(steps.first()));
        scripted.firstPass();
        fromProc.firstPass();
        for (qsizetype i = 1; i < steps.size(); ++i) {
            // From here on the passes also read paths, so the exe links are compared too.
            // nextPass() moves past the extra pass due after 0.35 s before it drains, so that pass
            // sees this step's machine and not the previous one.
            if (i == 3) {
                scripted.store->setFastMode(true);
                fromProc.store->setFastMode(true);
            }
            QVERIFY(setUp(steps[i]));
            // The loads are empty because the step already holds the CPU times; adding seconds
            // here would change the scripted table alone.
            scripted.nextPass({});
            fromProc.nextPass({});
            // Two empty lists would compare equal and prove nothing.
            QVERIFY2(!scripted.store->top().isEmpty(), qPrintable(QString::number(i)));
            QCOMPARE(fromProc.store->top(), scripted.store->top());
        }
        QCOMPARE(fromProc.logged.size(), scripted.logged.size());
    }

    void onePassAtATime() {
        Rig rig;
        rig.store->start();
        rig.clock.advance(3.0);
        QVERIFY(rig.store->sampleInFlight());
        rig.clock.advance(17.0); // the timer fires while the first pass is still queued
        QCOMPARE(rig.work->pending(), size_t(1));
        rig.work->drain();
        QVERIFY(rig.store->sampleInFlight()); // cleared on the main thread after the hand-over
        rig.main->drain();
        QVERIFY(!rig.store->sampleInFlight());
        // The timer's pass was skipped, not put off: nothing is left to run once the first one is
        // done.
        QCOMPARE(rig.table->listCalls(), 1);
    }

    void storeGoneBeforeThePassEnds() {
        Rig rig;
        rig.table->addProcess(1, 0.0, QStringLiteral("x"));
        rig.firstPass();
        rig.clock.advance(17.0);
        QCOMPARE(rig.work->pending(), size_t(1));
        // The pass is queued but has not run. It still lists the table, which the rig keeps alive,
        // and then has no store to deliver to.
        rig.store.reset();
        rig.drain(); // the pass runs on its own state and its results are dropped
        QCOMPARE(rig.table->listCalls(), 2);
        QVERIFY(rig.logged.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after the class because Q_OBJECT is used in a source file, not in a header.
QTEST_GUILESS_MAIN(TestProcessEnergyStore)
#include "tst_processenergystore.moc"
