/*
 * Tests how PowerStore turns battery, package and core readings into displayed state, with no real
 * time, threads or hardware involved. A Rig gives the store a fake clock, two queues run by hand
 * and canned readers, and records what comes back through the hand-offs and changed(). Tests go in
 * by poll() or the timers, where a cycle passes through the work queue and then the main queue, or
 * straight through apply() when just the rules for a result matter. Smoothing, holds and
 * publishing intervals carry over between applies, so the order of applies and the clock steps
 * between them decide the expected values.
 */
#include "FakeClock.h"
#include "base/Queue.h"
#include "telemetry/PowerStore.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <deque>

using namespace tessal;
// Makes BatSnap usable as a column type, so the data tables can hold whole snapshots. The macro
// has to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(tessal::BatSnap)

namespace {

// A battery that is present and discharging. Empty minutes mean the gauge gave no time, and a
// chargeW of 0 means no known rate. chargeW is a magnitude: tests pass positive watts for charge
// and discharge alike. The charging and onAC flags keep their defaults, so the helpers below set
// them themselves.
BatSnap onBattery(int level, std::optional<int> minutes = {}, double chargeW = 0) {
    BatSnap s;
    s.present = true;
    s.level = level;
    s.minutes = minutes;
    s.chargeW = chargeW;
    s.sourcesLabel = QStringLiteral("SMC + IOPS");
    return s;
}

// Charging needs both flags: onAC alone is the plugged-in state of onACIdle(), which has other
// texts. The minutes here count to full, not to empty.
BatSnap charging(int level, std::optional<int> minutes = {}, double chargeW = 0) {
    BatSnap s = onBattery(level, minutes, chargeW);
    s.charging = true;
    s.onAC = true;
    return s;
}

// On the charger with nothing flowing in, so neither minutes nor watts are given. Level 100 reads
// as full, 80 as plugged in.
BatSnap onACIdle(int level) {
    BatSnap s = onBattery(level);
    s.onAC = true;
    return s;
}

// A store whose queues, clock and readings are all in the test's hands.
struct Rig {
    // The store gets a plain pointer to this clock, and its callbacks capture the Rig. Members are
    // destroyed in reverse order, so everything they reach must stay declared above store, and a
    // Rig must not be moved once built.
    test::FakeClock clock;
    // Tasks on either queue wait until the queue is drained, which lets a test stop between the
    // reading and the apply.
    std::shared_ptr<ManualExecutor> work = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    // What the readers return. A test may change these fields between polls: the lambdas look them
    // up at the time of the read.
    BatSnap snap = onBattery(57, 123);
    PackageReading package{8.0, QStringLiteral("load estimate")};
    CoreShares shares{0.75, 0.25};
    bool lowPower = false;
    // One entry per battery read with the flag it was given, so the size also counts the polls
    // that reached the worker.
    QList<bool> crossChecks;
    int shareReads = 0;
    // Filled by the hand-offs, which run inside apply(), so a test can check them without draining
    // a queue.
    QList<int> recordedLevels;
    QList<double> recordedPackageW;
    QList<bool> evaluatedOnBattery;
    // What each changed() carried, in order.
    QList<PowerChanges> announced;
    QList<PowerState> announcedStates;
    std::unique_ptr<PowerStore> store;

    Rig() {
        PowerStore::Deps deps;
        deps.clock = &clock;
        deps.workQueue = work;
        deps.mainQueue = main;
        deps.lowPowerMode = [this] { return lowPower; };
        deps.readers.readBattery = [this](bool cross) {
            crossChecks << cross;
            return snap;
        };
        deps.readers.readPackageWattsDetailed = [this] { return package; };
        deps.readers.readCoreShares = [this] {
            ++shareReads;
            return shares;
        };
        store = std::make_unique<PowerStore>(std::move(deps));
        store->setHandOffs({[this](int level, double packageW, double, bool) {
                                recordedLevels << level;
                                recordedPackageW << packageW;
                            },
                            [this](int, bool onBat) { evaluatedOnBattery << onBat; }});
        // There is no context object, so the connection lasts as long as the store and ends when
        // the store is reset.
        QObject::connect(store.get(), &PowerStore::changed,
                         [this](const PowerState& state, PowerChanges what) {
                             announced << what;
                             announcedStates << state;
                         });
    }
    // How many announcements since the last clear named the field.
    int announcedWith(PowerChange field) const {
        // Counts announcements, not flags: a changed() that names the field among several others
        // adds one.
        return static_cast<int>(std::count_if(announced.cbegin(), announced.cend(),
                                              [field](PowerChanges what) { return what.testFlag(field); }));
    }
    // One whole cycle: poll, run the worker, then the main-thread posts.
    void cycle() {
        // The order matters: the worker posts its results to the main queue, and the in-flight
        // mark is cleared there. Without the second drain the next poll() would be dropped.
        store->poll();
        work->drain();
        main->drain();
    }
    // Lets time pass in small steps, running whatever the timers start.
    void runFor(double seconds) {
        // Full 0.25 s steps stop short of the end and a last partial step lands on it, so a run of
        // 29.9 s does not reach a timer due at 30 s. The drains before the loop run the poll that
        // start() queued; those after each step finish the cycle, as one left in flight would
        // swallow the next tick.
        const double end = clock.monotonic() + seconds;
        work->drain();
        main->drain();
        while (clock.monotonic() + 0.25 < end) {
            clock.advance(0.25);
            work->drain();
            main->drain();
        }
        clock.advance(end - clock.monotonic());
        work->drain();
        main->drain();
    }
    // Skips queues and readers and hands one result straight to apply(). A packageW of 0 stands
    // for no package reading, and the core shares count as not read, so they stay as they are.
    void applySnap(const BatSnap& s, double packageW = 0) {
        PowerPollResult r;
        r.snap = s;
        r.package.watts = packageW;
        store->apply(r);
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot once per row.
// The tests build their own Rig, so no smoothing, hold or timer leaks from one into the next.
class TestPowerStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pollRunsOneCycleAtATime() {
        Rig rig;
        rig.store->poll();
        QVERIFY(rig.store->pollInFlight());
        rig.store->poll(); // a tick inside a running cycle is dropped
        QCOMPARE(rig.work->pending(), size_t(1));
        rig.work->drain();
        QVERIFY(rig.store->pollInFlight()); // cleared only after the apply ran on the main queue
        rig.main->drain();
        QVERIFY(!rig.store->pollInFlight());
        QCOMPARE(rig.store->levelPercent(), 57);
        QCOMPARE(rig.crossChecks, QList<bool>({true})); // the first poll cross-checks and reads shares
        QCOMPARE(rig.shareReads, 1);
        QCOMPARE(rig.store->pCoreShare(), 0.75);
    }

    void crossCheckAndCoreSharesFollowTheirIntervals() {
        Rig rig;
        rig.store->start(); // polls every 6 s from now on
        // Polls at 0, 6, 12, 18 and 24 s make the five reads; the next one is due at 30 s.
        rig.runFor(29.9);
        QCOMPARE(rig.crossChecks, QList<bool>({true, false, false, false, false}));
        QCOMPARE(rig.shareReads, 1);
        rig.runFor(0.1); // the poll at 30 s cross-checks and reads the shares again
        QCOMPARE(rig.crossChecks.size(), 6);
        QCOMPARE(rig.crossChecks.last(), true);
        QCOMPARE(rig.shareReads, 2);
        // Fast mode reads shares on every poll but keeps the 30 s cross-check rule.
        rig.store->setFastMode(true);
        // The first fast poll comes at 32.5 s. The shares are read although the last read was 2.5
        // s ago, while the cross-check made at 30 s is still too recent to repeat.
        rig.runFor(2.5);
        QCOMPARE(rig.shareReads, 3);
        QCOMPARE(rig.crossChecks.last(), false);
    }

    void wallClockSetBackDoesNotStallTheCrossCheck() {
        Rig rig;
        rig.store->start();
        // Thirty days back. If the interval were measured in wall time, the next cross-check would
        // be a month away; the second one at 30 s shows that the monotonic clock decides.
        rig.clock.setWall(rig.clock.wall() - 86400.0 * 30);
        rig.runFor(30);
        QCOMPARE(rig.crossChecks.count(true), 2);
    }

    void aReleasedStoreIgnoresPostedBlocks() {
        Rig rig;
        rig.store->poll();
        // The worker half runs while the store is alive, so its posts are already waiting when the
        // store goes. Each post has to find out that the store is gone before it touches it;
        // drain() still runs and counts them.
        rig.work->drain();
        rig.store.reset();
        QCOMPARE(rig.main->drain(), 4); // stamp, stamp, apply, clear: all dropped without a crash
    }

    void intervalFollowsTheMachineState_data() {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("isCharging");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("interval");
        // The rows fix the precedence. Fast mode wins over everything. Full on AC gives 10 s even
        // in low power mode, where other states double from 6 s to 12 s. Full means level 100, on
        // AC and not charging, so 99 on AC and charging at 100 both keep the 6 s.
        QTest::newRow("popover open") << true << true << true << true << false << 100 << 2.5;
        QTest::newRow("full on AC") << false << true << true << true << false << 100 << 10.0;
        QTest::newRow("99 on AC") << false << false << true << true << false << 99 << 6.0;
        QTest::newRow("99 on AC, low power") << false << true << true << true << false << 99 << 12.0;
        QTest::newRow("charging at 100") << false << false << true << true << true << 100 << 6.0;
        QTest::newRow("on battery") << false << false << true << false << false << 50 << 6.0;
        QTest::newRow("no battery") << false << false << false << false << false << 0 << 6.0;
        QTest::newRow("no battery, low power") << false << true << false << false << false << 0 << 12.0;
    }
    void intervalFollowsTheMachineState() {
        QFETCH(bool, fast);
        QFETCH(bool, lowPower);
        QFETCH(bool, present);
        QFETCH(bool, onAC);
        QFETCH(bool, isCharging);
        QFETCH(int, level);
        QFETCH(double, interval);
        Rig rig;
        rig.lowPower = lowPower;
        BatSnap s;
        s.present = present;
        s.onAC = onAC;
        s.charging = isCharging;
        s.level = level;
        // Battery state reaches the interval rule through an apply, low power mode through the
        // callback, and fast mode through its setter, so all three are in place before the
        // interval is read.
        rig.applySnap(s);
        rig.store->setFastMode(fast);
        QCOMPARE(rig.store->currentInterval(), interval);
    }

    void fastModeRestartsTheTimerOnlyOnChange() {
        Rig rig;
        rig.store->start();
        QCOMPARE(rig.store->timerInterval(), 6.0);
        // The tolerance is a quarter of the interval: 6 ÷ 4 = 1.5 here and 2.5 ÷ 4 = 0.625 in fast
        // mode.
        QCOMPARE(rig.store->timerTolerance(), 1.5);
        rig.store->setFastMode(true);
        QCOMPARE(rig.store->timerInterval(), 2.5);
        QCOMPARE(rig.store->timerTolerance(), 0.625);
        // Keeps the newest timer to show that a repeated setFastMode(true) neither adds another
        // nor starts this one again. A restart would push the next tick back each time.
        auto* timer = rig.clock.timers().back();
        rig.store->setFastMode(true);
        QCOMPARE(rig.clock.timers().back(), timer);
        QCOMPARE(timer->starts, 1);
        // The timer drives polls.
        rig.work->drain();
        // Clears the in-flight mark of the poll made by start(). Otherwise the tick at 2.5 s would
        // be dropped and the work queue would stay empty.
        rig.main->drain();
        rig.clock.advance(2.5);
        QCOMPARE(rig.work->pending(), size_t(1));
    }

    void retimesWhenTheBatteryFillsUp() {
        Rig rig;
        rig.snap = charging(99, 5, 20);
        rig.store->start();
        rig.work->drain();
        rig.main->drain();
        QCOMPARE(rig.store->timerInterval(), 6.0);
        // Both halves of the full state change at once: the level reaches 100 and charging ends.
        // The running 6 s timer still brings this news, and the apply of that poll then moves it
        // to 10 s.
        rig.snap = onACIdle(100);
        rig.clock.advance(6);
        rig.work->drain();
        rig.main->drain();
        QCOMPARE(rig.store->timerInterval(), 10.0);
    }

    // The timer is replaced only when its interval is more than 0.4 s off the one wanted.
    void retimeNeedsMoreThanTheMargin_data() {
        // 6.35 s is 0.35 s from the wanted 6 s and stays, 6.45 s is 0.45 s away and is replaced;
        // the rows below 6 s show the same margin on the other side. A running value of 0 means no
        // timer yet, and then the apply starts one.
        QTest::addColumn<double>("running");
        QTest::addColumn<double>("after");
        QTest::newRow("6.35 s") << 6.35 << 6.35;
        QTest::newRow("6.45 s") << 6.45 << 6.0;
        QTest::newRow("5.65 s") << 5.65 << 5.65;
        QTest::newRow("5.55 s") << 5.55 << 6.0;
        QTest::newRow("no timer") << 0.0 << 6.0;
    }
    void retimeNeedsMoreThanTheMargin() {
        QFETCH(double, running);
        QFETCH(double, after);
        Rig rig;
        if (running > 0) rig.store->restartTimer(running);
        rig.applySnap(onBattery(50, 100)); // wants 6 s
        QCOMPARE(rig.store->timerInterval(), after);
    }

    void wakeAddsTwoPollsAndHoldsTheTime() {
        Rig rig;
        rig.snap = onBattery(80, 259);
        rig.cycle();
        QCOMPARE(rig.store->timeText(), QStringLiteral("4h 19m left"));
        rig.store->notePowerTransition(true);
        rig.snap = onBattery(79, 100);
        // At 5 s the regular 6 s interval has not passed yet, so the queued poll is one the wake
        // asked for.
        rig.clock.advance(5);
        QCOMPARE(rig.work->pending(), size_t(1));
        rig.work->drain();
        rig.main->drain();
        QCOMPARE(rig.store->timeText(), QStringLiteral("4h 19m left")); // held for 30 s
        QCOMPARE(rig.store->remainingMinutes(), std::optional<int>(259));
        // During the hold the minutes stay at 259 but no source is credited, since the time shown
        // does not come from this poll.
        QCOMPARE(rig.store->timeEstimateSource(), QStringLiteral("—"));
        // Brings the clock to 15 s after the wake, where the second extra poll is due. However
        // many ticks fall into this step, one task is queued, because polls are dropped while a
        // cycle is in flight.
        rig.clock.advance(10);
        QCOMPARE(rig.work->pending(), size_t(1));
        rig.work->drain();
        rig.main->drain();
        // 5 + 10 + 16 = 31 s after the wake, so the 30 s hold is over and the next apply shows the
        // 100 minutes that were held back.
        rig.clock.advance(16);
        rig.cycle();
        QCOMPARE(rig.store->timeText(), QStringLiteral("1h 40m left"));
        QCOMPARE(rig.clock.pendingSingleShots(), size_t(0));
    }

    // A hold keeps the last published time. With none published there is nothing to keep, and the
    // 100 minutes of the new snapshot are held back all the same.
    void holdWithNothingPublishedShowsCalculating() {
        Rig rig;
        rig.store->notePowerTransition(true);
        rig.applySnap(onBattery(50, 100));
        QCOMPARE(rig.store->timeText(), QStringLiteral("Calculating…"));
    }

    void textsFollowTheState_data() {
        QTest::addColumn<BatSnap>("snap");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("source");
        // 259 = 4 × 60 + 19. Without a known rate the status carries no watts at all, not "0.0 W".
        QTest::newRow("on battery 259") << onBattery(80, 259) << "On battery"
                                        << "4h 19m left"
                                        << "Battery gauge";
        // Watts as printf's "%.1f" prints them: an exact tie goes to the even digit.
        QTest::newRow("on battery 45") << onBattery(40, 45, 7.25) << "On battery · 7.2 W"
                                       << "45 min left"
                                       << "Battery gauge";
        // 12.75 is an exact tie like 7.25, but its even neighbour lies above, so it goes up where
        // 7.25 goes down. Rounding ties in one fixed direction would break one of the two rows.
        QTest::newRow("charging 12.75") << charging(90, 45, 12.75) << "Charging · 12.8 W"
                                        << "45 min to full"
                                        << "Battery gauge";
        QTest::newRow("charging 45") << charging(90, 45, 12.44) << "Charging · 12.4 W"
                                     << "45 min to full"
                                     << "Battery gauge";
        // An hour is where the text changes form, and the zero minutes are still written out.
        QTest::newRow("charging 60") << charging(90, 60) << "Charging"
                                     << "1h 0m to full"
                                     << "Battery gauge";
        // 600 minutes to full is not accepted as an estimate, so the text falls back and no source
        // is credited.
        QTest::newRow("charging 600 no estimate") << charging(90, 600) << "Charging"
                                                  << "Calculating…"
                                                  << "—";
        QTest::newRow("full on AC") << onACIdle(100) << "Full · on AC"
                                    << "On AC power"
                                    << "—";
        QTest::newRow("plugged in") << onACIdle(80) << "Plugged in"
                                    << "On AC power"
                                    << "—";
        QTest::newRow("tiny draw") << onBattery(50, 100, 0.1) << "On battery · 0.1 W"
                                   << "1h 40m left"
                                   << "Battery gauge";
        QTest::newRow("no battery") << BatSnap{} << "No battery"
                                    << "Desktop / AC"
                                    << "—";
    }
    void textsFollowTheState() {
        QFETCH(BatSnap, snap);
        QFETCH(QString, status);
        QFETCH(QString, time);
        QFETCH(QString, source);
        Rig rig;
        rig.applySnap(snap);
        QCOMPARE(rig.store->statusText(), status);
        QCOMPARE(rig.store->timeText(), time);
        QCOMPARE(rig.store->timeEstimateSource(), source);
        // On the charger without charging there is no time to count down, so the minutes are
        // empty, not 0.
        if (!snap.charging && snap.onAC) QCOMPARE(rig.store->remainingMinutes(), std::nullopt);
    }

    void textsIgnoreTheUsersLocale() {
        const QLocale saved;
        // German writes a decimal comma, so watts formatted by the default locale would come out
        // as "12,4 W".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Rig rig;
        rig.applySnap(charging(50, 30, 12.44));
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the German default to the tests that follow.
        QLocale::setDefault(saved);
        QCOMPARE(rig.store->statusText(), QStringLiteral("Charging · 12.4 W"));
    }

    void noBatteryNotifiesTheClearedTimeOnEveryApply() {
        Rig rig;
        rig.applySnap(BatSnap{});
        // Drops what the first apply announced, so the count of 2 below belongs to the two
        // repeats. With a battery present, unchanged minutes are not announced again; without one
        // the cleared time is named on every apply.
        rig.announced.clear();
        rig.applySnap(BatSnap{});
        rig.applySnap(BatSnap{});
        QCOMPARE(rig.announcedWith(PowerChange::remainingMinutes), 2);
        QVERIFY(!rig.store->batteryPresent());
        QCOMPARE(rig.store->batterySourcesUsed(), QStringLiteral("—"));
    }

    void timeTextIsThrottledUnlessTheMinutesMove() {
        Rig rig;
        BatSnap s = onBattery(50);
        s.rawMax = 5000;
        s.rawCurrent = 2500;
        s.chargeW = 8; // live estimate: 2.5 Ah × 11.5 V ÷ 8 W = 216 min
        rig.applySnap(s);
        QCOMPARE(rig.store->timeText(), QStringLiteral("3h 36m left"));
        QCOMPARE(rig.store->timeEstimateSource(), QStringLiteral("Pack draw"));
        QVERIFY(rig.store->minutesIsLiveEstimate());
        // Minutes move: published at once.
        s.chargeW = 9;
        // 28.75 Wh ÷ 9 W is about 192 min against 216 before, so the new text appears after 1 s
        // without waiting for any interval.
        rig.clock.advance(1);
        rig.applySnap(s);
        const QString moved = rig.store->timeText();
        QVERIFY(moved != QStringLiteral("3h 36m left"));
        // The same minutes again: nothing to publish.
        rig.announced.clear();
        rig.clock.advance(9);
        rig.applySnap(s);
        QCOMPARE(rig.store->timeText(), moved);
        QCOMPARE(rig.announcedWith(PowerChange::timeText), 0);
        // A sleep holds the line even when the minutes move; once the hold is over they show.
        rig.store->notePowerTransition(false);
        // 10 W comes to 172.5 min, shown as 173. The sleep noted just before keeps the old text
        // through the next apply, although the minutes move.
        s.chargeW = 10;
        rig.applySnap(s);
        QCOMPARE(rig.store->timeText(), moved);
        QCOMPARE(rig.store->timeEstimateSource(), QStringLiteral("—"));
        // The hold after a sleep lasts 1 s, so the same snapshot applied again is now published,
        // and that is the single timeText announcement counted below.
        rig.clock.advance(1);
        rig.applySnap(s);
        QCOMPARE(rig.store->timeText(), QStringLiteral("2h 53m left")); // 2.5 Ah × 11.5 V ÷ 10 W
        QCOMPARE(rig.announcedWith(PowerChange::timeText), 1);
    }

    // After a sleep (1 s) and a wake (30 s) the time remaining stays as it was.
    void transitionsHoldTheTimeForTheirSpan_data() {
        QTest::addColumn<bool>("wake");
        QTest::addColumn<double>("after");
        QTest::addColumn<bool>("held");
        // The pairs sit on both sides of each limit: a hold is over once its full span has passed,
        // so exactly 1 s and exactly 30 s already show the new time.
        QTest::newRow("sleep, 0.9 s") << false << 0.9 << true;
        QTest::newRow("sleep, 1 s") << false << 1.0 << false;
        QTest::newRow("wake, 29.9 s") << true << 29.9 << true;
        QTest::newRow("wake, 30 s") << true << 30.0 << false;
    }
    void transitionsHoldTheTimeForTheirSpan() {
        QFETCH(bool, wake);
        QFETCH(double, after);
        QFETCH(bool, held);
        Rig rig;
        rig.applySnap(onBattery(50, 100));
        rig.store->notePowerTransition(wake);
        // Timers may queue a poll while the clock moves. It stays on the undrained work queue, so
        // the apply below is the one change to the state.
        rig.clock.advance(after);
        rig.applySnap(onBattery(50, 90));
        QCOMPARE(rig.store->timeText(), held ? QStringLiteral("1h 40m left") : QStringLiteral("1h 30m left"));
        QCOMPARE(rig.store->remainingMinutes(), std::optional<int>(held ? 100 : 90));
        QCOMPARE(rig.store->timeEstimateSource(),
                 held ? QStringLiteral("—") : QStringLiteral("Battery gauge"));
    }

    // A wake starts the current smoothing afresh; a sleep leaves it as it is.
    void wakeRestartsTheCurrentSmoothing_data() {
        QTest::addColumn<bool>("wake");
        QTest::addColumn<double>("smoothed");
        // After a wake -3000 is taken as it stands, like a first reading. After a sleep it is
        // smoothed against -1500, which gives the same -1536 as in
        // currentSmoothingClampsToABand().
        QTest::newRow("wake") << true << -3000.0;
        QTest::newRow("sleep") << false << -1536.0;
    }
    void wakeRestartsTheCurrentSmoothing() {
        QFETCH(bool, wake);
        QFETCH(double, smoothed);
        Rig rig;
        BatSnap s = onBattery(50);
        s.amperageMA = -1500;
        rig.applySnap(s);
        rig.store->notePowerTransition(wake);
        s.amperageMA = -3000;
        rig.applySnap(s);
        QCOMPARE(rig.store->smoothedCurrentMA(), smoothed);
    }

    // Without a gauge time the live estimate runs on the smoothed current and, with a current,
    // on the smoothed battery watts, not on this poll's raw values.
    void liveEstimateUsesTheSmoothedValues_data() {
        QTest::addColumn<QList<int>>("currents");
        QTest::addColumn<QList<double>>("watts");
        QTest::addColumn<int>("minutes");
        // -1536 mA after the band clamp: 2500 mAh ÷ 1536 mA = 97.7 min (the raw -3000 mA: 50).
        QTest::newRow("smoothed current") << QList<int>{-1500, -3000} << QList<double>{0, 0} << 98;
        // 100 mA gives no estimate of its own; the smoothed 11.5 W do: 2.5 Ah × 11.5 V ÷ 11.5 W
        // (the raw 20 W: 86).
        QTest::newRow("smoothed watts") << QList<int>{-100, -100} << QList<double>{10, 20} << 150;
    }
    void liveEstimateUsesTheSmoothedValues() {
        QFETCH(QList<int>, currents);
        QFETCH(QList<double>, watts);
        QFETCH(int, minutes);
        Rig rig;
        BatSnap s = onBattery(50);
        s.rawMax = 5000;
        s.rawCurrent = 2500;
        // The first pair seeds the smoothing and the second moves it. Watts of 10 and then 20
        // become 0.15 × 20 + 0.85 × 10 = 11.5, the figure behind the 150 minutes.
        for (qsizetype i = 0; i < currents.size(); ++i) {
            s.amperageMA = currents[i];
            s.chargeW = watts[i];
            rig.applySnap(s);
        }
        QCOMPARE(rig.store->remainingMinutes(), std::optional<int>(minutes));
        QCOMPARE(rig.store->timeEstimateSource(), QStringLiteral("Pack draw"));
    }

    void mergeEstimatedMinutesAreCreditedToThePackDraw() {
        Rig rig;
        BatSnap s = onBattery(50, 180);
        // The flag says the snapshot's minutes were estimated, not read from the gauge, so the
        // credit goes to the pack draw even though the snapshot brings its own time.
        s.minutesIsLiveEstimate = true;
        rig.applySnap(s);
        QCOMPARE(rig.store->timeEstimateSource(), QStringLiteral("Pack draw"));
        QVERIFY(rig.store->minutesIsLiveEstimate());
    }

    void pluggingInDropsTheMinutesToEmpty() {
        Rig rig;
        rig.applySnap(onBattery(50, 120));
        QCOMPARE(rig.store->timeText(), QStringLiteral("2h 0m left"));
        // The 120 minutes were time to empty. Kept after plugging in, they would read as "2h 0m to
        // full", so they have to go even with no new time to replace them.
        rig.applySnap(charging(50)); // no time from any source yet
        QCOMPARE(rig.store->remainingMinutes(), std::nullopt);
        QCOMPARE(rig.store->timeText(), QStringLiteral("Calculating…"));
    }

    void currentSmoothingClampsToABand_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<double>("smoothed");
        // The first reading is taken whole; after that one poll can move the figure by a small
        // part of itself. Here that is 36 mA although the current doubled, and in the next row 12
        // mA, so the sign does not flip with the reading.
        QTest::newRow("discharge doubles") << -1500 << -3000 << -1536.0;
        QTest::newRow("sign flips") << -400 << 300 << -388.0;
    }
    void currentSmoothingClampsToABand() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(double, smoothed);
        Rig rig;
        BatSnap s = onBattery(50);
        s.amperageMA = first;
        rig.applySnap(s);
        s.amperageMA = second;
        rig.applySnap(s);
        QCOMPARE(rig.store->smoothedCurrentMA(), smoothed);
    }

    void smallCurrentOnACClearsTheSmoothing() {
        Rig rig;
        BatSnap s = onACIdle(80);
        s.amperageMA = -1500;
        rig.applySnap(s);
        // On AC 20 mA counts as no current. The smoothed figure drops to 0 at once and does not
        // creep up from -1500.
        s.amperageMA = 20;
        rig.applySnap(s);
        QCOMPARE(rig.store->smoothedCurrentMA(), 0.0);
    }

    void batteryWattsAreSmoothedWithAThreshold() {
        Rig rig;
        BatSnap s = onBattery(50);
        s.amperageMA = -1500;
        s.voltageMV = 12000;
        s.chargeW = 3; // the smoothed current wins
        rig.applySnap(s);
        // 1.5 A × 12 V = 18 W: with current and voltage known, the 3 W in the snapshot are not
        // used.
        QCOMPARE(rig.store->chargeWatts(), 18.0);

        Rig rig2;
        rig2.applySnap(onBattery(50, {}, 18.0));
        // 0.15 × 19 + 0.85 × 18 = 18.15. The change is too small to show, but the smoothing keeps
        // it.
        rig2.applySnap(onBattery(50, {}, 19.0)); // ema 18.15: below the 0.2 threshold
        QCOMPARE(rig2.store->chargeWatts(), 18.0);
        // Smoothing goes on from the hidden 18.15, not from the shown 18.0: 0.15 × 19 + 0.85 ×
        // 18.15 = 18.2775. Starting from the shown value each time would give 18.15 again and
        // never get past the threshold.
        rig2.applySnap(onBattery(50, {}, 19.0)); // ema 18.2775: published
        QCOMPARE(rig2.store->chargeWatts(), 18.2775);
        QCOMPARE(rig2.announcedWith(PowerChange::chargeWatts), 2);
        // 0.04 W counts as no flow, so the figure falls straight to 0 instead of decaying from 18.
        rig2.applySnap(onBattery(50, {}, 0.04));
        QCOMPARE(rig2.store->chargeWatts(), 0.0);
        rig2.applySnap(onBattery(50, {}, 5.0)); // the smoothing restarts
        QCOMPARE(rig2.store->chargeWatts(), 5.0);
    }

    void packageWattsAreSmoothedAndPublishedOnRealChanges() {
        Rig rig;
        rig.applySnap(onBattery(50), 8.0);
        QCOMPARE(rig.store->packageWatts(), 8.0);
        rig.applySnap(onBattery(50), 8.3);
        // A small step uses the weight 0.22 and gives 8.066 W.
        QCOMPARE(rig.store->packageWatts(), 0.22 * 8.3 + 0.78 * 8.0);
        // A large step uses the weight 0.55 and follows faster: 0.55 × 20 + 0.45 × 8.066 =
        // 14.6297.
        rig.applySnap(onBattery(50), 20.0);
        QVERIFY(qAbs(rig.store->packageWatts() - 14.6297) < 1e-4);
        // A zero reading changes nothing, but the ring still records the published value.
        rig.applySnap(onBattery(50), 0.0);
        QVERIFY(qAbs(rig.store->packageWatts() - 14.6297) < 1e-4);
        QCOMPARE(rig.store->wattHistory().size(), 4);
        QCOMPARE(rig.store->wattHistory().last(), rig.store->packageWatts());
        // Same rounded value, new source: both set.
        Rig rig2;
        rig2.applySnap(onBattery(50), 8.0);
        PowerPollResult r;
        r.snap = onBattery(50);
        // The watts equal the ones already shown, so the source has to be taken over without a
        // change in the figure to trigger it.
        r.package = {8.0, QStringLiteral("RAPL")};
        rig2.store->apply(r);
        QCOMPARE(rig2.store->packageSource(), QStringLiteral("RAPL"));
    }

    // On battery with a known rate the package cannot draw more than the battery delivers.
    void packageWattsStayWithinTheBatteryDraw_data() {
        QTest::addColumn<BatSnap>("snap");
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("watts");
        const QString estimate = QStringLiteral("load estimate");
        QTest::newRow("estimate above the battery") << onBattery(50, 120, 16.0) << estimate << 16.0;
        QTest::newRow("RAPL above the battery") << onBattery(50, 120, 16.0) << QStringLiteral("RAPL") << 16.0;
        QTest::newRow("below the battery") << onBattery(50, 120, 40.0) << estimate << 30.0;
        // A rate of 0 means unknown, not a limit; used as a cap it would force the package to 0 W.
        QTest::newRow("no discharge rate") << onBattery(50, 120, 0.0) << estimate << 30.0;
        QTest::newRow("charging") << charging(50, 60, 16.0) << estimate << 30.0;
        QTest::newRow("on AC") << onACIdle(80) << estimate << 30.0;
    }
    void packageWattsStayWithinTheBatteryDraw() {
        QFETCH(BatSnap, snap);
        QFETCH(QString, source);
        QFETCH(double, watts);
        Rig rig;
        PowerPollResult r;
        r.snap = snap;
        r.package = {30.0, source};
        rig.store->apply(r);
        QCOMPARE(rig.store->packageWatts(), watts);
        QCOMPARE(rig.store->packageSource(), source);
        // History and recorder get the capped figure too, so neither holds a value that was never
        // shown.
        QCOMPARE(rig.store->wattHistory(), QList<double>({watts}));
        QCOMPARE(rig.recordedPackageW, QList<double>({watts}));
    }

    // Unplugged with a smoothed figure from AC above the battery's draw: neither the next reading's
    // smoothing nor a poll without a reading leaves a figure above it.
    void packageWattsFromACAreCappedAfterUnplugging() {
        Rig rig;
        rig.applySnap(charging(50, 60, 16.0), 30.0);
        // On AC the battery sets no limit, so 30 W stands although the pack takes in 16 W.
        QCOMPARE(rig.store->packageWatts(), 30.0);
        rig.applySnap(onBattery(50, 120, 16.0), 15.0); // smoothed 0.55 × 15 + 0.45 × 30 = 21.75
        QCOMPARE(rig.store->packageWatts(), 16.0);
        rig.applySnap(onBattery(50, 120, 16.0), 15.0); // the smoothing goes on from 16
        QCOMPARE(rig.store->packageWatts(), 0.22 * 15.0 + 0.78 * 16.0);

        Rig noReading;
        noReading.applySnap(charging(50, 60, 16.0), 30.0);
        // With no package reading there is nothing to smooth, yet the old 30 W must still come
        // down to the 16 W the battery now delivers.
        noReading.applySnap(onBattery(50, 120, 16.0), 0.0);
        QCOMPARE(noReading.store->packageWatts(), 16.0);
        QCOMPARE(noReading.store->wattHistory().last(), 16.0);
        noReading.applySnap(onBattery(50, 120, 16.0), 15.0); // smoothing from 16, not from 30
        QCOMPARE(noReading.store->packageWatts(), 0.22 * 15.0 + 0.78 * 16.0);
    }

    // The battery draw falls from 16.4 W to 9.5 W: the shown battery figure is smoothed and lags, but the
    // package figure of that very poll already fits under what the battery delivers.
    void packageWattsFollowTheBatteryOfTheSamePoll() {
        Rig rig;
        rig.snap = onBattery(50, 120, 16.4);
        rig.package = {30.0, QStringLiteral("load estimate")};
        rig.cycle();
        QCOMPARE(rig.store->packageWatts(), 16.4);
        QList<double> package;
        for (int poll = 0; poll < 5; ++poll) {
            rig.clock.advance(6.0);
            // Set after the clock step but before cycle(): a poll queued by the step reads the
            // battery when the worker is drained, so it sees 9.5 W.
            rig.snap = onBattery(50, 120, 9.5);
            rig.cycle();
            package << rig.store->packageWatts();
        }
        // Five smoothing steps leave 9.5 + 6.9 × 0.85⁵, about 12.6 W. A cap taken from this
        // lagging figure would let the package show more than the 9.5 W of the same poll.
        QVERIFY(rig.store->chargeWatts() > 12.0); // still on its way down
        QCOMPARE(package, QList<double>(5, 9.5));
        QCOMPARE(rig.store->wattHistory().last(), 9.5);
    }

    void coreSharesMoveOnlyBeyondTheMargin() {
        Rig rig;
        PowerPollResult r;
        r.sharesRead = true;
        r.shares = {0.26, 0.74};
        rig.store->apply(r);
        // A step of 0.01 is within the margin, so the earlier pair stays, and both shares stay
        // together.
        r.shares = {0.25, 0.75};
        rig.store->apply(r);
        QCOMPARE(rig.store->pCoreShare(), 0.26);
        QCOMPARE(rig.store->eCoreShare(), 0.74);
    }

    void historyRingAndSparkline() {
        Rig rig;
        for (int i = 1; i <= 5; ++i)
            rig.applySnap(onBattery(50), 10.0 * i);
        QCOMPARE(rig.store->wattHistory().size(), 5);
        // With this few samples the sparkline is the history itself; thinning starts once there
        // are more than it can hold.
        QCOMPARE(rig.store->wattHistory(), rig.store->wattHistorySpark());
        QVERIFY(rig.store->wattHistory().first() < rig.store->wattHistory().last());

        // Beyond seven samples, with the popover closed, the history waits 12 s between publications.
        for (int i = 0; i < 3; ++i)
            rig.applySnap(onBattery(50), 1.0);
        // Eight samples are in by now and the clock has not moved, so the ninth goes into the ring
        // without being published.
        const auto before = rig.store->wattHistory();
        rig.applySnap(onBattery(50), 1.0);
        QCOMPARE(rig.store->wattHistory(), before);

        // 701 polls in fast mode: the ring holds the newest 700, oldest first.
        Rig big;
        // Fast mode lifts the 12 s wait. Without it the published history would stop after the
        // early samples, as the clock stands still here.
        big.store->setFastMode(true);
        for (int i = 0; i < 701; ++i) {
            PowerPollResult r;
            r.package.watts = 1.0 + i; // big steps: each smoothed value is distinct and increasing
            big.store->apply(r);
        }
        const auto h = big.store->wattHistory();
        QCOMPARE(h.size(), 700);
        QVERIFY(std::is_sorted(h.begin(), h.end()));
        QCOMPARE(h.last(), big.store->packageWatts());
        const auto spark = big.store->wattHistorySpark();
        QCOMPARE(spark.size(), 60);
        // 60 points spread over 700 samples lie 699 ÷ 59 = 11.85 apart, and each index is rounded
        // to the nearest: 3 × 11.85 = 35.5 gives 36, 4 × 11.85 = 47.4 gives 47. The spacing is
        // therefore uneven, but first and last sample are both kept.
        const int expected[] = {0, 12, 24, 36, 47, 59};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(spark[i], h[expected[i]]);
        QCOMPARE(spark.last(), h[699]);
    }

    void eachApplyAnnouncesWhatItAssignedOnce() {
        Rig rig;
        rig.applySnap(onBattery(57, 123), 8.0);
        QCOMPARE(rig.announced.size(), 1);
        const PowerChanges first = rig.announced.first();
        for (PowerChange field :
             {PowerChange::batteryPresent, PowerChange::levelPercent, PowerChange::packageWatts,
              PowerChange::timeText, PowerChange::statusText, PowerChange::remainingMinutes,
              PowerChange::wattHistory, PowerChange::wattHistorySpark})
            QVERIFY(first.testFlag(field));
        QVERIFY(!first.testFlag(PowerChange::isCharging)); // false, as it was
        QVERIFY(!first.testFlag(PowerChange::pCoreShare)); // not read in this poll
        // Announced once the whole apply is in place: the state carried is the one that stays.
        const PowerState& carried = rig.announcedStates.first();
        QCOMPARE(carried.levelPercent, 57);
        QCOMPARE(carried.timeText, rig.store->timeText());
        QCOMPARE(carried.wattHistory, rig.store->wattHistory());

        // Only the level moves: only the level (and the history, for its first seven samples).
        rig.announced.clear();
        // The same 8 W and the same minutes as before, so neither the figure nor the text may be
        // named again. The comparison is exact: one extra flag fails it.
        rig.applySnap(onBattery(56, 123), 8.0);
        QCOMPARE(rig.announced, (QList<PowerChanges>{PowerChange::levelPercent | PowerChange::wattHistory |
                                                     PowerChange::wattHistorySpark}));

        // Once the history waits for its 12 s, an apply that assigns nothing announces nothing.
        for (int i = 0; i < 6; ++i)
            rig.applySnap(onBattery(56, 123), 8.0);
        // The six applies bring the ring to eight samples, past the early phase in which each
        // sample is published.
        rig.announced.clear();
        rig.applySnap(onBattery(56, 123), 8.0);
        QVERIFY(rig.announced.isEmpty());
    }

    void handOffsFollowTheirRules() {
        Rig rig;
        rig.applySnap(onBattery(50));
        rig.clock.advance(29);
        rig.applySnap(onBattery(49));
        // 30 s after the first record the next one is due. Level 49 came at 29 s and is left out,
        // not queued for later.
        rig.clock.advance(1);
        rig.applySnap(onBattery(48));
        QCOMPARE(rig.recordedLevels, QList<int>({50, 48}));
        rig.applySnap(onACIdle(48));
        // Charging, idle on AC and no battery all count as not on battery. The alert hand-off runs
        // on every apply, while the recorder stays silent here because no time has passed.
        rig.applySnap(charging(48));
        rig.applySnap(BatSnap{});
        QCOMPARE(rig.evaluatedOnBattery, QList<bool>({true, true, true, false, false, false}));
        // No level known: no power record, and the alert never sees a battery drain.
        BatSnap unknown;
        unknown.present = true;
        // The recording interval is over again, so the missing level is what keeps this record
        // out.
        rig.clock.advance(30);
        rig.applySnap(unknown);
        QCOMPARE(rig.recordedLevels.size(), 2);
        QCOMPARE(rig.evaluatedOnBattery.last(), false);
    }
};

// Needs no display: the tests run under a QCoreApplication. The moc include that follows is
// required because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPowerStore)
#include "tst_powerstore.moc"
