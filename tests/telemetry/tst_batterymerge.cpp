/*
 * Lists of hand-made readings go through mergeBatteryReadings here, and the resulting BatSnap is
 * checked for which source won each field, what was rejected and what was computed. Most tests
 * come in pairs: a function ending in _data fills a table, and Qt Test runs its partner once per
 * row, where QFETCH picks the columns by name and type. The source name in a reading is what gives
 * it its rank, so the helpers take that name first. Further tests call
 * computeLiveRemainingMinutes, minutesAcceptable and the num helpers directly, at the edges of
 * their ranges.
 */
#include "telemetry/BatteryMerge.h"
#include "telemetry/BatteryReaders.h"
#include "telemetry/NumberUtil.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tessal;

// Table cells are stored through Qt's meta type system, so addColumn and QFETCH need both types
// declared before the tests use them.
Q_DECLARE_METATYPE(tessal::BatSourceReading)
Q_DECLARE_METATYPE(QList<tessal::BatSourceReading>)

namespace {

// Nothing but the name is filled in, and the merge does not count such a reading as usable. Tests
// add single fields to it to find out which of them change that.
BatSourceReading reading(const char* name) {
    BatSourceReading r;
    r.name = QLatin1String(name);
    return r;
}

// A usable reading of the given source that says only that a battery is there.
BatSourceReading there(const char* name) {
    BatSourceReading r = reading(name);
    r.present = true;
    return r;
}

// Presence is set along with the level, so rows built with this differ only in source and number.
BatSourceReading withLevel(const char* name, int level) {
    BatSourceReading r = there(name);
    r.level = level;
    return r;
}

// An invalid QVariant stands for "no value". QVariant(0) is valid and becomes a real 0, which
// keeps the rows for zero and for a missing value apart.
std::optional<int> optInt(const QVariant& v) {
    if (!v.isValid()) return std::nullopt;
    return v.toInt();
}

// Default-constructed and therefore invalid, which optInt turns into nullopt.
const QVariant kAbsent;

} // namespace

// Qt Test runs the private slots in the order of declaration and uses those ending in _data only
// as tables. The tests share no members, so each can be run alone.
class TestBatteryMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The second row holds 2500 of 5000, enough to work out 50 %, and still has to give a blank
    // snapshot: capacities, watts and currents do not make a reading usable. In
    // presentAlsoFollowsLevelAndCapacity a known charging state does.
    void nothingUsableGivesTheFreshSnapshot_data() {
        QTest::addColumn<QList<BatSourceReading>>("readings");
        BatSourceReading capacitiesOnly = reading("SmartBattery");
        capacitiesOnly.rawMax = 5000;
        capacitiesOnly.rawCurrent = 2500;
        capacitiesOnly.amperageMA = -1500;
        BatSourceReading wattsOnly = reading("Telemetry");
        wattsOnly.chargeW = 12;
        wattsOnly.onAC = true; // the Telemetry reading never decides on AC
        QTest::newRow("empty list") << QList<BatSourceReading>{};
        QTest::newRow("capacities, watts and currents only")
            << QList<BatSourceReading>{reading("IOPS"), capacitiesOnly, wattsOnly};
    }
    // A machine without a battery on its adapter: the reading that says only "on AC" is not
    // usable, yet it is what decides external power.
    void acWithoutBattery_data() {
        QTest::addColumn<QList<BatSourceReading>>("readings");
        QTest::addColumn<bool>("onAC");
        BatSourceReading iopsAC = reading("IOPS");
        iopsAC.present = false;
        iopsAC.onAC = true;
        BatSourceReading pmsetAC = reading("pmset");
        pmsetAC.onAC = true;
        BatSourceReading pmsetBattery = reading("pmset");
        pmsetBattery.onAC = false;
        QTest::newRow("power sources say AC")
            << QList<BatSourceReading>{iopsAC, reading("SmartBattery"), reading("Gauge"),
                                       reading("Telemetry")}
            << true;
        QTest::newRow("pmset knows only AC") << QList<BatSourceReading>{pmsetAC} << true;
        // Neither reading is usable and they disagree. IOPS decides although pmset stands first in
        // the list.
        QTest::newRow("power sources before pmset") << QList<BatSourceReading>{pmsetBattery, iopsAC} << true;
        // SmartBattery reports a battery and no adapter, which outranks the "on AC" of the IOPS
        // reading that has no battery.
        BatSourceReading usableOnBattery = there("SmartBattery");
        usableOnBattery.onAC = false;
        QTest::newRow("a usable reading decides first")
            << QList<BatSourceReading>{iopsAC, usableOnBattery} << false;
    }
    void acWithoutBattery() {
        QFETCH(QList<BatSourceReading>, readings);
        QFETCH(bool, onAC);
        const BatSnap s = mergeBatteryReadings(readings);
        QCOMPARE(s.onAC, onAC);
        // Only the rows on AC lack a battery, so only there must the rest stay blank: external
        // power is reported, but no level and no credited source. The row with false has a usable
        // SmartBattery reading.
        if (onAC) {
            QVERIFY(!s.present);
            QCOMPARE(s.level, 0);
            QCOMPARE(s.sourcesLabel, QString());
            QVERIFY(s.sourceNames.isEmpty());
        }
    }

    // Label and names are also checked against literal empties, so the test does not depend only
    // on what a default BatSnap holds or compares.
    void nothingUsableGivesTheFreshSnapshot() {
        QFETCH(QList<BatSourceReading>, readings);
        const BatSnap s = mergeBatteryReadings(readings);
        QCOMPARE(s, BatSnap{});
        QCOMPARE(s.sourcesLabel, QString());
        QVERIFY(s.sourceNames.isEmpty());
    }

    // SmartBattery goes before Gauge and IOPS before pmset, whatever their place in the list. Raw
    // capacities supply the level in rows where no reading has one, and the result stays within 0
    // to 100.
    void level_data() {
        QTest::addColumn<QList<BatSourceReading>>("readings");
        QTest::addColumn<int>("level");
        // No level is set, so the merge has to work it out: 2500 / 5000 gives 50.
        BatSourceReading raw = there("SmartBattery");
        raw.rawCurrent = 2500;
        raw.rawMax = 5000;
        // 25 of 50 would look like a sound 50 %, but with 2500 against a maximum of 50 the row
        // expects 0, not a clamped 100: so small a maximum is not taken as a capacity.
        BatSourceReading rawMax50 = raw;
        rawMax50.rawMax = 50;
        BatSourceReading rawHalf = raw; // 625 / 5000 = 12.5 %
        rawHalf.rawCurrent = 625;
        // 6000 of 5000 would be 120 % and has to come out as 100; the -40 below it has to come out
        // as 0.
        BatSourceReading rawOver = raw;
        rawOver.rawCurrent = 6000;
        BatSourceReading rawNegative = raw;
        rawNegative.rawCurrent = -40;

        // A SmartBattery level above 100 is rejected, not clamped, so the next source gets its
        // turn.
        QTest::newRow("SmartBattery 150 is passed over for Gauge 80")
            << QList<BatSourceReading>{withLevel("SmartBattery", 150), withLevel("Gauge", 80)} << 80;
        QTest::newRow("SmartBattery before Gauge")
            << QList<BatSourceReading>{withLevel("Gauge", 60), withLevel("SmartBattery", 77)} << 77;
        // A 0 from SmartBattery is a real answer and ends the search. The same 0 from IOPS,
        // further down, counts as no answer and lets pmset's 40 through.
        QTest::newRow("SmartBattery 0 is a level")
            << QList<BatSourceReading>{withLevel("SmartBattery", 0), withLevel("Gauge", 80)} << 0;
        // Unlike SmartBattery's 150, this value is accepted and only cut to 100 at the end.
        QTest::newRow("IOPS 120 alone is clamped at the end")
            << QList<BatSourceReading>{withLevel("IOPS", 120)} << 100;
        QTest::newRow("IOPS 0 falls through to pmset")
            << QList<BatSourceReading>{withLevel("IOPS", 0), withLevel("pmset", 40)} << 40;
        // Both levels are plausible, so the expected 0 shows that neither source was consulted.
        QTest::newRow("Telemetry and ioreg levels are not asked")
            << QList<BatSourceReading>{withLevel("Telemetry", 50), withLevel("ioreg", 60)} << 0;
        QTest::newRow("raw 2500 of 5000") << QList<BatSourceReading>{raw} << 50;
        QTest::newRow("raw half rounds away from zero") << QList<BatSourceReading>{rawHalf} << 13;
        QTest::newRow("raw maximum 50 is no capacity") << QList<BatSourceReading>{rawMax50} << 0;
        QTest::newRow("raw current above maximum") << QList<BatSourceReading>{rawOver} << 100;
        QTest::newRow("raw current negative") << QList<BatSourceReading>{rawNegative} << 0;
        QTest::newRow("pmset level after the IOPS one")
            << QList<BatSourceReading>{withLevel("pmset", 40), withLevel("IOPS", 41)} << 41;
    }
    void level() {
        QFETCH(QList<BatSourceReading>, readings);
        QFETCH(int, level);
        QCOMPARE(mergeBatteryReadings(readings).level, level);
    }

    void chargingAndAC_data() {
        QTest::addColumn<QList<BatSourceReading>>("readings");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        // Passing {} leaves a field unknown, which differs from false: an unknown lets the next
        // source answer, a false settles the matter.
        auto state = [](const char* name, std::optional<bool> charging, std::optional<bool> onAC) {
            BatSourceReading r = there(name);
            r.charging = charging;
            r.onAC = onAC;
            return r;
        };
        // SmartBattery is silent, so IOPS is asked next. Its false is an answer, and pmset's true
        // is not reached.
        QTest::newRow("IOPS false wins over pmset true")
            << QList<BatSourceReading>{state("SmartBattery", {}, {}), state("IOPS", false, {}),
                                       state("pmset", true, {})}
            << false << false;
        // The reading contradicts itself, charging but off the adapter. Charging wins, since a
        // pack cannot be charged without external power.
        QTest::newRow("charging forces AC")
            << QList<BatSourceReading>{state("SmartBattery", true, false)} << true << true;
        QTest::newRow("SmartBattery first for AC")
            << QList<BatSourceReading>{state("IOPS", false, true), state("SmartBattery", {}, false)} << false
            << false;
        QTest::newRow("nobody knows") << QList<BatSourceReading>{there("Gauge")} << false << false;
        // Telemetry claims both states and IOPS knows neither, so both results stay false.
        QTest::newRow("Telemetry is not asked")
            << QList<BatSourceReading>{state("Telemetry", true, true), state("IOPS", {}, {})} << false
            << false;
    }
    void chargingAndAC() {
        QFETCH(QList<BatSourceReading>, readings);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        const BatSnap s = mergeBatteryReadings(readings);
        QCOMPARE(s.charging, charging);
        QCOMPARE(s.onAC, onAC);
    }

    // All six readings carry every field checked below, with the index of the source added to it,
    // so a result tells which source it came from.
    void measuredFieldsFollowThePriorityOrder() {
        // Each source says something different; dropping the best one at a time shows the order.
        const QStringList order = {QStringLiteral("SmartBattery"), QStringLiteral("Gauge"),
                                   QStringLiteral("Telemetry"),    QStringLiteral("ioreg"),
                                   QStringLiteral("IOPS"),         QStringLiteral("pmset")};
        // With drop at 2, SmartBattery and Gauge are missing and Telemetry, index 2, is the best
        // left: cycles must be 102, voltage 12002 and adapter watts 62.
        for (int drop = 0; drop < order.size(); ++drop) {
            QList<BatSourceReading> readings;
            for (int i = int(order.size()) - 1; i >= drop; --i) { // list order must not matter
                BatSourceReading r = there(order.at(i).toLatin1().constData());
                r.cycles = 100 + i;
                r.health = 80 + i;
                r.rawMax = 5000 + i;
                r.design = 6000 + i;
                r.rawCurrent = 2000 + i;
                r.voltageMV = 12000 + i;
                r.adapterW = 60.0 + i;
                readings << r;
            }
            const BatSnap s = mergeBatteryReadings(readings);
            QCOMPARE(s.cycles, 100 + drop);
            QCOMPARE(s.health, 80 + drop);
            QCOMPARE(s.rawMax, 5000 + drop);
            QCOMPARE(s.design, 6000 + drop);
            QCOMPARE(s.rawCurrent, 2000 + drop);
            QCOMPARE(s.voltageMV, 12000 + drop);
            QCOMPARE(s.adapterW, 60.0 + drop);
        }
    }

    // Unlike the integer fields above, watts are not taken from the first source that has them: 0,
    // -5 and NaN are passed over until ioreg offers 7.5 and 96. No reading has a current, so no
    // computed power replaces the 7.5.
    void wattsTakeTheFirstValueAboveZero() {
        BatSourceReading smart = there("SmartBattery");
        smart.chargeW = 0;
        smart.adapterW = -5;
        BatSourceReading gauge = there("Gauge");
        gauge.chargeW = std::numeric_limits<double>::quiet_NaN();
        BatSourceReading io = there("ioreg");
        io.chargeW = 7.5;
        io.adapterW = 96;
        const BatSnap s = mergeBatteryReadings({smart, gauge, io});
        QCOMPARE(s.chargeW, 7.5);
        QCOMPARE(s.adapterW, 96.0);
    }

    // Current times voltage is the base: 1500 mA at 12000 mV is 18 W. With r as telemetry watts
    // over that figure, the two are blended only while r lies between 0.55 and 1.8, both ends
    // excluded.
    void batteryPowerRefinement_data() {
        QTest::addColumn<int>("amperage");
        QTest::addColumn<int>("voltage");
        QTest::addColumn<double>("telemetryW"); // 0: no telemetry reading
        QTest::addColumn<double>("sourceW");    // the SmartBattery chargeW before the refinement
        QTest::addColumn<double>("chargeW");
        // 17 / 18 is about 0.94, so the blend applies: 0.7 * 18 + 0.3 * 17 = 17.7.
        QTest::newRow("blend at r 0.94") << -1500 << 12000 << 17.0 << 0.0 << 17.7;
        // 40 / 18 is about 2.2, too far off to trust, so the 18 W from current and voltage stand
        // alone.
        QTest::newRow("telemetry far above") << -1500 << 12000 << 40.0 << 0.0 << 18.0;
        QTest::newRow("r 0.5 is out") << -1500 << 12000 << 9.0 << 0.0 << 18.0;
        // 10 / 18 is just inside the lower end: 0.7 * 18 + 0.3 * 10 = 15.6.
        QTest::newRow("r 0.556 is in") << -1500 << 12000 << 10.0 << 0.0 << 15.6;
        // 1000 mA at 16000 mV is 16 W, which makes 8.8 and 28.8 land on the two ends. Both rows
        // expect plain 16.
        QTest::newRow("r exactly 0.55 is out") << -1000 << 16000 << 8.8 << 0.0 << 16.0;
        QTest::newRow("r exactly 1.8 is out") << -1000 << 16000 << 28.8 << 0.0 << 16.0;
        QTest::newRow("telemetry 0.15 is not known") << -1500 << 12000 << 0.15 << 0.0 << 18.0;
        // 2 A at 12.5 V gives 25 W, which replaces the 3 W the source itself reported.
        QTest::newRow("charging current, no telemetry") << 2000 << 12500 << 0.0 << 3.0 << 25.0;
        // 15 mA is too small a current to compute from, so telemetry is used, and without
        // telemetry the source's own watts.
        QTest::newRow("15 mA: telemetry watts") << 15 << 12000 << 5.0 << 0.0 << 5.0;
        QTest::newRow("15 mA, no telemetry: source watts") << 15 << 12000 << 0.0 << 3.0 << 3.0;
        // 60 mA at 1 V passes the current check but gives only 0.06 W. The source's 2 W are then
        // kept, and the 5 W of telemetry are not used.
        QTest::newRow("current watts 0.06 keep the source watts") << -60 << 1000 << 5.0 << 2.0 << 2.0;
        // Without a voltage nothing can be multiplied; telemetry then goes before the source's own
        // 2 W.
        QTest::newRow("no voltage: telemetry watts") << -1500 << 0 << 6.0 << 2.0 << 6.0;
    }
    void batteryPowerRefinement() {
        QFETCH(int, amperage);
        QFETCH(int, voltage);
        QFETCH(double, telemetryW);
        QFETCH(double, sourceW);
        QFETCH(double, chargeW);
        BatSourceReading smart = there("SmartBattery");
        smart.amperageMA = amperage;
        // A 0 in the table means the field is left unset, so the row tests a missing voltage and
        // not a reported 0 V. The same goes for sourceW and telemetryW below.
        if (voltage) smart.voltageMV = voltage;
        if (sourceW > 0) smart.chargeW = sourceW;
        QList<BatSourceReading> readings{smart};
        if (telemetryW > 0) {
            BatSourceReading t = there("Telemetry");
            t.chargeW = telemetryW;
            readings << t;
        }
        QCOMPARE(mergeBatteryReadings(readings).chargeW, chargeW);
    }

    // No figure, however garbled, turns into battery watts beyond what any pack delivers.
    void absurdWattsAreDropped_data() {
        QTest::addColumn<QList<BatSourceReading>>("readings");
        QTest::addColumn<double>("chargeW");
        BatSourceReading hugeVoltage = there("SmartBattery");
        hugeVoltage.amperageMA = -1500;
        // 1.5 A at 4000 V would be 6000 W. Alone it has to give 0; with a Telemetry reading beside
        // it, that reading's 9 W are used.
        hugeVoltage.voltageMV = 4000000;
        QTest::newRow("garbled voltage") << QList<BatSourceReading>{hugeVoltage} << 0.0;
        BatSourceReading telemetry = there("Telemetry");
        telemetry.chargeW = 9.0;
        QTest::newRow("garbled voltage, telemetry watts")
            << QList<BatSourceReading>{hugeVoltage, telemetry} << 9.0;
        BatSourceReading hugeWatts = there("SmartBattery");
        // A source's own watts are held to the limit as well: 900 is skipped and the search goes
        // on to the 12 W from IOPS.
        hugeWatts.chargeW = 900.0;
        BatSourceReading iopsWatts = there("IOPS");
        iopsWatts.chargeW = 12.0;
        QTest::newRow("absurd reader watts skipped") << QList<BatSourceReading>{hugeWatts, iopsWatts} << 12.0;
    }
    void absurdWattsAreDropped() {
        QFETCH(QList<BatSourceReading>, readings);
        QFETCH(double, chargeW);
        QCOMPARE(mergeBatteryReadings(readings).chargeW, chargeW);
    }

    // The absolute value of the smallest int does not fit an int, so a plain negation would
    // overflow. Taken at face value the current would mean some 25.8 million watts. The test fixes
    // only the bounds the results must keep, not their exact values.
    void mostNegativeCurrentIsSafe() {
        BatSourceReading smart = there("SmartBattery");
        smart.amperageMA = std::numeric_limits<int>::min();
        smart.voltageMV = 12000;
        smart.rawCurrent = 2500;
        smart.rawMax = 5000;
        const BatSnap s = mergeBatteryReadings({smart});
        QVERIFY(std::isfinite(s.chargeW));
        QVERIFY(s.chargeW >= 0 && s.chargeW <= kMaxBatteryWatts);
        QVERIFY(!s.minutes || (*s.minutes >= 1 && *s.minutes <= 1200));
    }

    // The order is SmartBattery, ioreg, IOPS, pmset. A time has to be from 1 to 480 while charging
    // and from 1 to 1200 on battery; one outside that range is skipped and the next source is
    // tried.
    void sourceMinutes_data() {
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<QVariant>("smart");
        QTest::addColumn<QVariant>("ioreg");
        QTest::addColumn<QVariant>("iops");
        QTest::addColumn<QVariant>("pmset");
        QTest::addColumn<QVariant>("minutes");
        QTest::newRow("charging: 600 is too long, IOPS 95")
            << true << true << QVariant(600) << kAbsent << QVariant(95) << kAbsent << QVariant(95);
        QTest::newRow("charging: 480 is the limit")
            << true << true << QVariant(480) << kAbsent << QVariant(95) << kAbsent << QVariant(480);
        // All four sources offer 300, and none is taken: a pack that is neither filling nor
        // draining has no time left to report.
        QTest::newRow("on AC, not charging: never")
            << false << true << QVariant(300) << QVariant(300) << QVariant(300) << QVariant(300) << kAbsent;
        QTest::newRow("on battery: 1200 is the limit")
            << false << false << QVariant(1201) << QVariant(1200) << kAbsent << kAbsent << QVariant(1200);
        // The 0 from SmartBattery is out of range, and the three different values after it show
        // which source comes next.
        QTest::newRow("ioreg before IOPS") << false << false << QVariant(0) << QVariant(250) << QVariant(260)
                                           << QVariant(270) << QVariant(250);
        QTest::newRow("pmset last") << false << false << kAbsent << kAbsent << QVariant(-1) << QVariant(270)
                                    << QVariant(270);
        // The readings hold no capacity, current or watts, so no live estimate can step in for the
        // rejected 70000.
        QTest::newRow("nothing acceptable, nothing to estimate from")
            << false << false << QVariant(70000) << kAbsent << kAbsent << kAbsent << kAbsent;
    }
    void sourceMinutes() {
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(QVariant, smart);
        QFETCH(QVariant, ioreg);
        QFETCH(QVariant, iops);
        QFETCH(QVariant, pmset);
        QFETCH(QVariant, minutes);
        QList<BatSourceReading> readings;
        BatSourceReading s = there("SmartBattery");
        // Only this reading states charging and AC, so it alone fixes which limit the times of all
        // the sources are held to.
        s.charging = charging;
        s.onAC = onAC;
        s.minutes = optInt(smart);
        readings << s;
        const std::pair<const char*, QVariant> others[] = {
            {"ioreg", ioreg}, {"IOPS", iops}, {"pmset", pmset}};
        for (const auto& [name, value] : others) {
            BatSourceReading r = there(name);
            r.minutes = optInt(value);
            readings << r;
        }
        BatSourceReading gauge = there("Gauge"); // never asked for minutes
        // 100 would be acceptable in the rows on battery, so it would show up as the result of the
        // last row if Gauge were asked.
        gauge.minutes = 100;
        readings << gauge;
        const BatSnap snap = mergeBatteryReadings(readings);
        QCOMPARE(snap.minutes, optInt(minutes));
        // The flag marks times worked out from current and power; a source's own time, or none,
        // must leave it off.
        QVERIFY(!snap.minutesIsLiveEstimate);
    }

    void liveEstimateFillsInMissingMinutes() {
        BatSourceReading smart = there("SmartBattery");
        smart.charging = false;
        smart.onAC = false;
        smart.minutes = 5000; // not acceptable
        smart.rawMax = 5000;
        smart.rawCurrent = 2500;
        smart.amperageMA = -1500;
        smart.voltageMV = 12000;
        const BatSnap s = mergeBatteryReadings({smart});
        QCOMPARE(s.chargeW, 18.0);
        // By current, 2500 mAh / 1500 mA is 1.67 hours; by power, 2500 mAh at 12 V is 30 Wh, and
        // 30 / 18 W is the same.
        QCOMPARE(s.minutes, 100); // current and power both say 100
        QVERIFY(s.minutesIsLiveEstimate);

        smart.onAC = true; // on AC and not charging: neither a source nor the estimate
        const BatSnap idle = mergeBatteryReadings({smart});
        QCOMPARE(idle.minutes, std::nullopt);
        QVERIFY(!idle.minutesIsLiveEstimate);
    }

    // Three ways to presence: a level above 0 is enough by itself, and so is a raw capacity in a
    // usable reading. The pmset reading has neither and denies a battery, so present stays false;
    // its known charging state still makes it usable, hence the credit in the label.
    void presentAlsoFollowsLevelAndCapacity() {
        BatSourceReading levelOnly = reading("IOPS"); // says nothing about presence
        levelOnly.level = 40;
        QVERIFY(mergeBatteryReadings({levelOnly}).present);
        BatSourceReading capacityOnly = reading("ioreg");
        capacityOnly.charging = false;
        capacityOnly.rawCurrent = 100;
        QVERIFY(mergeBatteryReadings({capacityOnly}).present);
        BatSourceReading notThere = reading("pmset");
        notThere.present = false;
        notThere.charging = false;
        const BatSnap s = mergeBatteryReadings({notThere});
        QVERIFY(!s.present);
        QCOMPARE(s.sourcesLabel, QStringLiteral("pmset"));
    }

    // Labels name backends, not readings: SmartBattery, Gauge and Telemetry stand for sysfs, IOPS
    // for UPower unless its origin says otherwise. The first rows list IOPS first and still expect
    // sysfs in front, so list order does not set the label.
    void sourceLabels_data() {
        QTest::addColumn<QList<BatSourceReading>>("readings");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("names");
        BatSourceReading smartAmp = there("SmartBattery");
        smartAmp.amperageMA = -900;
        // A current alone does not make the reading usable, so its backend must not be credited.
        BatSourceReading unusableSmart = reading("SmartBattery");
        unusableSmart.amperageMA = -900;
        BatSourceReading sysfsSources = there("IOPS");
        sysfsSources.origin = QStringLiteral("sysfs");
        QTest::newRow("laptop on battery")
            << QList<BatSourceReading>{there("IOPS"), smartAmp, there("Gauge"), there("Telemetry")}
            << QStringLiteral("sysfs + UPower") << QStringList{"sysfs", "UPower"};
        // The ioreg reading is usable too, but it is not named while the other sources are there.
        QTest::newRow("with the cross-check")
            << QList<BatSourceReading>{there("IOPS"),      smartAmp,       there("Gauge"),
                                       there("Telemetry"), there("pmset"), there("ioreg")}
            << QStringLiteral("sysfs + UPower + pmset") << QStringList{"sysfs", "UPower", "pmset"};
        QTest::newRow("Gauge alone") << QList<BatSourceReading>{there("Gauge")} << QStringLiteral("sysfs")
                                     << QStringList{"sysfs"};
        // The origin replaces the UPower name, which leaves two readings with the same backend and
        // one entry in the label.
        QTest::newRow("power sources from sysfs too: named once")
            << QList<BatSourceReading>{sysfsSources, there("SmartBattery")} << QStringLiteral("sysfs")
            << QStringList{"sysfs"};
        QTest::newRow("an unusable reading is not credited")
            << QList<BatSourceReading>{unusableSmart, there("IOPS")} << QStringLiteral("UPower")
            << QStringList{"UPower"};
        // The only usable readings here are Telemetry and ioreg. They are credited by the
        // fallback, which follows the list and joins the names with a dot instead of a plus.
        QTest::newRow("fallback: usable backends in list order")
            << QList<BatSourceReading>{reading("IOPS"), there("Telemetry"), there("ioreg")}
            << QStringLiteral("sysfs · ioreg") << QStringList{"sysfs", "ioreg"};
    }
    void sourceLabels() {
        QFETCH(QList<BatSourceReading>, readings);
        QFETCH(QString, label);
        QFETCH(QStringList, names);
        const BatSnap s = mergeBatteryReadings(readings);
        QCOMPARE(s.sourcesLabel, label);
        QCOMPARE(s.sourceNames, names);
    }

    // Two candidates are worked out: the charge to go divided by the current, and the energy to go
    // divided by the watts. The charge to go is rawCurrent on battery and rawMax minus rawCurrent
    // while charging. The smaller acceptable candidate wins.
    void liveEstimate_data() {
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<QVariant>("rawMax");
        QTest::addColumn<QVariant>("rawCurrent");
        QTest::addColumn<QVariant>("amperage");
        QTest::addColumn<double>("chargeW");
        QTest::addColumn<QVariant>("voltage");
        QTest::addColumn<QVariant>("minutes");
        const QVariant v5000(5000);
        // 2500 / 1500 hours is 100 minutes; 2500 mAh at 12 V is 30 Wh, which lasts 180 minutes at
        // 10 W.
        QTest::newRow("on battery: 100 and 180, the smaller")
            << false << false << v5000 << QVariant(2500) << QVariant(-1500) << 10.0 << QVariant(12000)
            << QVariant(100);
        // 1000 mAh are missing: at 2000 mA that takes 30 minutes, and as 12.5 Wh at 30 W it takes
        // 25.
        QTest::newRow("charging: 30 and 25") << true << true << v5000 << QVariant(4000) << QVariant(2000)
                                             << 30.0 << QVariant(12500) << QVariant(25);
        QTest::newRow("charging, 5 mAh to go: 1 at once")
            << true << true << v5000 << QVariant(4995) << QVariant(500) << 30.0 << QVariant(12500)
            << QVariant(1);
        // The charge to go would be -100. The pack counts as almost done, not as an error, even
        // without watts or voltage.
        QTest::newRow("charging past the maximum: 1 at once")
            << true << true << v5000 << QVariant(5100) << QVariant(500) << 0.0 << kAbsent << QVariant(1);
        // 2500 mAh at the assumed 11.5 V is 28.75 Wh; at 8 W that lasts 215.6 minutes, rounded to
        // 216.
        QTest::newRow("no voltage: 11.5 V")
            << false << false << v5000 << QVariant(2500) << kAbsent << 8.0 << kAbsent << QVariant(216);
        // By current this would be about 1007 minutes, which is in range, so it is the 149 mA that
        // rule it out. The next row accepts 150.
        QTest::newRow("149 mA and 0.6 W: nothing") << false << false << v5000 << QVariant(2500)
                                                   << QVariant(-149) << 0.6 << QVariant(12000) << kAbsent;
        QTest::newRow("current alone") << false << false << v5000 << QVariant(2500) << QVariant(-150) << 0.0
                                       << QVariant(12000) << QVariant(1000);
        // 5000 / 200 is 25 hours, beyond the 1200 minutes allowed on battery. The 60 Wh at 10 W
        // still give 360.
        QTest::newRow("1500 min by current is too long: power alone")
            << false << false << v5000 << QVariant(5000) << QVariant(-200) << 10.0 << QVariant(12000)
            << QVariant(360);
        // 12.5 Wh at 10 W would be a plausible 75 minutes, so the missing result comes from the
        // low voltage and not from the range.
        QTest::newRow("5 V pack: no power candidate")
            << false << false << v5000 << QVariant(2500) << kAbsent << 10.0 << QVariant(5000) << kAbsent;
        QTest::newRow("on AC, not charging: nothing")
            << false << true << v5000 << QVariant(2500) << QVariant(-1500) << 10.0 << QVariant(12000)
            << kAbsent;
        // The sign of the current contradicts the charging state, so the current is ignored and
        // only the 25 minutes by power remain.
        QTest::newRow("charging with a discharge current: power only")
            << true << true << v5000 << QVariant(4000) << QVariant(-2000) << 30.0 << QVariant(12500)
            << QVariant(25);
        QTest::newRow("raw maximum 50") << false << false << QVariant(50) << QVariant(25) << QVariant(-1500)
                                        << 10.0 << QVariant(12000) << kAbsent;
        QTest::newRow("no raw current")
            << false << false << v5000 << kAbsent << QVariant(-1500) << 10.0 << QVariant(12000) << kAbsent;
        QTest::newRow("empty pack") << false << false << v5000 << QVariant(0) << QVariant(-1500) << 10.0
                                    << QVariant(12000) << kAbsent;
        // Either candidate runs to hundreds of millions of minutes or more. It has to be dropped
        // by the range check before it is narrowed to an int.
        QTest::newRow("huge capacities stay in range")
            << false << false << QVariant(std::numeric_limits<int>::max())
            << QVariant(std::numeric_limits<int>::max()) << QVariant(-150) << 0.7 << QVariant(12000)
            << kAbsent;
        // 5000 minus the smallest int does not fit an int, so the charge to go needs wider
        // arithmetic.
        QTest::newRow("most negative capacity")
            << true << true << v5000 << QVariant(std::numeric_limits<int>::min()) << QVariant(2000) << 30.0
            << QVariant(12500) << kAbsent;
    }
    void liveEstimate() {
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(QVariant, rawMax);
        QFETCH(QVariant, rawCurrent);
        QFETCH(QVariant, amperage);
        QFETCH(double, chargeW);
        QFETCH(QVariant, voltage);
        QFETCH(QVariant, minutes);
        BatSnap s;
        s.present = true;
        s.charging = charging;
        s.onAC = onAC;
        s.rawMax = optInt(rawMax);
        s.rawCurrent = optInt(rawCurrent);
        s.amperageMA = optInt(amperage);
        s.chargeW = chargeW;
        s.voltageMV = optInt(voltage);
        QCOMPARE(computeLiveRemainingMinutes(s), optInt(minutes));
        // The same snapshot without a battery must give nothing, whatever the row expected before.
        s.present = false;
        QCOMPARE(computeLiveRemainingMinutes(s), std::nullopt);
    }

    // These are the limits that sourceMinutes meets through the merge, tested directly on both
    // sides: 1200 and 1201 on battery, 480 and 481 while charging.
    void minutesAcceptability_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("0") << 0 << false << false << false;
        QTest::newRow("1 on battery") << 1 << false << false << true;
        QTest::newRow("1200 on battery") << 1200 << false << false << true;
        QTest::newRow("1201 on battery") << 1201 << false << false << false;
        QTest::newRow("480 charging") << 480 << true << true << true;
        QTest::newRow("481 charging") << 481 << true << true << false;
        // 60 would pass in both other states; on AC without charging no time is acceptable.
        QTest::newRow("60 on AC idle") << 60 << false << true << false;
        QTest::newRow("negative") << -5 << false << false << false;
        QTest::newRow("int max") << std::numeric_limits<int>::max() << false << false << false;
    }
    void minutesAcceptability() {
        QFETCH(int, minutes);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(bool, acceptable);
        QCOMPARE(minutesAcceptable(minutes, charging, onAC), acceptable);
    }

    // Values that do not fit end at the nearest limit or as nullopt, instead of overflowing or
    // wrapping round.
    void numberHelpersSaturate() {
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        // The smallest qint64 has no positive counterpart, so its absolute value stops one short,
        // at the largest.
        QCOMPARE(num::saturatingAbs(kMin), kMax);
        QCOMPARE(num::saturatingAbs(-1500), qint64(1500));
        QVERIFY(num::magnitudeExceeds(kMin, kMax - 1));
        // The limit itself does not exceed the limit.
        QVERIFY(!num::magnitudeExceeds(-30000, 30000));
        QCOMPARE(num::roundToInt(2.5), 3);
        QCOMPARE(num::roundToInt(-2.5), -3);
        QCOMPARE(num::roundToInt(1e300), std::numeric_limits<int>::max());
        QCOMPARE(num::roundToInt(-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
        QCOMPARE(num::roundToInt(std::numeric_limits<double>::quiet_NaN()), 0);
        // 2^63 is about 9.22e18, so 9.3e18 is already beyond the type. Converting such a double
        // directly would be undefined.
        QCOMPARE(num::roundToInt64(9.3e18), kMax);
        QCOMPARE(num::roundToInt64(-9.3e18), kMin);
        QCOMPARE(num::truncToInt64(-7.9), qint64(-7));
        QCOMPARE(num::roundedInRange(std::numeric_limits<double>::infinity(), 1, 480), std::nullopt);
        // Rounding comes before the range check: 480.4 becomes 480 and passes, and 0.5 becomes 1
        // and passes.
        QCOMPARE(num::roundedInRange(480.4, 1, 480), 480);
        QCOMPARE(num::roundedInRange(0.5, 1, 480), 1);
        // 1 of 8 is 12.5 %, and the half goes up.
        QCOMPARE(num::percentOf(1, 8), 13);
        QCOMPARE(num::percentOf(9e18, 1), 100);
        QCOMPARE(num::percentOf(-5, 100), 0);
        // 2^40 cut to 32 bits would be a believable 0, hence nullopt.
        QCOMPARE(num::narrowInt(qint64(1) << 40), std::nullopt);
        QCOMPARE(num::narrowInt(qint64(-7)), -7);
    }
};

// Runs the class under a QCoreApplication, so no display is needed. The include below brings in
// the moc output that a Q_OBJECT class defined in a .cpp needs.
QTEST_GUILESS_MAIN(TestBatteryMerge)
#include "tst_batterymerge.moc"
