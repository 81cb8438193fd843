/*
 * Drives MenuPanelModel with fake sources and a hand-moved clock to check when it reads, which
 * values it takes over and which change signals it sends. A test edits the shared FakeSources,
 * then calls refreshNow() or advances the clock; the model pulls the new values through the source
 * callbacks, and the test reads its getters and signal spies. init() builds a new clock, source
 * record and model for each slot, and cleanup() removes the model before the clock it points to.
 * Power and process estimates are taken over only when they move far enough, and the two threshold
 * tables pin down how far.
 */
#include "panel/MenuPanelModel.h"

#include "FakeClock.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <memory>

using namespace tessal;
using tessal::test::FakeClock;

namespace {

// What the fake stores hand the model; tests edit it between refreshes.
struct FakeSources {
    PowerState power;
    QList<ProcEnergy> top;
    bool lowPower = false;
    // Counted up inside the callbacks, so a test can see that a refresh took place even when no
    // value changed.
    int powerReads = 0;
    int topReads = 0;
};

ProcEnergy proc(qint32 pid, double watts, const QString& name = {}) {
    ProcEnergy p;
    p.id = pid;
    p.name = name.isEmpty() ? QStringLiteral("proc%1").arg(pid) : name;
    p.estimatedWatts = watts;
    return p;
}

// Makes a list in falling order of watts: procs(5) gives pids 100 to 104 with 10, 9, 8, 7 and 6 W.
QList<ProcEnergy> procs(int count, double baseWatts = 10.0) {
    QList<ProcEnergy> list;
    for (int i = 0; i < count; ++i)
        list << proc(100 + i, baseWatts - i);
    return list;
}

// Keeps the order of the list, so a comparison also checks the order.
QList<qint32> pids(const QList<ProcEnergy>& list) {
    QList<qint32> out;
    for (const ProcEnergy& p : list)
        out << p.id;
    return out;
}

// Counts every change signal of the model, by property name.
class ChangeCounter : public QObject {
public:
    explicit ChangeCounter(MenuPanelModel& model) {
        const QMetaObject* mo = model.metaObject();
        // Starting at propertyOffset() leaves out what the base class declares, such as
        // objectName. A property added to the model is picked up without a change here, provided
        // it has a notify signal to spy on.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty prop = mo->property(i);
            // QSignalSpy is a QObject and cannot be copied, so the list holds it through a shared
            // pointer.
            auto spy = std::make_shared<QSignalSpy>(&model, prop.notifySignal());
            m_spies.append({QString::fromLatin1(prop.name()), spy});
        }
    }
    int count(const QString& name) const {
        for (const auto& [n, spy] : m_spies)
            if (n == name) return static_cast<int>(spy->count());
        // A name that matches no property gives -1, so a misspelt one fails a comparison with 0
        // instead of passing as a silent property.
        return -1;
    }
    int total() const {
        int sum = 0;
        for (const auto& entry : m_spies)
            sum += static_cast<int>(entry.second->count());
        return sum;
    }
    // Lists names in the order the properties are declared, not the order the signals came in.
    // Expected lists in the tests have to follow that order.
    QStringList changed() const {
        QStringList out;
        for (const auto& [n, spy] : m_spies)
            if (spy->count() > 0) out << n;
        return out;
    }
    void clear() {
        for (const auto& entry : m_spies)
            entry.second->clear();
    }

private:
    QList<std::pair<QString, std::shared_ptr<QSignalSpy>>> m_spies;
};

} // namespace

class TestMenuPanelModel : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeClock> m_clock;
    // The source callbacks hold their own references to this record, so it stays alive as long as
    // the model can call them.
    std::shared_ptr<FakeSources> m_src;
    std::unique_ptr<MenuPanelModel> m_model;

    MenuPanelModel& model() { return *m_model; }

private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<FakeClock>();
        m_src = std::make_shared<FakeSources>();
        MenuPanelModel::Sources sources;
        // A lambda cannot capture a member by name alone, so a local copy of the pointer is made
        // for the callbacks.
        std::shared_ptr<FakeSources> src = m_src;
        sources.power = [src] {
            ++src->powerReads;
            return src->power;
        };
        sources.topProcesses = [src] {
            ++src->topReads;
            return src->top;
        };
        sources.lowPowerMode = [src] { return src->lowPower; };
        sources.clock = m_clock.get();
        m_model = std::make_unique<MenuPanelModel>(std::move(sources));
    }

    void cleanup() {
        // The model has only a plain pointer to the clock and may still have a timer there, so it
        // has to go first.
        m_model.reset();
        m_clock.reset();
    }

    void valuesAtCreation() {
        const PanelModelValues& v = model().values();
        // Before the first refresh the texts are dashes. That differs from a refresh that finds no
        // battery, which says "AC power".
        QCOMPARE(v, PanelModelValues{});
        QCOMPARE(model().levelPercent(), 0);
        QCOMPARE(model().timeDetail(), QStringLiteral("—"));
        QCOMPARE(model().powerSource(), QStringLiteral("—"));
        QVERIFY(!model().cycleCount());
        QVERIFY(!model().healthPercent());
        QVERIFY(model().topApps().isEmpty());
        QVERIFY(!model().isTracking());
        QVERIFY(!model().hasTimer());
        QCOMPARE(m_src->powerReads, 0); // nothing is read before the first refresh
        // An unknown optional reads as an invalid QVariant by property name, which keeps it apart
        // from a real 0.
        QVERIFY(!model().property("cycleCount").isValid());
    }

    void startTrackingTwiceMakesOneTimerAndOneRefresh() {
        model().startTracking();
        model().startTracking();
        QVERIFY(model().isTracking());
        QCOMPARE(m_src->powerReads, 1);
        QCOMPARE(m_src->topReads, 1);
        QCOMPARE(m_clock->timers().size(), size_t(1));
        const FakeClock::FakeTimer* timer = m_clock->timers().front();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->starts, 1);
        // Same unit as advance(), so moving the clock by 0.45 fires exactly one tick.
        QCOMPARE(timer->interval(), 0.45);
        QCOMPARE(timer->tolerance(), 0.12);

        m_clock->advance(0.45);
        QCOMPARE(m_src->powerReads, 2);
        m_clock->advance(0.45);
        m_clock->advance(0.45);
        // One read at the start plus three ticks. The second startTracking() added neither a read
        // nor a timer.
        QCOMPARE(m_src->powerReads, 4);
    }

    void stopTrackingEndsTheTimer() {
        model().stopTracking(); // harmless while idle
        QVERIFY(!model().isTracking());

        model().startTracking();
        model().stopTracking();
        QVERIFY(!model().isTracking());
        QVERIFY(!model().hasTimer());
        QVERIFY(m_clock->timers().empty());
        // Long enough for eleven ticks of 0.45, so a timer left running would show in the count.
        m_clock->advance(5);
        QCOMPARE(m_src->powerReads, 1);

        // Tracking again refreshes at once and ticks again.
        model().startTracking();
        QCOMPARE(m_src->powerReads, 2);
        m_clock->advance(0.45);
        QCOMPARE(m_src->powerReads, 3);
    }

    void valuesSurviveStopping() {
        m_src->power.batteryPresent = true;
        m_src->power.levelPercent = 64;
        model().startTracking();
        model().stopTracking();
        // The source changes after the stop; if 10 showed up, something would still be refreshing.
        m_src->power.levelPercent = 10;
        m_clock->advance(2);
        QCOMPARE(model().levelPercent(), 64);
    }

    void destroyingWhileTrackingLeavesNoTimer() {
        model().startTracking();
        m_model.reset();
        QVERIFY(m_clock->timers().empty());
        m_clock->advance(1); // nothing left to fire
        QCOMPARE(m_src->powerReads, 1);
    }

    void copiesPowerValuesAndTexts() {
        // Created before the first refresh, so it counts changes against the values at creation.
        ChangeCounter counter(model());
        PowerState& st = m_src->power;
        st.batteryPresent = true;
        st.levelPercent = 57;
        st.isCharging = false;
        st.isOnAC = false;
        st.timeText = QStringLiteral("2h 5m left");
        st.cycleCount = 312;
        st.healthPercent = 91;
        model().refreshNow();

        QCOMPARE(model().batteryPresent(), true);
        QCOMPARE(model().levelPercent(), 57);
        QCOMPARE(model().timeDetail(), TessalStatusCopy::timeDetail(st));
        QCOMPARE(model().powerSource(), QStringLiteral("Battery"));
        QCOMPARE(model().cycleCount(), std::optional<int>(312));
        QCOMPARE(model().property("healthPercent").toInt(), 91);
        // isCharging and isOnAC were set to false, which is what the model already held, so they
        // are missing from this list.
        QCOMPARE(counter.changed(), (QStringList{"levelPercent", "batteryPresent", "timeDetail",
                                                 "powerSource", "cycleCount", "healthPercent"}));

        // An idle refresh notifies nobody.
        counter.clear();
        model().refreshNow();
        model().refreshNow();
        QCOMPARE(counter.total(), 0);

        // Unplugged desktop: the texts follow the copy helpers.
        st = PowerState{};
        st.cycleCount = 312;
        st.healthPercent = 91;
        model().refreshNow();
        QCOMPARE(model().timeDetail(), QStringLiteral("AC power"));
        QCOMPARE(model().powerSource(), QStringLiteral("Power Adapter"));
        QCOMPARE(counter.count(QStringLiteral("isCharging")), 0);
    }

    // Rows are judged by values rounded to one decimal on both sides. With 5.07 held, 5.12
    // compares as 5.1 against 5.1 and is ignored, while 5.16 compares as 5.2 and counts. What the
    // model then keeps is the unrounded number.
    void packageWattsThreshold_data() {
        QTest::addColumn<double>("held");
        QTest::addColumn<double>("store");
        QTest::addColumn<bool>("moves");
        QTest::newRow("5.04 stays at 5.0") << 5.0 << 5.04 << false;
        QTest::newRow("5.07 is taken unrounded") << 5.0 << 5.07 << true;
        QTest::newRow("4.94 drops") << 5.0 << 4.94 << true;
        QTest::newRow("5.07 held, 5.12 rounds to 5.1") << 5.07 << 5.12 << false;
        QTest::newRow("5.07 held, 5.16 rounds to 5.2") << 5.07 << 5.16 << true;
        QTest::newRow("0.04 stays at 0") << 0.0 << 0.04 << false;
        QTest::newRow("0.05 rounds away from zero") << 0.0 << 0.05 << true;
        QTest::newRow("not a number is no change")
            << 5.0 << std::numeric_limits<double>::quiet_NaN() << false;
    }

    void packageWattsThreshold() {
        QFETCH(double, held);
        QFETCH(double, store);
        QFETCH(bool, moves);
        QCOMPARE(MenuPanelModel::packageWattsMoved(held, store), moves);

        // The first refresh brings the held value into the model. From the initial 0, both 5.0 and
        // 5.07 are moves and arrive unrounded; for the rows with 0 nothing has to change.
        m_src->power.packageWatts = held;
        model().refreshNow();
        QCOMPARE(model().packageWatts(), held);
        // Attached after that first refresh, so only the second step is counted.
        QSignalSpy spy(&model(), &MenuPanelModel::packageWattsChanged);
        m_src->power.packageWatts = store;
        model().refreshNow();
        QCOMPARE(spy.count(), moves ? 1 : 0);
        // An ignored value leaves the old one in place, so the next comparison is again with the
        // last value taken over, not with the last one read.
        if (moves)
            QCOMPARE(model().packageWatts(), store);
        else
            QCOMPARE(model().packageWatts(), held);
    }

    void topAppsKeepsFirstFive() {
        m_src->top = procs(7);
        model().refreshNow();
        QCOMPARE(pids(model().topApps()), (QList<qint32>{100, 101, 102, 103, 104}));

        // A change only among the entries beyond the fifth leaves the list alone.
        QSignalSpy spy(&model(), &MenuPanelModel::topAppsChanged);
        m_src->top[5].id = 999;
        // At 50 W the seventh entry is now the largest, yet it stays out: the model takes the
        // first five in the order of the source and does not sort them.
        m_src->top[6].estimatedWatts = 50;
        model().refreshNow();
        QCOMPARE(spy.count(), 0);
    }

    void topAppsThreshold_data() {
        QTest::addColumn<QList<ProcEnergy>>("next");
        QTest::addColumn<bool>("replaced");

        // Adds up to 0.5 W over the list but stays under the limit for each entry, so estimates
        // are judged one by one and not as a sum. Together with the 0.13 W rows this places the
        // limit between the two steps.
        QList<ProcEnergy> allUp = procs(5);
        for (ProcEnergy& p : allUp)
            p.estimatedWatts += 0.1;
        QList<ProcEnergy> oneUp = procs(5);
        oneUp[3].estimatedWatts += 0.13;
        QList<ProcEnergy> oneDown = procs(5);
        oneDown[0].estimatedWatts -= 0.13;
        QList<ProcEnergy> swapped = procs(5);
        // The same five pids with the same watts, 9 W and 8 W trading places: position counts as
        // well.
        swapped.swapItemsAt(1, 2);
        QList<ProcEnergy> renamed = procs(5);
        // A new name or CPU share does not replace the list by itself, so the model goes on
        // showing the old ones until a pid, the order, the length or an estimate changes enough.
        for (ProcEnergy& p : renamed) {
            p.name = QStringLiteral("renamed");
            p.cpuPercent = 77;
        }
        QList<ProcEnergy> newPid = procs(5);
        newPid[4].id = 4242;

        QTest::newRow("every estimate moved by 0.1 W") << allUp << false;
        QTest::newRow("names and CPU shares only") << renamed << false;
        QTest::newRow("one estimate up by 0.13 W") << oneUp << true;
        QTest::newRow("one estimate down by 0.13 W") << oneDown << true;
        QTest::newRow("two entries swapped") << swapped << true;
        QTest::newRow("another pid") << newPid << true;
        QTest::newRow("one fewer") << procs(4) << true;
        QTest::newRow("empty after non-empty") << QList<ProcEnergy>{} << true;
    }

    void topAppsThreshold() {
        QFETCH(QList<ProcEnergy>, next);
        QFETCH(bool, replaced);

        const QList<ProcEnergy> first = procs(5);
        m_src->top = first;
        model().refreshNow();
        QCOMPARE(model().topApps(), first);

        QSignalSpy spy(&model(), &MenuPanelModel::topAppsChanged);
        m_src->top = next;
        model().refreshNow();
        QCOMPARE(spy.count(), replaced ? 1 : 0);
        // The list is taken over whole or not at all; single entries are not merged into the old
        // one.
        QCOMPARE(model().topApps(), replaced ? next : first);
    }

    void optionalsAppearAndVanish() {
        ChangeCounter counter(model());
        model().refreshNow();
        // Unknown before and after the refresh, so no signal.
        QCOMPARE(counter.count(QStringLiteral("cycleCount")), 0);

        m_src->power.cycleCount = 0; // a known zero differs from unknown
        model().refreshNow();
        QCOMPARE(model().cycleCount(), std::optional<int>(0));
        QCOMPARE(counter.count(QStringLiteral("cycleCount")), 1);

        m_src->power.cycleCount = 1;
        model().refreshNow();
        QCOMPARE(counter.count(QStringLiteral("cycleCount")), 2);

        m_src->power.cycleCount.reset();
        m_src->power.healthPercent = 80;
        model().refreshNow();
        QVERIFY(!model().cycleCount());
        // Three changes so far: unknown to 0, 0 to 1, and 1 back to unknown.
        QCOMPARE(counter.count(QStringLiteral("cycleCount")), 3);
        QCOMPARE(counter.count(QStringLiteral("healthPercent")), 1);
    }

    void lowPowerSwitchAtNextTick() {
        model().startTracking();
        QSignalSpy spy(&model(), &MenuPanelModel::lowPowerChanged);
        m_src->lowPower = true;
        // The switch is read during a refresh, so the model still has the old state until the next
        // tick.
        QCOMPARE(model().lowPower(), false);
        m_clock->advance(0.45);
        QCOMPARE(model().lowPower(), true);
        QCOMPARE(spy.count(), 1);
        m_clock->advance(0.45);
        QCOMPARE(spy.count(), 1);
    }

    void signalsSeeTheWholeRefresh() {
        // An observer woken by the first change already reads every other new value.
        m_src->power.batteryPresent = true;
        m_src->power.levelPercent = 33;
        m_src->top = procs(2);
        // Starts at -1 to tell a handler that did not run from one that saw an empty list.
        int seenApps = -1;
        // Passes only if the model stores all new values before it emits the first signal. The
        // handler writes to a local variable, which is fine as long as nothing refreshes the model
        // after this slot returns.
        connect(&model(), &MenuPanelModel::levelPercentChanged, this,
                [this, &seenApps] { seenApps = static_cast<int>(model().topApps().size()); });
        model().refreshNow();
        QCOMPARE(seenApps, 2);
    }

    void emptySourcesReadAsNothingKnown() {
        // The three callbacks are empty, and calling an empty std::function throws, so the model
        // has to check each one before use.
        MenuPanelModel bare(MenuPanelModel::Sources{{}, {}, {}, m_clock.get()});
        ChangeCounter counter(bare);
        bare.refreshNow();
        QCOMPARE(bare.batteryPresent(), false);
        QCOMPARE(bare.timeDetail(), QStringLiteral("AC power"));
        QVERIFY(bare.topApps().isEmpty());
        // Only the two texts differ from the values at creation, having gone from a dash to real
        // wording; the rest equals the defaults and stays silent.
        QCOMPARE(counter.changed(), (QStringList{"timeDetail", "powerSource"}));
    }
};

// The model needs no widgets, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMenuPanelModel)
#include "tst_menupanelmodel.moc"
