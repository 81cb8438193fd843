/*
 * Checks the rules of tessal::powerpolicy with tables of inputs and expected results. Each rule is
 * a function that gets its earlier state and the current time as arguments, so a row can set up
 * any moment without a clock, a battery or an earlier row. The helpers at the top build battery
 * snapshots and compare numbers that may be absent, NaN or infinite. Many rows sit in pairs on
 * both sides of a threshold, so a changed limit or a swapped < and <= shows up as one failing row
 * with a telling name.
 */
#include "telemetry/PowerPolicy.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

using namespace tessal;
namespace policy = tessal::powerpolicy;

using OptD = std::optional<double>;
using OptI = std::optional<int>;
// QTest::addColumn and QFETCH carry values through Qt's meta-type system, which has to know these
// types. The macro specialises a template of the global namespace, so it must stand outside the
// anonymous namespace and before the first use as a column.
Q_DECLARE_METATYPE(tessal::BatSnap)
Q_DECLARE_METATYPE(OptD)
Q_DECLARE_METATYPE(OptI)

namespace {

// Absent is a state of its own in these tables and differs from 0: an absent smoothed current
// means nothing has been smoothed yet.
const OptD noD;
const OptI noI;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Sets the fields that the state rules read; the capacities, current and watts keep the defaults
// of BatSnap. Minutes are absent unless given.
BatSnap snap(bool present, bool charging, bool onAC, int level = 50, OptI minutes = {}) {
    BatSnap s;
    s.present = present;
    s.charging = charging;
    s.onAC = onAC;
    s.level = level;
    s.minutes = minutes;
    return s;
}
BatSnap onBattery(OptI minutes = {}) {
    return snap(true, false, false, 50, minutes);
}
BatSnap charging(OptI minutes = {}) {
    return snap(true, true, true, 50, minutes);
}
// The level is a parameter here because 100 % on AC counts as full and 99 % does not.
BatSnap onACIdle(int level) {
    return snap(true, false, true, level);
}
BatSnap noBattery() {
    return snap(false, false, true, 0);
}
// Capacities that let the live estimate run: 2500 of 5000 mAh left.
BatSnap halfFull(OptI amperageMA, double chargeW) {
    // Starts without gauge minutes on purpose: estimateTime() is expected to return usable minutes
    // as they are, and the live calculation would not be reached.
    BatSnap s = onBattery();
    s.rawMax = 5000;
    s.rawCurrent = 2500;
    s.amperageMA = amperageMA;
    s.chargeW = chargeW;
    return s;
}

// Twelve digits, so that a failure message also shows a difference far behind the decimal point.
QString show(const OptD& v) {
    return v ? QString::number(*v, 'g', 12) : QStringLiteral("absent");
}

// Same number within 1e-9 (NaN equals NaN); same presence for optionals.
bool same(double a, double b) {
    // NaN is unequal to everything, itself included, and infinity minus infinity is NaN, so both
    // cases have to be settled before the subtraction.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::abs(a - b) < 1e-9;
}
// Two absent values are equal, and an absent one differs from 0. The values are read once both are
// known to be present.
bool same(const OptD& a, const OptD& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: this way a
// failure ends the test slot itself and is reported at its line. The arguments appear twice in the
// expansion, so they must have no side effects. OptD() lets show() take plain numbers and
// optionals alike.
#define VERIFY_SAME(actual, expected)                                                                        \
    QVERIFY2(same(actual, expected),                                                                         \
             qPrintable(QStringLiteral("got %1, want %2").arg(show(OptD(actual)), show(OptD(expected)))))

} // namespace

// QTest finds the private slots by itself and runs a test once for each row of the slot with the
// same name plus _data. Column names and types must match the QFETCH lines exactly; a mismatch
// shows at run time, not when compiling.
class TestPowerPolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected order of the rules is: popover open 2.5 s, full on AC 10 s, Low Power Mode 12
    // s, anything else 6 s. Full means a present battery at 100 %, on AC and not charging.
    void pollInterval_data() {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("isCharging");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<double>("interval");
        QTest::addColumn<double>("tolerance");
        // All three special cases hold at once here, so the row proves that the open popover is
        // asked first.
        QTest::newRow("popover open beats a full battery")
            << true << true << true << false << 100 << true << 2.5 << 0.625;
        // Low Power Mode alone would give 12 s; the 10 s show that the full battery is decided
        // before it.
        QTest::newRow("full on AC beats Low Power Mode")
            << false << true << true << false << 100 << true << 10.0 << 1.5;
        QTest::newRow("99 % on AC") << false << true << true << false << 99 << false << 6.0 << 1.5;
        QTest::newRow("99 % on AC, Low Power Mode")
            << false << true << true << false << 99 << true << 12.0 << 1.5;
        // This row and the next two each break one condition of "full" while the level stays at
        // 100, and fall back to 6 s.
        QTest::newRow("charging at 100 %") << false << true << true << true << 100 << false << 6.0 << 1.5;
        QTest::newRow("on battery at 100 %") << false << true << false << false << 100 << false << 6.0 << 1.5;
        QTest::newRow("no battery on AC") << false << false << true << false << 100 << false << 6.0 << 1.5;
        QTest::newRow("no battery, Low Power Mode")
            << false << false << true << false << 0 << true << 12.0 << 1.5;
    }
    void pollInterval() {
        QFETCH(bool, fast);
        QFETCH(bool, present);
        QFETCH(bool, onAC);
        QFETCH(bool, isCharging);
        QFETCH(int, level);
        QFETCH(bool, lowPower);
        QFETCH(double, interval);
        QFETCH(double, tolerance);
        policy::IntervalInputs in;
        in.fastMode = fast;
        in.batteryPresent = present;
        in.onAC = onAC;
        in.charging = isCharging;
        in.levelPercent = level;
        in.lowPowerMode = lowPower;
        QCOMPARE(policy::pollInterval(in), interval);
        // Takes the interval from the table and not the result above, so the tolerance is checked
        // on its own: 2.5 s gives 0.625 s, while 10 s would give 2.5 s and is capped at 1.5 s.
        QCOMPARE(policy::timerTolerance(interval), tolerance);
    }

    // 5.9 s is just below the point where a quarter reaches the cap, 6 s is exactly on it, and 100
    // s is far past it.
    void timerToleranceIsAQuarterUpTo1_5s() {
        QCOMPARE(policy::timerTolerance(5.9), 1.475);
        QCOMPARE(policy::timerTolerance(6.0), 1.5);
        QCOMPARE(policy::timerTolerance(100.0), 1.5);
    }

    void retime_data() {
        QTest::addColumn<double>("running");
        QTest::addColumn<double>("wanted");
        QTest::addColumn<bool>("restart");
        QTest::newRow("same interval") << 6.0 << 6.0 << false;
        QTest::newRow("no timer yet") << 0.0 << 6.0 << true;
        // The margin is tested against 0 because 0.4 - 0 is exact. With 6.4 and 6.0 the difference
        // in doubles comes out slightly above 0.4 and the row would test the wrong side.
        QTest::newRow("exactly the margin") << 0.4 << 0.0 << false;
        QTest::newRow("just past the margin") << 0.5 << 0.0 << true;
        QTest::newRow("0.25 s off") << 6.25 << 6.0 << false;
        QTest::newRow("0.5 s off") << 6.5 << 6.0 << true;
        QTest::newRow("popover closes") << 2.5 << 6.0 << true;
        QTest::newRow("battery fills up") << 6.0 << 10.0 << true;
    }
    void retime() {
        QFETCH(double, running);
        QFETCH(double, wanted);
        QFETCH(bool, restart);
        QCOMPARE(policy::needsRetime(running, wanted), restart);
        // The distance counts, not its direction, so a timer that has to slow down is restarted
        // just like one that has to speed up.
        QCOMPARE(policy::needsRetime(wanted, running), restart);
    }

    // One table serves four rules. The stamp is 100 in the rows that have one, so now - 100 is the
    // time passed. The fast column reaches the shares and history rules, and samples reaches
    // history alone; elsewhere they are fillers.
    void schedules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<OptD>("since");
        QTest::addColumn<double>("now");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("due");
        // These texts choose the branch in schedules(). A text that matches none of the first
        // three ends up at the drain log rule, so a new rule needs its own branch there.
        const QString cross = QStringLiteral("cross-check");
        const QString shares = QStringLiteral("shares");
        const QString history = QStringLiteral("history");
        const QString drain = QStringLiteral("drain log");
        QTest::newRow("cross-check never ran") << cross << noD << 0.0 << false << 0 << true;
        QTest::newRow("cross-check 29.9 s") << cross << OptD(100) << 129.9 << false << 0 << false;
        QTest::newRow("cross-check 30 s") << cross << OptD(100) << 130.0 << false << 0 << true;
        // The cross-check takes no notice of the popover: crossCheckDue() has no such argument,
        // and the answer is the same as two rows above.
        QTest::newRow("cross-check 29.9 s, popover open")
            << cross << OptD(100) << 129.9 << true << 0 << false;
        // The time passed is 50 - 100 = -50 s. A clock set back must not make the check due.
        QTest::newRow("cross-check, clock behind the stamp")
            << cross << OptD(100) << 50.0 << false << 0 << false;
        QTest::newRow("shares never read") << shares << noD << 0.0 << false << 0 << true;
        QTest::newRow("shares 29.9 s") << shares << OptD(100) << 129.9 << false << 0 << false;
        QTest::newRow("shares 30 s") << shares << OptD(100) << 130.0 << false << 0 << true;
        // No time has passed at all, yet an open popover makes the shares due with each poll.
        QTest::newRow("shares, popover open") << shares << OptD(100) << 100.0 << true << 0 << true;
        QTest::newRow("history 11.9 s, 8 samples") << history << OptD(100) << 111.9 << false << 8 << false;
        // With fewer than 8 samples the history fills without waiting for the 12 s; the row above
        // has 8 and must wait.
        QTest::newRow("history 11.9 s, 7 samples") << history << OptD(100) << 111.9 << false << 7 << true;
        QTest::newRow("history 12 s") << history << OptD(100) << 112.0 << false << 700 << true;
        QTest::newRow("history, popover open") << history << OptD(100) << 100.0 << true << 700 << true;
        QTest::newRow("drain log never written") << drain << noD << 0.0 << false << 0 << true;
        QTest::newRow("drain log 29 s") << drain << OptD(100) << 129.0 << false << 0 << false;
        QTest::newRow("drain log 30 s") << drain << OptD(100) << 130.0 << false << 0 << true;
    }
    void schedules() {
        QFETCH(QString, rule);
        QFETCH(OptD, since);
        QFETCH(double, now);
        QFETCH(bool, fast);
        QFETCH(int, samples);
        QFETCH(bool, due);
        bool got = false;
        if (rule == QStringLiteral("cross-check"))
            got = policy::crossCheckDue(since, now);
        else if (rule == QStringLiteral("shares"))
            got = policy::coreSharesDue(since, now, fast);
        else if (rule == QStringLiteral("history"))
            got = policy::historyDue(since, now, fast, samples);
        else
            got = policy::drainLogDue(since, now);
        QCOMPARE(got, due);
    }

    // A sleep holds for 1 s and a wake for 30 s. The end itself no longer belongs to the hold, as
    // the rows at exactly 1 s and 30 s show.
    void hold_data() {
        QTest::addColumn<bool>("wake");
        QTest::addColumn<double>("after");
        QTest::addColumn<bool>("holding");
        QTest::newRow("sleep, 0.9 s") << false << 0.9 << true;
        QTest::newRow("sleep, 1 s") << false << 1.0 << false;
        QTest::newRow("wake, at once") << true << 0.0 << true;
        QTest::newRow("wake, 29.9 s") << true << 29.9 << true;
        QTest::newRow("wake, 30 s") << true << 30.0 << false;
    }
    void hold() {
        QFETCH(bool, wake);
        QFETCH(double, after);
        QFETCH(bool, holding);
        // For a wake the hold ends at 1030: at 1029.9 it still runs, at 1030 it is over.
        const double until = policy::holdUntil(wake, 1000.0);
        QCOMPARE(policy::isHolding(until, 1000.0 + after), holding);
        // Without an end time there is no hold. This does not depend on the row and is simply
        // checked again with each one.
        QVERIFY(!policy::isHolding(std::nullopt, 1000.0));
    }

    // The same snapshot goes through five rules, so a row also shows how they differ for one
    // state. The mode key lists charging, on AC and present, in that order.
    void batteryStates_data() {
        QTest::addColumn<BatSnap>("s");
        QTest::addColumn<bool>("onBattery");
        QTest::addColumn<bool>("onACIdle");
        QTest::addColumn<bool>("levelKnown");
        QTest::addColumn<bool>("drops");
        QTest::addColumn<QString>("modeKey");
        QTest::newRow("on battery") << onBattery() << true << false << true << false
                                    << QStringLiteral("false-false-true");
        QTest::newRow("charging") << charging() << false << false << true << false
                                  << QStringLiteral("true-true-true");
        QTest::newRow("on AC, not charging")
            << onACIdle(100) << false << true << true << true << QStringLiteral("false-true-true");
        // Charging wins over the missing AC: the state counts neither as on battery nor as idle on
        // AC, and the time estimate is kept.
        QTest::newRow("charging without AC") << snap(true, true, false) << false << false << true << false
                                             << QStringLiteral("true-false-true");
        // A level of 0 is taken as not known, but the battery is present and still counts as
        // running on battery.
        QTest::newRow("battery without a level") << snap(true, false, false, 0) << true << false << false
                                                 << false << QStringLiteral("false-false-true");
        QTest::newRow("no battery") << noBattery() << false << true << false << true
                                    << QStringLiteral("false-true-false");
        // The level of 50 must not count as known when there is no battery. The time estimate is
        // dropped although AC is missing too.
        QTest::newRow("no battery, no AC") << snap(false, false, false, 50) << false << false << false << true
                                           << QStringLiteral("false-false-false");
    }
    void batteryStates() {
        QFETCH(BatSnap, s);
        QFETCH(bool, onBattery);
        QFETCH(bool, onACIdle);
        QFETCH(bool, levelKnown);
        QFETCH(bool, drops);
        QFETCH(QString, modeKey);
        // Mind the order of the arguments: onBattery() takes present first, powerModeKey() takes
        // it last. They are plain bools, so a swap would compile.
        QCOMPARE(policy::onBattery(s.present, s.onAC, s.charging), onBattery);
        QCOMPARE(policy::onACIdle(s.charging, s.onAC), onACIdle);
        QCOMPARE(policy::levelKnown(s.present, s.level), levelKnown);
        QCOMPARE(policy::dropsTimeEstimate(s), drops);
        QCOMPARE(policy::powerModeKey(s.charging, s.onAC, s.present), modeKey);
    }

    // The expected smoothing moves 12 % of the way to the sample, after the sample is clamped to a
    // band around the previous value: 20 % of it, but at least 100 mA. From -1500 with a sample
    // held at -1800 that is -1500 - 0.12 × 300 = -1536.
    void currentSmoothing_data() {
        QTest::addColumn<OptD>("before");
        QTest::addColumn<OptI>("sample");
        QTest::addColumn<bool>("isCharging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<OptD>("after");
        QTest::newRow("first sample taken as it is") << noD << OptI(-1500) << false << false << OptD(-1500);
        // The limit of 25 mA is on the magnitude and includes 25 itself; the next rows try -25 and
        // 24.
        QTest::newRow("first sample of exactly 25 mA") << noD << OptI(25) << true << true << OptD(25);
        QTest::newRow("first sample of -25 mA") << noD << OptI(-25) << false << false << OptD(-25);
        QTest::newRow("24 mA starts nothing") << noD << OptI(24) << false << false << noD;
        // A sample below the limit is skipped and not averaged in, otherwise the smoothed current
        // would creep towards zero.
        QTest::newRow("24 mA on battery keeps the smoothing")
            << OptD(-1000) << OptI(-24) << false << false << OptD(-1000);
        // prev −1500, band 300: the sample is clamped to −1800.
        QTest::newRow("a doubling is clamped to the band")
            << OptD(-1500) << OptI(-3000) << false << false << OptD(-1536);
        // prev −400, band max(80, 100): the sample is clamped to −300.
        QTest::newRow("a sign flip is clamped to 100 mA")
            << OptD(-400) << OptI(300) << false << false << OptD(-388);
        // The band is 200 mA here, so the sample counts in full: -1000 - 0.12 × 100 = -1012.
        QTest::newRow("inside the band") << OptD(-1000) << OptI(-1100) << false << false << OptD(-1012);
        // On AC without charging the old discharge current says nothing any more, so it goes, both
        // with no sample and with one under 25 mA. While charging, a missing sample keeps it.
        QTest::newRow("on AC, not charging, no current: cleared")
            << OptD(-1500) << noI << false << true << noD;
        QTest::newRow("on AC, not charging, 20 mA: cleared")
            << OptD(-1500) << OptI(20) << false << true << noD;
        QTest::newRow("charging, no current: kept") << OptD(1500) << noI << true << true << OptD(1500);
        QTest::newRow("on AC, not charging, a real current still smooths")
            << noD << OptI(-1500) << false << true << OptD(-1500);
        // The magnitude of the smallest int does not fit in an int, so this row fails if the rule
        // takes the absolute value before widening to double.
        QTest::newRow("the most negative current")
            << noD << OptI(std::numeric_limits<int>::min()) << false << false << OptD(-2147483648.0);
    }
    void currentSmoothing() {
        QFETCH(OptD, before);
        QFETCH(OptI, sample);
        QFETCH(bool, isCharging);
        QFETCH(bool, onAC);
        QFETCH(OptD, after);
        VERIFY_SAME(policy::smoothCurrent(before, sample, isCharging, onAC), after);
    }

    // Watts are the magnitude of the current in mA times the voltage in mV, divided by a million:
    // 1500 × 12000 / 1000000 = 18. The snapshot's own 3.0 W stands out in the table as the
    // fallback.
    void batteryWatts_data() {
        QTest::addColumn<double>("snapshotW");
        QTest::addColumn<OptD>("current");
        QTest::addColumn<OptI>("voltage");
        QTest::addColumn<double>("watts");
        QTest::newRow("no smoothing") << 3.0 << noD << OptI(12000) << 3.0;
        QTest::newRow("the smoothed current wins") << 3.0 << OptD(-1500) << OptI(12000) << 18.0;
        QTest::newRow("a charging current") << 3.0 << OptD(2000) << OptI(12000) << 24.0;
        // Without a usable voltage the current cannot be turned into watts, so the snapshot's
        // figure is expected unchanged; a voltage of 0 counts the same way.
        QTest::newRow("no voltage") << 3.0 << OptD(-1500) << noI << 3.0;
        QTest::newRow("a voltage of 0") << 3.0 << OptD(-1500) << OptI(0) << 3.0;
        QTest::newRow("a voltage of 1 mV") << 3.0 << OptD(-100000) << OptI(1) << 0.1;
        // 80 mA at 1000 mV is 0.08 W, which must be exceeded before the calculated figure replaces
        // the snapshot's.
        QTest::newRow("exactly 0.08 W is too little") << 3.0 << OptD(-80) << OptI(1000) << 3.0;
        QTest::newRow("0.081 W is enough") << 3.0 << OptD(-81) << OptI(1000) << 0.081;
        QTest::newRow("NaN passes through untouched") << kNaN << noD << noI << kNaN;
    }
    void batteryWatts() {
        QFETCH(double, snapshotW);
        QFETCH(OptD, current);
        QFETCH(OptI, voltage);
        QFETCH(double, watts);
        VERIFY_SAME(policy::batteryWatts(snapshotW, current, voltage), watts);
    }

    // A rate is a finite number above 0.05 W. Infinity passes the comparison and needs a check of
    // its own; the other rules here use the same limit.
    void rates_data() {
        QTest::addColumn<double>("watts");
        QTest::addColumn<bool>("rate");
        QTest::newRow("exactly 0.05 W") << 0.05 << false;
        QTest::newRow("just above 0.05 W") << 0.0500001 << true;
        QTest::newRow("0.1 W") << 0.1 << true;
        QTest::newRow("zero") << 0.0 << false;
        QTest::newRow("negative") << -5.0 << false;
        QTest::newRow("NaN") << kNaN << false;
        QTest::newRow("infinity") << kInf << false;
        QTest::newRow("minus infinity") << -kInf << false;
    }
    void rates() {
        QFETCH(double, watts);
        QFETCH(bool, rate);
        QCOMPARE(policy::isRate(watts), rate);
    }

    // The average moves 15 % of the way to the new reading, and the published figure follows once
    // the two are at least 0.2 W apart.
    void chargeWatts_data() {
        QTest::addColumn<OptD>("emaBefore");
        QTest::addColumn<double>("publishedBefore");
        QTest::addColumn<double>("watts");
        QTest::addColumn<OptD>("emaAfter");
        QTest::addColumn<double>("publishedAfter");
        QTest::newRow("first rate published") << noD << 0.0 << 18.0 << OptD(18.0) << 18.0;
        // 18 + 0.15 × 1 = 18.15, just 0.15 W from the published 18. The next row goes on from
        // there: 18.15 + 0.15 × 0.85 = 18.2775 is 0.2775 W away and is published.
        QTest::newRow("a small move is held back") << OptD(18.0) << 18.0 << 19.0 << OptD(18.15) << 18.0;
        QTest::newRow("moves add up until published")
            << OptD(18.15) << 18.0 << 19.0 << OptD(18.2775) << 18.2775;
        QTest::newRow("exactly 0.2 W away is published") << noD << 0.0 << 0.2 << OptD(0.2) << 0.2;
        QTest::newRow("0.19 W away is held back") << noD << 0.0 << 0.19 << OptD(0.19) << 0.0;
        // When the rate ends, average and figure are both cleared, so the next charge starts
        // afresh and not from an old value.
        QTest::newRow("no rate drops the figure") << OptD(3.2) << 3.2 << 0.04 << noD << 0.0;
        QTest::newRow("exactly 0.05 W is no rate") << OptD(3.2) << 3.2 << 0.05 << noD << 0.0;
        // The clearing hangs on a published figure. With none, the average of 0.1 is left as it
        // was.
        QTest::newRow("no rate with nothing published keeps the smoothing")
            << OptD(0.1) << 0.0 << 0.01 << OptD(0.1) << 0.0;
        QTest::newRow("NaN is no rate") << OptD(3.2) << 3.2 << kNaN << noD << 0.0;
        QTest::newRow("infinity is no rate") << OptD(3.2) << 3.2 << kInf << noD << 0.0;
        QTest::newRow("infinity starts nothing") << noD << 0.0 << kInf << noD << 0.0;
    }
    void chargeWatts() {
        QFETCH(OptD, emaBefore);
        QFETCH(double, publishedBefore);
        QFETCH(double, watts);
        QFETCH(OptD, emaAfter);
        QFETCH(double, publishedAfter);
        // The braces build the earlier state: the average first, then the published figure.
        const policy::ChargeWatts after = policy::smoothChargeWatts({emaBefore, publishedBefore}, watts);
        VERIFY_SAME(after.ema, emaAfter);
        VERIFY_SAME(after.published, publishedAfter);
    }

    // The texts show the published (smoothed) figure; the package cap is what the battery delivers in
    // the same poll, which a smoothed figure lags by minutes when the draw falls.
    void shownWattsAndPackageCap_data() {
        QTest::addColumn<BatSnap>("s");
        QTest::addColumn<double>("published");
        QTest::addColumn<double>("readWatts");
        QTest::addColumn<double>("pollWatts");
        QTest::addColumn<double>("shown");
        QTest::addColumn<OptD>("cap");
        // Three different sources meet in these rows: published is the smoothed figure, readWatts
        // the battery's own reading, pollWatts the figure worked out in this poll.
        QTest::newRow("the published figure, capped by the reading")
            << onBattery() << 15.4 << 9.5 << 9.5 << 15.4 << OptD(9.5);
        QTest::newRow("the reading, not the smoothed current")
            << onBattery() << 16.0 << 9.5 << 15.8 << 16.0 << OptD(9.5);
        // A reading of 0 is no rate, so the cap falls back to this poll's 9 W. The shown figure
        // stays at the published 16 W.
        QTest::newRow("no reading: this poll's watts")
            << onBattery() << 16.0 << 0.0 << 9.0 << 16.0 << OptD(9.0);
        QTest::newRow("nothing published: this poll's watts")
            << onBattery() << 0.0 << 9.0 << 9.0 << 9.0 << OptD(9.0);
        QTest::newRow("published 0.05 W is none") << onBattery() << 0.05 << 0.1 << 0.1 << 0.1 << OptD(0.1);
        // 0.05 W is still shown because there is nothing better, but it is not a rate and so sets
        // no cap.
        QTest::newRow("no rate at all") << onBattery() << 0.0 << 0.0 << 0.05 << 0.05 << noD;
        // An unusable number passes through to the shown figure as it is but must not become a
        // cap. The comparison needs VERIFY_SAME, since NaN fails a plain one.
        QTest::newRow("NaN watts") << onBattery() << 0.0 << kNaN << kNaN << kNaN << noD;
        QTest::newRow("infinite watts") << onBattery() << 0.0 << kInf << kInf << kInf << noD;
        // On AC, or without a battery, the battery's watts say nothing about what the package may
        // draw, so there is no cap in this row and the next two.
        QTest::newRow("charging") << charging() << 16.0 << 16.0 << 16.0 << 16.0 << noD;
        QTest::newRow("on AC, not charging") << onACIdle(80) << 16.0 << 16.0 << 16.0 << 16.0 << noD;
        QTest::newRow("no battery") << snap(false, false, false) << 16.0 << 16.0 << 16.0 << 16.0 << noD;
    }
    void shownWattsAndPackageCap() {
        QFETCH(BatSnap, s);
        QFETCH(double, published);
        QFETCH(double, readWatts);
        QFETCH(double, pollWatts);
        QFETCH(double, shown);
        QFETCH(OptD, cap);
        VERIFY_SAME(policy::shownBatteryWatts(published, pollWatts), shown);
        VERIFY_SAME(policy::packageCap(s.present, s.onAC, s.charging, readWatts, pollWatts), cap);
    }

    // The further a reading lies from the average, the more weight it gets, so jumps are followed
    // quickly and noise is damped. Both limits, 1.5 W and 4 W, still belong to the smaller weight.
    void packageWeight_data() {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("weight");
        QTest::newRow("none") << 0.0 << 0.22;
        QTest::newRow("exactly 1.5 W") << 1.5 << 0.22;
        QTest::newRow("just above 1.5 W") << 1.5000001 << 0.35;
        QTest::newRow("exactly 4 W") << 4.0 << 0.35;
        QTest::newRow("just above 4 W") << 4.0000001 << 0.55;
        QTest::newRow("far off") << 100.0 << 0.55;
    }
    void packageWeight() {
        QFETCH(double, distance);
        QFETCH(double, weight);
        QCOMPARE(policy::packageWeight(distance), weight);
    }

    // In the expected results an absent publish means the published figure stays as it is, and
    // takeSource tells whether the reading's source is adopted with it.
    void packageSmoothing_data() {
        QTest::addColumn<OptD>("ema");
        QTest::addColumn<double>("published");
        QTest::addColumn<bool>("sourceChanged");
        QTest::addColumn<double>("reading");
        QTest::addColumn<OptD>("cap");
        QTest::addColumn<OptD>("emaAfter");
        QTest::addColumn<OptD>("publish");
        QTest::addColumn<bool>("takeSource");
        QTest::newRow("first reading published")
            << noD << 0.0 << false << 8.0 << noD << OptD(8.0) << OptD(8.0) << true;
        // The distance of 0.3 W gives the weight 0.22: 8 + 0.22 × 0.3 = 8.066.
        QTest::newRow("a small step, weight 0.22")
            << OptD(8.0) << 8.0 << false << 8.3 << noD << OptD(8.066) << OptD(8.066) << true;
        // 20 is 11.934 W away, so the weight is 0.55: 8.066 + 0.55 × 11.934 = 14.6297.
        QTest::newRow("a big step, weight 0.55")
            << OptD(8.066) << 8.066 << false << 20.0 << noD << OptD(14.6297) << OptD(14.6297) << true;
        // 8.07348 rounds to 8.1, only 0.034 W from the published 8.066.
        QTest::newRow("rounded value inside the margin")
            << OptD(8.066) << 8.066 << false << 8.1 << noD << OptD(8.07348) << noD << false;
        // 8.04048 rounds to 8.0, 0.066 W from the published 8.066.
        QTest::newRow("rounded value past the margin")
            << OptD(8.066) << 8.066 << false << 7.95 << noD << OptD(8.04048) << OptD(8.04048) << true;
        // The number has not moved, so the publish comes from the source change alone; otherwise
        // the source shown beside it would be out of date.
        QTest::newRow("same value, new source")
            << OptD(8.0) << 8.0 << true << 8.0 << noD << OptD(8.0) << OptD(8.0) << true;
        // An unusable reading must not bring in its source either, even when that source is new.
        QTest::newRow("zero reading changes nothing")
            << OptD(8.0) << 8.0 << true << 0.0 << noD << OptD(8.0) << noD << false;
        QTest::newRow("negative reading")
            << OptD(8.0) << 8.0 << false << -3.0 << noD << OptD(8.0) << noD << false;
        QTest::newRow("NaN reading") << OptD(8.0) << 8.0 << false << kNaN << noD << OptD(8.0) << noD << false;
        // The infinite reading is thrown away and not cut down to the cap: the figure stays at 8
        // and does not jump to 16.
        QTest::newRow("infinite reading")
            << OptD(8.0) << 8.0 << false << kInf << OptD(16.0) << OptD(8.0) << noD << false;
        QTest::newRow("no reading before any smoothing")
            << noD << 0.0 << false << 0.0 << noD << noD << noD << false;
        QTest::newRow("first reading above the cap")
            << noD << 0.0 << false << 30.0 << OptD(16.0) << OptD(16.0) << OptD(16.0) << true;
        QTest::newRow("reading below the cap")
            << noD << 0.0 << false << 12.0 << OptD(16.0) << OptD(12.0) << OptD(12.0) << true;
        // 0.55 × 15 + 0.45 × 30 = 21.75, above what the battery delivers.
        QTest::newRow("smoothing from above the cap")
            << OptD(30.0) << 30.0 << false << 15.0 << OptD(16.0) << OptD(16.0) << OptD(16.0) << true;
        // The cap works without a reading too, so the old figure falls to 16 W. The source is not
        // taken, because no usable reading came from it.
        QTest::newRow("no reading, figure above the cap comes down")
            << OptD(30.0) << 30.0 << false << 0.0 << OptD(16.0) << OptD(16.0) << OptD(16.0) << false;
        // The figure must lie above the cap to be changed, so at exactly 16 W nothing is published
        // again.
        QTest::newRow("no reading, figure at the cap stays")
            << OptD(16.0) << 16.0 << false << 0.0 << OptD(16.0) << OptD(16.0) << noD << false;
    }
    void packageSmoothing() {
        QFETCH(OptD, ema);
        QFETCH(double, published);
        QFETCH(bool, sourceChanged);
        QFETCH(double, reading);
        QFETCH(OptD, cap);
        QFETCH(OptD, emaAfter);
        QFETCH(OptD, publish);
        QFETCH(bool, takeSource);
        const policy::PackageStep step = policy::smoothPackage(ema, published, sourceChanged, reading, cap);
        // The expected figures are given to four or five decimals.
        QVERIFY2(step.ema.has_value() == emaAfter.has_value() &&
                     (!emaAfter || std::abs(*step.ema - *emaAfter) < 1e-6),
                 qPrintable(show(step.ema)));
        // The published value is the unrounded average, for example 8.04048; rounding to a tenth
        // serves just to decide whether to publish.
        QVERIFY2(step.watts.has_value() == publish.has_value() &&
                     (!publish || std::abs(*step.watts - *publish) < 1e-6),
                 qPrintable(show(step.watts)));
        QCOMPARE(step.takeSource, takeSource);
    }

    // A share has to move by more than 0.02 to count. The row on the limit compares with 0 to keep
    // the difference exact, and NaN must not count as a move.
    void coreShares_data() {
        QTest::addColumn<double>("reading");
        QTest::addColumn<double>("published");
        QTest::addColumn<bool>("moved");
        QTest::newRow("0.01 off") << 0.25 << 0.26 << false;
        QTest::newRow("exactly 0.02 off") << 0.02 << 0.0 << false;
        QTest::newRow("0.03 off") << 0.0 << 0.03 << true;
        QTest::newRow("NaN reading") << kNaN << 0.5 << false;
    }
    void coreShares() {
        QFETCH(double, reading);
        QFETCH(double, published);
        QFETCH(bool, moved);
        QCOMPARE(policy::shareMoved(reading, published), moved);
    }

    // With a history of 0, 1, 2, … each point of the sparkline is the index it was taken from.
    void sparkline_data() {
        // Up to 60 samples are kept as they are. Beyond that, point k of 60 is expected at the
        // index nearest to k × (n - 1) / 59, so the first and the newest sample are both kept.
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("points");
        QTest::addColumn<QList<int>>("indices");
        QTest::newRow("empty") << 0 << 0 << QList<int>{} << QList<int>{};
        QTest::newRow("5 samples: all of them") << 5 << 5 << QList<int>{0, 4} << QList<int>{0, 4};
        QTest::newRow("60 samples: all of them")
            << 60 << 60 << QList<int>{0, 30, 59} << QList<int>{0, 30, 59};
        // Point 29 lies at 29.49 and takes index 29, point 30 lies at 30.51 and takes 31, so index
        // 30 is the one left out.
        QTest::newRow("61 samples: one is left out")
            << 61 << 60 << QList<int>{0, 1, 29, 30, 59} << QList<int>{0, 1, 29, 31, 60};
        // Point 1 lies at 699 / 59 = 11.85 and takes 12, point 4 at 47.39 takes 47. Cutting off
        // the fraction would give 11 for the first, and rounding up 48 for the second.
        QTest::newRow("700 samples") << 700 << 60 << QList<int>{0, 1, 2, 3, 4, 5, 59}
                                     << QList<int>{0, 12, 24, 36, 47, 59, 699};
    }
    void sparkline() {
        QFETCH(int, samples);
        QFETCH(int, size);
        QFETCH(QList<int>, points);
        QFETCH(QList<int>, indices);
        QList<double> history;
        for (int i = 0; i < samples; ++i)
            history.append(i);
        const QList<double> spark = policy::sparkline(history);
        // Has to come before the loop: a wrong size ends the test here, and the points below are
        // not looked up past the end of the list.
        QCOMPARE(spark.size(), size);
        for (qsizetype k = 0; k < points.size(); ++k)
            QCOMPARE(spark[points[k]], double(indices[k]));
    }

    void timeEstimate_data() {
        QTest::addColumn<BatSnap>("s");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<OptD>("current");
        QTest::addColumn<double>("shownW");
        QTest::addColumn<bool>("haveMinutes");
        QTest::addColumn<OptI>("minutes");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("source");
        // The source names where the minutes come from: the gauge, a calculation from the draw, or
        // a dash for none.
        const QString gauge = QStringLiteral("Battery gauge");
        const QString pack = QStringLiteral("Pack draw");
        const QString dash = QStringLiteral("—");
        // The minutes are there already but are flagged as calculated, so the result must be
        // marked live and name the draw as its source.
        BatSnap mergeEstimate = onBattery(180);
        mergeEstimate.minutesIsLiveEstimate = true;
        // Three ways into the live calculation: watts without a current, a current without watts,
        // and a current too small to use beside usable watts. Each leaves one path open, so the
        // expected minutes tell which was taken.
        BatSnap rawWatts = halfFull(noI, 8.0);
        BatSnap rawCurrent = halfFull(-3000, 0);
        BatSnap rawSmallCurrent = halfFull(-100, 20.0);

        QTest::newRow("gauge minutes")
            << onBattery(259) << false << noD << 0.0 << false << OptI(259) << false << gauge;
        QTest::newRow("the merge's own estimate")
            << mergeEstimate << false << noD << 0.0 << false << OptI(180) << true << pack;
        // The hold outweighs both the 90 min of the gauge and the minutes kept from before.
        QTest::newRow("held") << onBattery(90) << true << noD << 0.0 << true << noI << false << dash;
        // The kept minutes are not returned; haveMinutes affects the source text alone, which
        // stays at the gauge and does not turn into a dash.
        QTest::newRow("on AC, not charging, minutes kept")
            << onACIdle(80) << false << noD << 0.0 << true << noI << false << gauge;
        QTest::newRow("on AC, not charging, none kept")
            << onACIdle(80) << false << noD << 0.0 << false << noI << false << dash;
        // Gauge minutes are believed up to 480 while charging and up to 1200 on battery, limits
        // included. One minute more is treated as no answer.
        QTest::newRow("charging 480 min")
            << charging(480) << false << noD << 0.0 << false << OptI(480) << false << gauge;
        QTest::newRow("charging 481 min, none kept")
            << charging(481) << false << noD << 0.0 << false << noI << false << dash;
        QTest::newRow("on battery 1200 min")
            << onBattery(1200) << false << noD << 0.0 << false << OptI(1200) << false << gauge;
        QTest::newRow("on battery 1201 min, minutes kept")
            << onBattery(1201) << false << noD << 0.0 << true << noI << false << gauge;
        QTest::newRow("zero minutes") << onBattery(0) << false << noD << 0.0 << false << noI << false << dash;
        QTest::newRow("negative minutes")
            << onBattery(-5) << false << noD << 0.0 << true << noI << false << gauge;
        // 2.5 Ah × 11.5 V ÷ 8 W.
        QTest::newRow("live estimate from the snapshot")
            << rawWatts << false << noD << 0.0 << false << OptI(216) << true << pack;
        // 2500 mAh ÷ 1536 mA, where the raw 3000 mA would give 50 min.
        QTest::newRow("live estimate on the smoothed current")
            << rawCurrent << false << OptD(-1536) << 0.0 << false << OptI(98) << true << pack;
        // −149.5 mA rounds away from zero to the 150 mA the estimate needs: 2500 mAh ÷ 150 mA.
        QTest::newRow("smoothed current rounds half away from zero")
            << rawCurrent << false << OptD(-149.5) << 0.0 << false << OptI(1000) << true << pack;
        // -149.4 rounds to 149 mA, under the 150 mA needed, and this snapshot has no watts to fall
        // back on.
        QTest::newRow("smoothed current below 150 mA gives none")
            << rawCurrent << false << OptD(-149.4) << 0.0 << false << noI << false << dash;
        // 2.5 Ah × 11.5 V ÷ 11.5 W, where the raw 20 W would give 86 min.
        QTest::newRow("live estimate on the shown watts")
            << rawSmallCurrent << false << OptD(-100) << 11.5 << false << OptI(150) << true << pack;
    }
    void timeEstimate() {
        QFETCH(BatSnap, s);
        QFETCH(bool, hold);
        QFETCH(OptD, current);
        QFETCH(double, shownW);
        QFETCH(bool, haveMinutes);
        QFETCH(OptI, minutes);
        QFETCH(bool, live);
        QFETCH(QString, source);
        const policy::TimeEstimate e = policy::estimateTime(s, hold, current, shownW, haveMinutes);
        QCOMPARE(e.minutes, minutes);
        QCOMPARE(e.live, live);
        QCOMPARE(e.source, source);
    }

    void statusLine_data() {
        QTest::addColumn<BatSnap>("s");
        QTest::addColumn<double>("shownW");
        QTest::addColumn<QString>("line");
        // Watts as printf's "%.1f" prints them: an exact tie goes to the even digit.
        QTest::newRow("on battery 7.25 W") << onBattery() << 7.25 << QStringLiteral("On battery · 7.2 W");
        QTest::newRow("on battery 0.1 W") << onBattery() << 0.1 << QStringLiteral("On battery · 0.1 W");
        QTest::newRow("on battery 1234.56 W")
            << onBattery() << 1234.56 << QStringLiteral("On battery · 1234.6 W");
        // The text leaves the watts out when they are no rate, by the same limit as isRate(): 0.05
        // itself, negative numbers, NaN and infinity all give the bare state.
        QTest::newRow("on battery exactly 0.05 W") << onBattery() << 0.05 << QStringLiteral("On battery");
        QTest::newRow("on battery, negative watts") << onBattery() << -3.0 << QStringLiteral("On battery");
        QTest::newRow("on battery, NaN watts") << onBattery() << kNaN << QStringLiteral("On battery");
        QTest::newRow("on battery, infinite watts") << onBattery() << kInf << QStringLiteral("On battery");
        // 12.75 is exact in binary, as 7.25 is, but here the even digit lies above, so this tie
        // goes up.
        QTest::newRow("charging 12.75 W") << charging() << 12.75 << QStringLiteral("Charging · 12.8 W");
        QTest::newRow("charging, no rate") << charging() << 0.0 << QStringLiteral("Charging");
        // On AC without charging the 5 W are left out of the line, at 99 % as well as at 100 %.
        QTest::newRow("plugged in at 99 %") << onACIdle(99) << 5.0 << QStringLiteral("Plugged in");
        QTest::newRow("full on AC") << onACIdle(100) << 5.0 << QStringLiteral("Full · on AC");
        // The snapshot is on AC too, so this row shows that a missing battery is asked about
        // before the AC states.
        QTest::newRow("no battery") << noBattery() << 5.0 << QStringLiteral("No battery");
    }
    void statusLine() {
        QFETCH(BatSnap, s);
        QFETCH(double, shownW);
        QFETCH(QString, line);
        QCOMPARE(policy::statusLine(s, shownW), line);
    }

    void timeLine_data() {
        QTest::addColumn<BatSnap>("s");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<OptI>("minutes");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("line");
        const QString none;
        const QString calculating = QStringLiteral("Calculating…");
        // Plays the line published before. It is also what 123 minutes must give, as 123 = 2 × 60
        // + 3.
        const QString earlier = QStringLiteral("2h 3m left");
        QTest::newRow("1 min left") << onBattery() << false << OptI(1) << none
                                    << QStringLiteral("1 min left");
        QTest::newRow("45 min left") << onBattery() << false << OptI(45) << earlier
                                     << QStringLiteral("45 min left");
        QTest::newRow("45 min to full")
            << charging() << false << OptI(45) << none << QStringLiteral("45 min to full");
        // The last value without hours; 60 in the next row switches to the form with hours and
        // keeps the "0m".
        QTest::newRow("59 min left") << onBattery() << false << OptI(59) << none
                                     << QStringLiteral("59 min left");
        QTest::newRow("60 min to full")
            << charging() << false << OptI(60) << none << QStringLiteral("1h 0m to full");
        QTest::newRow("123 min left") << onBattery() << false << OptI(123) << none << earlier;
        QTest::newRow("135 min left")
            << onBattery() << false << OptI(135) << none << QStringLiteral("2h 15m left");
        QTest::newRow("1200 min left")
            << onBattery() << false << OptI(1200) << none << QStringLiteral("20h 0m left");
        QTest::newRow("no minutes, nothing published") << onBattery() << false << noI << none << calculating;
        // Without usable minutes the earlier line stays up, so a short gap in the readings does
        // not make the text flicker to "Calculating…".
        QTest::newRow("no minutes keep the last line") << onBattery() << false << noI << earlier << earlier;
        QTest::newRow("zero minutes") << onBattery() << false << OptI(0) << none << calculating;
        QTest::newRow("zero minutes keep the last line")
            << charging() << false << OptI(0) << earlier << earlier;
        QTest::newRow("negative minutes") << onBattery() << false << OptI(-5) << none << calculating;
        // The 90 minutes are ignored during a hold, and the earlier line stays.
        QTest::newRow("held keeps the last line") << onBattery() << true << OptI(90) << earlier << earlier;
        QTest::newRow("held with nothing published")
            << onBattery() << true << OptI(90) << none << calculating;
        // Here a hold, minutes and an earlier line are all given, and the AC state still wins. The
        // row for no battery follows the same idea.
        QTest::newRow("on AC, not charging")
            << onACIdle(80) << true << OptI(90) << earlier << QStringLiteral("On AC power");
        QTest::newRow("no battery") << noBattery() << false << OptI(90) << earlier
                                    << QStringLiteral("Desktop / AC");
    }
    void timeLine() {
        QFETCH(BatSnap, s);
        QFETCH(bool, hold);
        QFETCH(OptI, minutes);
        QFETCH(QString, last);
        QFETCH(QString, line);
        QCOMPARE(policy::timeLine(s, hold, minutes, last), line);
    }

    // A new line goes out at once when its minutes have moved, and otherwise after 8 s, which
    // keeps the text from changing back and forth. Lines and minutes are separate columns, so a
    // row can change one without the other.
    void timeLinePublishing_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<OptD>("publishedAt");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("lastMinutes");
        QTest::addColumn<OptI>("minutes");
        QTest::addColumn<double>("now");
        QTest::addColumn<bool>("publish");
        const QString a = QStringLiteral("1h 40m left");
        const QString b = QStringLiteral("1h 39m left");
        const QString ac = QStringLiteral("On AC power");
        // The line equals the last one and no time has passed, which would hold back any other
        // text in this table.
        QTest::newRow("On AC power, always") << ac << OptD(100) << ac << -1 << noI << 100.0 << true;
        QTest::newRow("nothing published since the reset")
            << a << noD << QString() << -1 << OptI(100) << 0.0 << true;
        // 100 s have passed and the minutes differ, but publishing an identical line would change
        // nothing.
        QTest::newRow("the same line") << a << OptD(100) << a << 100 << OptI(99) << 200.0 << false;
        QTest::newRow("new line, same minutes, 3 s")
            << b << OptD(100) << a << 100 << OptI(100) << 103.0 << false;
        QTest::newRow("new line, same minutes, 7.9 s")
            << b << OptD(100) << a << 100 << OptI(100) << 107.9 << false;
        QTest::newRow("new line, same minutes, 8 s")
            << b << OptD(100) << a << 100 << OptI(100) << 108.0 << true;
        QTest::newRow("new line, minutes moved") << b << OptD(100) << a << 100 << OptI(99) << 101.0 << true;
        QTest::newRow("new line, minutes now absent") << b << OptD(100) << a << 100 << noI << 101.0 << true;
        // -1 stands for no minutes behind the last line. Absent minutes now do not count as the
        // same minutes, so the 8 s do not apply.
        QTest::newRow("new line, no minutes behind the last")
            << b << OptD(100) << a << -1 << noI << 101.0 << true;
    }
    void timeLinePublishing() {
        QFETCH(QString, candidate);
        QFETCH(OptD, publishedAt);
        QFETCH(QString, last);
        QFETCH(int, lastMinutes);
        QFETCH(OptI, minutes);
        QFETCH(double, now);
        QFETCH(bool, publish);
        // The state in order: when the last line was published, its text, and its minutes.
        const policy::TimeTextState state{publishedAt, last, lastMinutes};
        QCOMPARE(policy::publishesTimeLine(candidate, state, minutes, now), publish);
    }
};

// The guiless form sets up a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPowerPolicy)
#include "tst_powerpolicy.moc"
