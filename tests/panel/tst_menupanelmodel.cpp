/*
 * Drives a MenuPanelModel through three fake sources (power state, top processes, low power mode)
 * and checks which values it takes over and which it announces. The init slot builds a new model
 * around a shared FakeSources, so a test edits that struct and then either calls refreshNow or
 * plays a store's announcement. A ChangeCounter listens to changed() and turns its flags into
 * names, while the read counters tell a pulled refresh from a pushed value. Announcements count
 * only between startTracking and stopTracking, whereas refreshNow works without tracking. Attach a
 * counter after the set-up refresh, or that refresh is counted too.
 */
#include "panel/MenuPanelModel.h"

#include <QHash>
#include <QtTest>

#include <limits>
#include <memory>

using namespace tessal;

namespace {

// What the fake stores hand the model; tests edit it between refreshes.
struct FakeSources {
    PowerState power;
    QList<ProcEnergy> top;
    bool lowPower = false;
    // The source callbacks raise the two counters. A test can thus prove that a value came with an
    // announcement and not from a new read.
    int powerReads = 0;
    int topReads = 0;
};

// An empty name becomes "proc" plus the pid, so proc(100, 10.0) is called "proc100". Fields not
// set here, such as cpuPercent, keep their defaults.
ProcEnergy proc(qint32 pid, double watts, const QString& name = {}) {
    ProcEnergy p;
    p.id = pid;
    p.name = name.isEmpty() ? QStringLiteral("proc%1").arg(pid) : name;
    p.estimatedWatts = watts;
    return p;
}

// Pids rise from 100 while the estimates fall by 1 W per entry: procs(3) gives 100, 101 and 102 at
// 10, 9 and 8 W. With the default base the eleventh entry would be at 0 W and later ones negative.
QList<ProcEnergy> procs(int count, double baseWatts = 10.0) {
    QList<ProcEnergy> list;
    for (int i = 0; i < count; ++i)
        list << proc(100 + i, baseWatts - i);
    return list;
}

// Reduces a list to its pids in the same order, so a comparison covers membership and order but
// not watts or names.
QList<qint32> pids(const QList<ProcEnergy>& list) {
    QList<qint32> out;
    for (const ProcEnergy& p : list)
        out << p.id;
    return out;
}

// Counts, per value, how often the model's changed() named it.
class ChangeCounter {
public:
    // The lambda captures this, and m_context is the receiver. When the counter goes, its member
    // QObject goes too and ends the connection, so a model that outlives the counter calls nothing
    // stale.
    explicit ChangeCounter(MenuPanelModel& model) {
        QObject::connect(&model, &MenuPanelModel::changed, &m_context,
                         [this](const PanelModelValues&, PanelChanges what) {
                             // Counted once per emission, however many flags it carries. Emissions
                             // and named values can therefore be checked separately.
                             ++m_announcements;
                             for (const auto& [name, field] : kFields)
                                 if (what.testFlag(field)) ++m_counts[name];
                         });
    }
    // A name that was never counted reads as 0, and so does a misspelled one. A check for 0 is
    // only meaningful with a name from kFields.
    int count(const QString& name) const { return m_counts.value(name); }
    // Sums the named values, not the emissions: one signal carrying three flags adds 3 here and 1
    // to announcements().
    int total() const {
        int sum = 0;
        for (int n : m_counts)
            sum += n;
        return sum;
    }
    // The values named so far, in declaration order.
    QStringList changed() const {
        // Walks kFields because the hash has no stable order. Expected lists in the tests must
        // follow the order of that table.
        QStringList out;
        for (const auto& [name, field] : kFields)
            if (m_counts.value(name) > 0) out << name;
        return out;
    }
    // How many times changed() was emitted.
    int announcements() const { return m_announcements; }
    void clear() {
        m_counts.clear();
        m_announcements = 0;
    }

private:
    // Maps each flag to the name the tests use. A flag missing from this table would still raise
    // announcements() but would never show up in count(), total() or changed().
    static inline const std::pair<QString, PanelChange> kFields[] = {
        {QStringLiteral("levelPercent"), PanelChange::levelPercent},
        {QStringLiteral("isCharging"), PanelChange::isCharging},
        {QStringLiteral("isOnAC"), PanelChange::isOnAC},
        {QStringLiteral("batteryPresent"), PanelChange::batteryPresent},
        {QStringLiteral("packageWatts"), PanelChange::packageWatts},
        {QStringLiteral("timeDetail"), PanelChange::timeDetail},
        {QStringLiteral("powerSource"), PanelChange::powerSource},
        {QStringLiteral("lowPower"), PanelChange::lowPower},
        {QStringLiteral("cycleCount"), PanelChange::cycleCount},
        {QStringLiteral("healthPercent"), PanelChange::healthPercent},
        {QStringLiteral("topApps"), PanelChange::topApps},
    };
    QObject m_context;
    QHash<QString, int> m_counts;
    int m_announcements = 0;
};

// Announces power changes as the power store does.
class PowerStoreStandIn : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // The arguments match what MenuPanelModel::powerChanged accepts, so a test can connect the two
    // directly.
    void changed(const tessal::PowerState& state, tessal::PowerChanges what);
};

} // namespace

// Qt Test calls init before and cleanup after each test function, and again for each data row, so
// no row sees values left by another.
class TestMenuPanelModel : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeSources> m_src;
    std::unique_ptr<MenuPanelModel> m_model;

    MenuPanelModel& model() { return *m_model; }

private Q_SLOTS:
    // Builds new sources and a new model that has read nothing yet. Tests that need starting
    // values fill m_src first and then refresh or start tracking.
    void init() {
        m_src = std::make_shared<FakeSources>();
        MenuPanelModel::Sources sources;
        // The callbacks capture this local shared_ptr by value, and so co-own the struct. Naming
        // m_src inside them would capture the test object instead and follow the member when it is
        // reassigned.
        std::shared_ptr<FakeSources> src = m_src;
        sources.power = [src] {
            ++src->powerReads;
            return src->power;
        };
        sources.topProcesses = [src] {
            ++src->topReads;
            return src->top;
        };
        // Reads of this source are not counted, so tests judge it by the resulting value and the
        // change flags alone.
        sources.lowPowerMode = [src] { return src->lowPower; };
        m_model = std::make_unique<MenuPanelModel>(std::move(sources));
    }

    void cleanup() { m_model.reset(); }

    void valuesAtCreation() {
        const PanelModelValues& v = model().values();
        // Before any refresh the model equals a default-constructed value set. Its two texts are a
        // dash, and the optionals are empty rather than zero.
        QCOMPARE(v, PanelModelValues{});
        QCOMPARE(model().levelPercent(), 0);
        QCOMPARE(model().timeDetail(), QStringLiteral("—"));
        QCOMPARE(model().powerSource(), QStringLiteral("—"));
        QVERIFY(!model().cycleCount());
        QVERIFY(!model().healthPercent());
        QVERIFY(model().topApps().isEmpty());
        QVERIFY(!model().isTracking());
        QCOMPARE(m_src->powerReads, 0); // nothing is read before the first refresh
    }

    void startTrackingTwiceRefreshesOnce() {
        model().startTracking();
        // The second call must not refresh again, which is why both read counters stay at 1 below.
        model().startTracking();
        QVERIFY(model().isTracking());
        QCOMPARE(m_src->powerReads, 1);
        QCOMPARE(m_src->topReads, 1);

        // Then it takes what the stores announce, at once, and reads nothing on its own.
        PowerState next = m_src->power;
        next.batteryPresent = true;
        next.levelPercent = 44;
        // The new state travels in the argument, while m_src->power keeps its old level. The 44
        // can therefore only come from the announcement, and powerReads stays at 1.
        model().powerChanged(next, PowerChange::batteryPresent | PowerChange::levelPercent);
        QCOMPARE(model().levelPercent(), 44);
        QCOMPARE(m_src->powerReads, 1);
        m_src->top = procs(2);
        // This announcement carries no list, so the model has to ask the top process source again.
        // That is the second read counted below.
        model().processesChanged();
        QCOMPARE(model().topApps().size(), 2);
        QCOMPARE(m_src->topReads, 2);
    }

    void stopTrackingIgnoresTheStores() {
        model().stopTracking(); // harmless while idle
        QVERIFY(!model().isTracking());

        model().startTracking();
        model().stopTracking();
        QVERIFY(!model().isTracking());
        // Attached after the start and stop, so the first refresh is not counted and any emission
        // from here on would be an error.
        ChangeCounter counter(model());
        PowerState next;
        next.levelPercent = 12;
        model().powerChanged(next, PowerChange::levelPercent);
        m_src->top = procs(3);
        model().processesChanged();
        m_src->lowPower = true;
        model().lowPowerModeChanged();
        QCOMPARE(counter.announcements(), 0);
        QCOMPARE(m_src->powerReads, 1);
        QCOMPARE(m_src->topReads, 1);

        // Tracking again refreshes at once.
        model().startTracking();
        // One read for each of the two starts. The three announcements in between added none.
        QCOMPARE(m_src->powerReads, 2);
        QCOMPARE(model().topApps().size(), 3);
        QVERIFY(model().lowPower());
    }

    void valuesSurviveStopping() {
        m_src->power.batteryPresent = true;
        m_src->power.levelPercent = 64;
        model().startTracking();
        model().stopTracking();
        // The source and the announcement both say 10. Keeping 64 shows that a stopped model
        // neither reads nor accepts, and does not fall back to defaults either.
        m_src->power.levelPercent = 10;
        model().powerChanged(m_src->power, PowerChange::levelPercent);
        QCOMPARE(model().levelPercent(), 64);
    }

    void destroyingWhileTrackingLeavesNothingBehind() {
        // Wired as the application wires it, to a store's signal.
        PowerStoreStandIn store;
        connect(&store, &PowerStoreStandIn::changed, m_model.get(), &MenuPanelModel::powerChanged);
        model().startTracking();
        // Destroying the receiver ends its connection, so the emission below finds no slot. The
        // read counter lives in m_src and can still be checked afterwards.
        m_model.reset();
        PowerState next;
        next.levelPercent = 5;
        Q_EMIT store.changed(next, PowerChange::levelPercent); // reaches nothing
        QCOMPARE(m_src->powerReads, 1);
    }

    // Each row gives the flags a store announces and the names the model should pass on. An empty
    // list means that no signal at all may be emitted.
    void powerAnnouncementsTakeOnlyWhatIsShown_data() {
        QTest::addColumn<PowerChanges>("what");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("level") << PowerChanges(PowerChange::levelPercent) << QStringList{"levelPercent"};
        QTest::newRow("time text") << PowerChanges(PowerChange::timeText) << QStringList{"timeDetail"};
        QTest::newRow("cycles") << PowerChanges(PowerChange::cycleCount) << QStringList{"cycleCount"};
        // Fields the panel does not show are not even looked at.
        QTest::newRow("history only")
            << (PowerChange::wattHistory | PowerChange::wattHistorySpark) << QStringList{};
        QTest::newRow("core shares") << PowerChanges(PowerChange::pCoreShare) << QStringList{};
    }

    void powerAnnouncementsTakeOnlyWhatIsShown() {
        QFETCH(PowerChanges, what);
        QFETCH(QStringList, changed);
        m_src->power.batteryPresent = true;
        m_src->power.levelPercent = 50;
        m_src->power.timeText = QStringLiteral("1h 0m left");
        model().startTracking();
        // Starts counting once the first refresh has taken 50% and the time text, so only the
        // announcement itself is measured.
        ChangeCounter counter(model());
        PowerState next = m_src->power;
        if (what.testFlag(PowerChange::levelPercent)) next.levelPercent = 49;
        if (what.testFlag(PowerChange::timeText)) next.timeText = QStringLiteral("59 min left");
        if (what.testFlag(PowerChange::cycleCount)) next.cycleCount = 7;
        // The level differs from the held 50, but its flag is not set. The flags decide which
        // fields are taken, so this 48 must neither be stored nor announced.
        if (what.testFlag(PowerChange::wattHistory)) next.levelPercent = 48; // a stale level: not shown
        model().powerChanged(next, what);
        QCOMPARE(counter.changed(), changed);
        QCOMPARE(counter.announcements(), changed.isEmpty() ? 0 : 1);
    }

    void copiesPowerValuesAndTexts() {
        ChangeCounter counter(model());
        // A reference into the shared sources: edits through it are what the next refresh reads.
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
        // The expected text comes from the same helper applied to the same state. This checks that
        // the model uses it, not how the text is worded.
        QCOMPARE(model().timeDetail(), TessalStatusCopy::timeDetail(st));
        QCOMPARE(model().powerSource(), QStringLiteral("Battery"));
        QCOMPARE(model().cycleCount(), std::optional<int>(312));
        QCOMPARE(model().healthPercent(), std::optional<int>(91));
        // Compared with the values at creation. isCharging and isOnAC were set to false, which the
        // panel already held, so they are not named.
        QCOMPARE(counter.changed(), (QStringList{"levelPercent", "batteryPresent", "timeDetail",
                                                 "powerSource", "cycleCount", "healthPercent"}));

        // An idle refresh notifies nobody.
        counter.clear();
        model().refreshNow();
        model().refreshNow();
        QCOMPARE(counter.total(), 0);

        // Unplugged desktop: the texts follow the copy helpers.
        st = PowerState{};
        // Both counts are set again after the reset, so they stay as held and the difference lies
        // in the battery, its level and the texts.
        st.cycleCount = 312;
        st.healthPercent = 91;
        model().refreshNow();
        QCOMPARE(model().timeDetail(), QStringLiteral("AC power"));
        QCOMPARE(model().powerSource(), QStringLiteral("Power Adapter"));
        QCOMPARE(counter.count(QStringLiteral("isCharging")), 0);
    }

    // The rows agree with a comparison at one decimal. Held 5.07 and new 5.12 both round to 5.1,
    // so nothing moves, while 5.16 rounds to 5.2 and does.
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
        // The half is rounded up to 0.1, which differs from 0.0. This is the smallest two-decimal
        // value that leaves zero.
        QTest::newRow("0.05 rounds away from zero") << 0.0 << 0.05 << true;
        QTest::newRow("not a number is no change")
            << 5.0 << std::numeric_limits<double>::quiet_NaN() << false;
    }

    void packageWattsThreshold() {
        QFETCH(double, held);
        QFETCH(double, store);
        QFETCH(bool, moves);
        // Checks the rule on its own first. The rest of the test runs the same pair through two
        // refreshes.
        QCOMPARE(MenuPanelModel::packageWattsMoved(held, store), moves);

        m_src->power.packageWatts = held;
        model().refreshNow();
        // Confirms the starting point: the first refresh must have stored the held value exactly,
        // or the second would be measured from another number.
        QCOMPARE(model().packageWatts(), held);
        ChangeCounter counter(model());
        m_src->power.packageWatts = store;
        model().refreshNow();
        QCOMPARE(counter.count(QStringLiteral("packageWatts")), moves ? 1 : 0);
        // A value that moves is stored as delivered, so 5.07 stays 5.07 and does not become 5.1.
        // Otherwise the old value stays, and NaN never gets into the model.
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
        ChangeCounter counter(model());
        // Indexes 5 and 6 are the sixth and seventh entries. Even 50 W on the last one does not
        // lift it into the list: the model keeps the order it is given and does not sort.
        m_src->top[5].id = 999;
        m_src->top[6].estimatedWatts = 50;
        model().refreshNow();
        QCOMPARE(counter.count(QStringLiteral("topApps")), 0);
    }

    // Builds variations of procs(5), which has pids 100 to 104 at 10 down to 6 W. The rows put the
    // limit for one estimate above 0.1 W and no higher than 0.13 W.
    void topAppsThreshold_data() {
        QTest::addColumn<QList<ProcEnergy>>("next");
        QTest::addColumn<bool>("replaced");

        QList<ProcEnergy> allUp = procs(5);
        // All five rise by 0.1 W, together 0.5 W, and the list still stays. The difference is
        // judged per entry and not as a sum.
        for (ProcEnergy& p : allUp)
            p.estimatedWatts += 0.1;
        QList<ProcEnergy> oneUp = procs(5);
        oneUp[3].estimatedWatts += 0.13;
        QList<ProcEnergy> oneDown = procs(5);
        oneDown[0].estimatedWatts -= 0.13;
        QList<ProcEnergy> swapped = procs(5);
        // The same five entries in another order. Position counts, because the second and third
        // places now hold different pids.
        swapped.swapItemsAt(1, 2);
        QList<ProcEnergy> renamed = procs(5);
        // Only fields outside the comparison change, so the held list keeps its old names and CPU
        // shares until something else causes a replacement.
        for (ProcEnergy& p : renamed) {
            p.name = QStringLiteral("renamed");
            p.cpuPercent = 77;
        }
        QList<ProcEnergy> newPid = procs(5);
        // The estimate stays at 6 W, so the pid alone must be enough to replace the list.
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

        ChangeCounter counter(model());
        m_src->top = next;
        model().refreshNow();
        QCOMPARE(counter.count(QStringLiteral("topApps")), replaced ? 1 : 0);
        // The list is swapped whole or kept whole. After the 0.1 W row the model still reports the
        // first estimates, such as 10.0 and not 10.1.
        QCOMPARE(model().topApps(), replaced ? next : first);
    }

    void optionalsAppearAndVanish() {
        ChangeCounter counter(model());
        model().refreshNow();
        // Unknown before and unknown after is not a change, even though the model has just
        // refreshed.
        QCOMPARE(counter.count(QStringLiteral("cycleCount")), 0);

        m_src->power.cycleCount = 0; // a known zero differs from unknown
        model().refreshNow();
        QCOMPARE(model().cycleCount(), std::optional<int>(0));
        QCOMPARE(counter.count(QStringLiteral("cycleCount")), 1);

        m_src->power.cycleCount = 1;
        model().refreshNow();
        QCOMPARE(counter.count(QStringLiteral("cycleCount")), 2);

        // Going from a known value back to unknown is a change as well. It is the third one, after
        // unknown to 0 and 0 to 1.
        m_src->power.cycleCount.reset();
        m_src->power.healthPercent = 80;
        model().refreshNow();
        QVERIFY(!model().cycleCount());
        QCOMPARE(counter.count(QStringLiteral("cycleCount")), 3);
        QCOMPARE(counter.count(QStringLiteral("healthPercent")), 1);
    }

    void lowPowerSwitchIsHeardAtOnce() {
        model().startTracking();
        ChangeCounter counter(model());
        m_src->lowPower = true;
        // The source has already switched, but the model does not poll. It still shows the old
        // value until it is told.
        QCOMPARE(model().lowPower(), false);
        model().lowPowerModeChanged();
        QCOMPARE(model().lowPower(), true);
        QCOMPARE(counter.count(QStringLiteral("lowPower")), 1);
        // The announcement carries no value, so the model reads the source again. It finds the
        // same state and stays silent.
        model().lowPowerModeChanged();
        QCOMPARE(counter.count(QStringLiteral("lowPower")), 1);
    }

    void signalsSeeTheWholeRefresh() {
        // An observer woken by the first change already reads every other new value.
        m_src->power.batteryPresent = true;
        m_src->power.levelPercent = 33;
        m_src->top = procs(2);
        // Starts at -1 so that a slot that never ran can be told from one that saw an empty list.
        int seenApps = -1;
        int announcements = 0;
        // The lambda holds references to two locals, while the connection lasts until cleanup
        // destroys the model. Nothing may make the model emit after this function has returned.
        connect(&model(), &MenuPanelModel::changed, this, [this, &seenApps, &announcements] {
            seenApps = static_cast<int>(model().topApps().size());
            ++announcements;
        });
        model().refreshNow();
        QCOMPARE(seenApps, 2);
        // The battery, the level and the list all changed, yet they arrive in a single emission.
        QCOMPARE(announcements, 1);
    }

    void emptySourcesReadAsNothingKnown() {
        // All three callbacks are empty. Calling an empty std::function throws, so the model has
        // to check each one before use.
        MenuPanelModel bare(MenuPanelModel::Sources{{}, {}, {}});
        ChangeCounter counter(bare);
        bare.refreshNow();
        QCOMPARE(bare.batteryPresent(), false);
        QCOMPARE(bare.timeDetail(), QStringLiteral("AC power"));
        QVERIFY(bare.topApps().isEmpty());
        // Only the two texts differ from the values at creation, since the dash gives way to the
        // wording for a missing battery. Everything else already equals its default.
        QCOMPARE(counter.changed(), (QStringList{"timeDetail", "powerSource"}));
    }
};

QTEST_GUILESS_MAIN(TestMenuPanelModel)
#include "tst_menupanelmodel.moc"
