/*
 * Raw property maps go in and BatSourceReading values come out: each reader is fed tables of keys
 * and values, with right and wrong types, and the result is compared as a whole or by a few
 * fields. A key that is missing or makes no sense must leave its field unset, so that the merge
 * can ask another source. The last tests run readBattery over three fakes, which hand out prepared
 * data and record their calls; they check which sources are consulted, in what order and how
 * often, and that the readings reach the merged snapshot.
 */
#include "ReadingAsserts.h"
#include "telemetry/BatteryCollection.h"
#include "telemetry/BatteryReaders.h"

#include <QTest>

#include <limits>

using namespace tessal;
using test::expected;

// The optional list is a column of its own in powerSources_data, where an unset list and an empty
// one are different rows.
Q_DECLARE_METATYPE(tessal::BatSourceReading)
Q_DECLARE_METATYPE(std::optional<QList<QVariantMap>>)

namespace {

// The stored type is part of the test: this makes a signed 64-bit number, while other rows pass a
// double, a bool or text under the same key.
QVariant ll(qint64 v) {
    return QVariant::fromValue<qlonglong>(v);
}
// For negative numbers that arrive as unsigned 64-bit patterns.
QVariant ull(quint64 v) {
    return QVariant::fromValue<qulonglong>(v);
}

constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
// 2^64 does not fit the type, so the sum starts from the maximum and adds the 1 last. For 1500 the
// result is 18446744073709550116, which has the same bits as a signed -1500.
constexpr quint64 kTwo64Minus(quint64 v) {
    return std::numeric_limits<quint64>::max() - v + 1;
}

// The internal battery's description with the given keys on top.
QVariantMap internalBattery(const QVariantMap& extra) {
    QVariantMap d{
        {"Type", "InternalBattery"}, {"Name", "InternalBattery-0"}, {"Power Source State", "Battery Power"}};
    // Inserting a map replaces the keys both have, so a row can turn "Battery Power" into "AC
    // Power".
    d.insert(extra);
    return d;
}

// Hands out the list a test has set and counts the requests. Left unset, it acts as a system that
// gives no information at all, which is not the same as an empty list.
class FakePowerSources final : public platform::PowerSources {
public:
    std::optional<QList<QVariantMap>> sources;
    int calls = 0;
    std::optional<QList<QVariantMap>> copyPowerSources() override {
        ++calls;
        return sources;
    }
};

// Plays the battery's registry entry. The count matters because several readers share one entry
// and must not each cause a lookup.
class FakeRegistry final : public platform::BatteryRegistry {
public:
    std::optional<QVariantMap> entry;
    int calls = 0;
    std::optional<QVariantMap> smartBattery() override {
        ++calls;
        return entry;
    }
};

// Stands in for running command line tools: nothing is started, and each request is logged so that
// a test can check the exact command.
class FakeTools final : public platform::ToolRunner {
public:
    QHash<QString, QByteArray> outputs; // by tool path; a tool not listed is not installed
    QStringList calls;
    platform::ToolResult run(const QString& path, const QStringList& args, int timeoutMs) override {
        // One string holds path, arguments and timeout, such as "/usr/bin/pmset -g batt @5000". It
        // is logged before the lookup, so requests for tools that are not installed are recorded
        // too.
        calls << path + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(" @") +
                     QString::number(timeoutMs);
        platform::ToolResult r;
        // A tool missing from outputs reports that it did not start, with exit code -1 and no
        // output.
        r.started = outputs.contains(path);
        r.exitCode = r.started ? 0 : -1;
        r.output = outputs.value(path);
        return r;
    }
};

} // namespace

// The readers are tested one by one first, then together through readBattery. Each collection test
// builds its own fakes, so call counts start at 0.
class TestBatteryReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows cover three questions: which source in the list is the battery, how its capacity
    // becomes a level, and which of its two times applies.
    void powerSources_data() {
        QTest::addColumn<std::optional<QList<QVariantMap>>>("sources");
        QTest::addColumn<BatSourceReading>("reading");
        const auto battery = [](const QVariantMap& extra) {
            return std::optional(QList<QVariantMap>{internalBattery(extra)});
        };
        // internalBattery reports "Battery Power" unless a row overrides it, so onAC is a known
        // false here and not unset.
        const auto onBattery = [](std::optional<int> level) {
            return expected("IOPS", [=](BatSourceReading& r) {
                r.present = true;
                r.onAC = false;
                r.level = level;
            });
        };
        // Has no "Power Source State", so a reading taken from it cannot tell where the power
        // comes from.
        const QVariantMap ups{{"Type", "UPS"}, {"Name", "Back-UPS"}, {"Current Capacity", ll(50)}};
        // Like onBattery, but with onAC unset, for descriptions that do not give a state.
        const auto undecided = [](std::optional<int> level) {
            return expected("IOPS", [=](BatSourceReading& r) {
                r.present = true;
                r.level = level;
            });
        };

        QTest::newRow("no information") << std::optional<QList<QVariantMap>>() << expected("IOPS");
        QTest::newRow("no sources") << std::optional(QList<QVariantMap>{}) << expected("IOPS");
        QTest::newRow("85 of 100") << battery({{"Current Capacity", ll(85)}, {"Max Capacity", ll(100)}})
                                   << onBattery(85);
        // A maximum above 100 cannot be a percentage, so the ratio counts: 4250 / 5000 is 85 %.
        QTest::newRow("4250 of 5000")
            << battery({{"Current Capacity", ll(4250)}, {"Max Capacity", ll(5000)}}) << onBattery(85);
        // Against a maximum of 100 the value is read as a percentage, and 120 is rejected, not
        // clamped.
        QTest::newRow("120 of 100") << battery({{"Current Capacity", ll(120)}, {"Max Capacity", ll(100)}})
                                    << onBattery({});
        // 101 would be out of range as a percentage, but the maximum of 101 makes it a ratio,
        // which gives 100.
        QTest::newRow("101 of 101") << battery({{"Current Capacity", ll(101)}, {"Max Capacity", ll(101)}})
                                    << onBattery(100);
        QTest::newRow("no maximum") << battery({{"Current Capacity", ll(64)}}) << onBattery(64);
        QTest::newRow("negative with a mAh maximum")
            << battery({{"Current Capacity", ll(-5)}, {"Max Capacity", ll(5000)}}) << onBattery({});
        // Here the ratio is clamped to 100, while a negative value, as in the rows around this
        // one, gives no level.
        QTest::newRow("huge current capacity")
            << battery({{"Current Capacity", ll(kInt64Max)}, {"Max Capacity", ll(5000)}}) << onBattery(100);
        QTest::newRow("most negative current capacity")
            << battery({{"Current Capacity", ll(kInt64Min)}, {"Max Capacity", ll(5000)}}) << onBattery({});
        // Read as signed, the pattern is -5. Taken as a huge positive number it could pass for a
        // full battery.
        QTest::newRow("wrapped unsigned capacity")
            << battery({{"Current Capacity", ull(kTwo64Minus(5))}, {"Max Capacity", ll(100)}})
            << onBattery({});
        // The fraction is cut off: 85.6 gives 85, not 86.
        QTest::newRow("real number") << battery({{"Current Capacity", 85.6}, {"Max Capacity", 100}})
                                     << onBattery(85);
        QTest::newRow("text is no number") << battery({{"Current Capacity", "85"}}) << onBattery({});
        // Both times are given. While charging only the time to full applies, so the 300 minutes
        // to empty must not appear.
        QTest::newRow("charging (bool) on AC: time to full") << battery({{"Power Source State", "AC Power"},
                                                                         {"Is Charging", true},
                                                                         {"Time to Full Charge", ll(95)},
                                                                         {"Time to Empty", ll(300)}})
                                                             << expected("IOPS", [](BatSourceReading& r) {
                                                                    r.present = true;
                                                                    r.onAC = true;
                                                                    r.charging = true;
                                                                    r.minutes = 95;
                                                                });
        // A 1 counts as true. The -1 means no time is known yet, and the reader must not fall back
        // to the time to empty, which would be wrong for a pack being charged.
        QTest::newRow("charging as a number, still calculating")
            << battery({{"Is Charging", ll(1)}, {"Time to Full Charge", ll(-1)}, {"Time to Empty", ll(300)}})
            << expected("IOPS", [](BatSourceReading& r) {
                   r.present = true;
                   r.onAC = false;
                   r.charging = true;
               });
        // Text is not accepted as a Boolean, so charging stays unset and the time to empty
        // applies. 65534 is the largest time let through; the next row shows 65535 treated as no
        // time.
        QTest::newRow("charging as text is unknown: time to empty")
            << battery(
                   {{"Is Charging", "Yes"}, {"Time to Full Charge", ll(95)}, {"Time to Empty", ll(65534)}})
            << expected("IOPS", [](BatSourceReading& r) {
                   r.present = true;
                   r.onAC = false;
                   r.minutes = 65534;
               });
        QTest::newRow("65535 minutes") << battery({{"Is Charging", false}, {"Time to Empty", ll(65535)}})
                                       << expected("IOPS", [](BatSourceReading& r) {
                                              r.present = true;
                                              r.onAC = false;
                                              r.charging = false;
                                          });
        // The type decides, not the position: the UPS stands first and its 50 is ignored.
        QTest::newRow("internal battery after a UPS")
            << std::optional(QList<QVariantMap>{ups, internalBattery({{"Current Capacity", ll(85)}})})
            << onBattery(85);
        // The type is not "InternalBattery", so the name has to identify the source.
        QTest::newRow("found by name")
            << std::optional(QList<QVariantMap>{ups, {{"Type", "Battery"}, {"Name", "Internal Battery 1"}}})
            << undecided({});
        // A single source is used even if nothing marks it as the internal battery. With two of
        // them, as in the next row, there is no telling which one to take.
        QTest::newRow("a lone UPS is taken") << std::optional(QList<QVariantMap>{ups}) << undecided(50);
        QTest::newRow("two UPSes: none") << std::optional(QList<QVariantMap>{ups, ups}) << expected("IOPS");
        // The empty map is not taken itself, but it keeps the UPS from being the only source, so
        // nothing is chosen.
        QTest::newRow("a source without a description still counts")
            << std::optional(QList<QVariantMap>{{}, ups}) << expected("IOPS");
        // With a Type that is not text this source is still preferred to the UPS, unlike the empty
        // description in the row before.
        QTest::newRow("a Type that is no text counts as empty")
            << std::optional(QList<QVariantMap>{{{"Type", ll(3)}, {"Current Capacity", ll(40)}}, ups})
            << undecided(40);
    }
    // A source that is not there says only where the power comes from; a description without a
    // state leaves that open for the merge's other sources.
    void powerSourceStates_data() {
        QTest::addColumn<QVariantMap>("description");
        QTest::addColumn<BatSourceReading>("reading");
        // The capacity of 0 must not become a level, since there is no battery it could belong to.
        // Only the absence and the power state are passed on.
        QTest::newRow("no battery, on AC") << QVariantMap{{"Type", "InternalBattery"},
                                                          {"Is Present", false},
                                                          {"Power Source State", "AC Power"},
                                                          {"Current Capacity", ll(0)},
                                                          {"Provider", "UPower"}}
                                           << expected("IOPS", [](BatSourceReading& r) {
                                                  r.present = false;
                                                  r.onAC = true;
                                              });
        // A number works for "Is Present" too: 0 means not there.
        QTest::newRow("no battery, nothing known")
            << QVariantMap{{"Type", "InternalBattery"}, {"Is Present", ll(0)}}
            << expected("IOPS", [](BatSourceReading& r) { r.present = false; });
        // Without a state onAC stays unset. A false here would look like an answer and stop the
        // merge from asking further.
        QTest::newRow("battery, state left out")
            << QVariantMap{{"Type", "InternalBattery"}, {"Is Present", true}, {"Current Capacity", ll(100)}}
            << expected("IOPS", [](BatSourceReading& r) {
                   r.present = true;
                   r.level = 100;
               });
        QTest::newRow("battery power")
            << QVariantMap{{"Type", "InternalBattery"}, {"Power Source State", "Battery Power"}}
            << expected("IOPS", [](BatSourceReading& r) {
                   r.present = true;
                   r.onAC = false;
               });
    }
    void powerSourceStates() {
        QFETCH(QVariantMap, description);
        QFETCH(BatSourceReading, reading);
        const BatSourceReading r = readBatteryIOPS(QList<QVariantMap>{description});
        COMPARE_READING(r, reading);
        // In these rows ok() has to follow the presence alone: knowing only that the machine is on
        // AC does not make the reading usable.
        QCOMPARE(r.ok(), reading.present.value_or(false));
        // COMPARE_READING leaves the origin out, so it is checked here. A description without a
        // "Provider" gives an empty string.
        QCOMPARE(r.origin, description.value(QStringLiteral("Provider")).toString());
    }

    void powerSources() {
        QFETCH(std::optional<QList<QVariantMap>>, sources);
        QFETCH(BatSourceReading, reading);
        COMPARE_READING(readBatteryIOPS(sources), reading);
    }

    void smartBattery_data() {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<BatSourceReading>("reading");
        // Presence is set in each expected reading because an entry that exists at all counts as a
        // battery, even the empty one in the first row.
        const auto sb = [](const std::function<void(BatSourceReading&)>& set) {
            return expected("SmartBattery", [&](BatSourceReading& r) {
                r.present = true;
                set(r);
            });
        };
        QTest::newRow("empty entry") << QVariantMap{} << sb([](BatSourceReading&) {});
        // 77 and 78 are both plausible; the nested state of charge has to win.
        QTest::newRow("state of charge before current capacity")
            << QVariantMap{{"BatteryData", QVariantMap{{"StateOfCharge", ll(77)}}},
                           {"CurrentCapacity", ll(78)}}
            << sb([](BatSourceReading& r) { r.level = 77; });
        // 4250 is no percentage, so the level comes from the raw values: 4000 / 5000 is 80 %.
        QTest::newRow("mAh current capacity: raw ratio") << QVariantMap{{"CurrentCapacity", ll(4250)},
                                                                        {"AppleRawCurrentCapacity", ll(4000)},
                                                                        {"AppleRawMaxCapacity", ll(5000)}}
                                                         << sb([](BatSourceReading& r) {
                                                                r.level = 80;
                                                                r.rawCurrent = 4000;
                                                                r.rawMax = 5000;
                                                            });
        // The nominal capacity takes the place of the missing raw maximum, in the reading as well
        // as in the ratio.
        QTest::newRow("nominal capacity as maximum")
            << QVariantMap{{"AppleRawCurrentCapacity", ll(2500)}, {"NominalChargeCapacity", ll(5000)}}
            << sb([](BatSourceReading& r) {
                   r.level = 50;
                   r.rawCurrent = 2500;
                   r.rawMax = 5000;
               });
        // 25 of 50 would be 50 %, but so small a maximum is not trusted as a capacity. The raw
        // numbers are still passed on.
        QTest::newRow("maximum 50 gives no level")
            << QVariantMap{{"AppleRawCurrentCapacity", ll(25)}, {"AppleRawMaxCapacity", ll(50)}}
            << sb([](BatSourceReading& r) {
                   r.rawCurrent = 25;
                   r.rawMax = 50;
               });
        // 2^40 cut to 32 bits would be 0, so a value that does not fit has to be dropped. The
        // sound design capacity next to it survives.
        QTest::newRow("capacities beyond int are absent")
            << QVariantMap{{"AppleRawCurrentCapacity", ull(std::numeric_limits<quint64>::max())},
                           {"AppleRawMaxCapacity", ll(qint64(1) << 40)},
                           {"DesignCapacity", ll(5000)}}
            << sb([](BatSourceReading& r) { r.design = 5000; });
        // FullyCharged overrides IsCharging. A full pack on AC has neither a time to full nor a
        // time to empty, so both averages are ignored and the 0 in TimeRemaining is no time
        // either.
        QTest::newRow("fully charged: on-AC minutes") << QVariantMap{{"IsCharging", ll(1)},
                                                                     {"FullyCharged", ll(1)},
                                                                     {"TimeRemaining", ll(0)},
                                                                     {"AvgTimeToFull", ll(30)},
                                                                     {"AvgTimeToEmpty", ll(300)}}
                                                      << sb([](BatSourceReading& r) {
                                                             r.charging = false;
                                                             r.onAC = true;
                                                         });
        // Without charging on AC, TimeRemaining is the one key still asked, and here it holds a
        // usable value.
        QTest::newRow("fully charged with a time")
            << QVariantMap{{"IsCharging", true}, {"FullyCharged", true}, {"TimeRemaining", ll(45)}}
            << sb([](BatSourceReading& r) {
                   r.charging = false;
                   r.onAC = true;
                   r.minutes = 45;
               });
        // The two keys contradict each other. Charging needs external power, so it wins over the
        // 0.
        QTest::newRow("not connected but charging")
            << QVariantMap{{"ExternalConnected", ll(0)}, {"IsCharging", ll(1)}}
            << sb([](BatSourceReading& r) {
                   r.charging = true;
                   r.onAC = true;
               });
        QTest::newRow("not connected")
            << QVariantMap{{"ExternalConnected", false}} << sb([](BatSourceReading& r) { r.onAC = false; });
        // "Yes" is not read as true; the raw key is asked instead.
        QTest::newRow("raw external when the other is no number")
            << QVariantMap{{"ExternalConnected", "Yes"}, {"AppleRawExternalConnected", ll(1)}}
            << sb([](BatSourceReading& r) { r.onAC = true; });
        QTest::newRow("no external key, charging")
            << QVariantMap{{"IsCharging", true}} << sb([](BatSourceReading& r) {
                   r.charging = true;
                   r.onAC = true;
               });
        // Not charging does not prove that the adapter is unplugged, so onAC stays unset.
        QTest::newRow("no external key, not charging")
            << QVariantMap{{"IsCharging", ll(0)}} << sb([](BatSourceReading& r) { r.charging = false; });
        // Health is the maximum over the design capacity: 7454 / 8400 is 88.7 %, rounded to 89.
        QTest::newRow("cycles and design from BatteryData")
            << QVariantMap{{"BatteryData",
                            QVariantMap{{"CycleCount", ll(291)}, {"DesignCapacity", ll(8400)}}},
                           {"AppleRawMaxCapacity", ll(7454)}}
            << sb([](BatSourceReading& r) {
                   r.cycles = 291;
                   r.design = 8400;
                   r.rawMax = 7454;
                   r.health = 89;
               });
        // 5600 / 5000 would be 112 %.
        QTest::newRow("health above 100 is clamped")
            << QVariantMap{{"AppleRawMaxCapacity", ll(5600)}, {"DesignCapacity", ll(5000)}}
            << sb([](BatSourceReading& r) {
                   r.rawMax = 5600;
                   r.design = 5000;
                   r.health = 100;
               });
        // A design of 0 would mean a division by zero, so it counts as missing and there is no
        // health.
        QTest::newRow("design 0 is no design")
            << QVariantMap{{"AppleRawMaxCapacity", ll(4500)}, {"DesignCapacity", ll(0)}}
            << sb([](BatSourceReading& r) { r.rawMax = 4500; });
        // The raw voltage inside BatteryData goes before the plain Voltage of 12000, once the
        // outer raw value has dropped out as 0.
        QTest::newRow("raw voltage 0: BatteryData voltage")
            << QVariantMap{{"AppleRawBatteryVoltage", ll(0)},
                           {"Voltage", ll(12000)},
                           {"BatteryData", QVariantMap{{"AppleRawBatteryVoltage", ll(11863)}}}}
            << sb([](BatSourceReading& r) { r.voltageMV = 11863; });
        QTest::newRow("voltage 0 everywhere")
            << QVariantMap{{"Voltage", ll(0)}} << sb([](BatSourceReading&) {});
    }
    void smartBattery() {
        QFETCH(QVariantMap, entry);
        QFETCH(BatSourceReading, reading);
        COMPARE_READING(readBatterySmartBattery(entry), reading);
    }

    // Power is current times voltage, so at 12 V each mA stands for 0.012 W. Several rows sit
    // close to a limit, where a small change in the current alters which rule applies.
    void smartBatteryCurrentAndPower_data() {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<QVariant>("amperage");
        QTest::addColumn<QVariant>("chargeW");
        const QVariant none;
        // Starts from 12 V and not charging; a row's own keys replace these.
        const auto at12V = [](const QVariantMap& extra) {
            QVariantMap e{{"Voltage", ll(12000)}, {"IsCharging", ll(0)}};
            e.insert(extra);
            return e;
        };
        // 30 mA would be 0.36 W, but a small current into a pack that is not charging does not
        // count. From the other direction, -30 mA further down does give 0.36 W.
        QTest::newRow("+30 mA while not charging: no watts")
            << at12V({{"InstantAmperage", ll(30)}}) << QVariant(30) << none;
        QTest::newRow("+50 mA: 0.6 W")
            << at12V({{"InstantAmperage", ll(50)}}) << QVariant(50) << QVariant(0.6);
        QTest::newRow("-1500 mA: 18 W")
            << at12V({{"InstantAmperage", ll(-1500)}}) << QVariant(-1500) << QVariant(18.0);
        QTest::newRow("-30 mA on battery")
            << at12V({{"Amperage", ll(-30)}}) << QVariant(-30) << QVariant(0.36);
        // A negative current can arrive as an unsigned 64-bit number; read as signed, it is -1500
        // again.
        QTest::newRow("unsigned 64-bit pattern")
            << at12V({{"InstantAmperage", ull(kTwo64Minus(1500))}}) << QVariant(-1500) << QVariant(18.0);
        // Here only the low 32 bits hold the value: 4294965796 read as a signed 32-bit number is
        // -1500.
        QTest::newRow("32-bit wrap") << at12V({{"InstantAmperage", ll((qint64(1) << 32) - 1500)}})
                                     << QVariant(-1500) << QVariant(18.0);
        // 40000 mA is beyond what the reader accepts, so it moves on to Amperage: 0.9 A at 12 V is
        // 10.8 W.
        QTest::newRow("out of bounds: the next key")
            << at12V({{"InstantAmperage", ll(40000)}, {"Amperage", ll(-900)}}) << QVariant(-900)
            << QVariant(10.8);
        // -30001 lies one past 30000, the limit that num::magnitudeExceeds is tried with in the
        // merge tests.
        QTest::newRow("both out of bounds")
            << at12V({{"InstantAmperage", ll(40000)}, {"Amperage", ll(-30001)}}) << none << none;
        // The low 32 bits of this value are all 0, so it ends as a current of 0 mA and not as an
        // absent one.
        QTest::newRow("most negative value: its low bits are 0")
            << at12V({{"InstantAmperage", ll(kInt64Min)}}) << QVariant(0) << none;
        QTest::newRow("real number") << at12V({{"InstantAmperage", -1500.0}}) << QVariant(-1500)
                                     << QVariant(18.0);
        // 1e300 fits no integer type and has to be refused before any conversion. The 10 mA of the
        // next key give 0.12 W.
        QTest::newRow("huge real number")
            << at12V({{"InstantAmperage", 1e300}, {"Amperage", ll(-10)}}) << QVariant(-10) << QVariant(0.12);
        QTest::newRow("text is skipped") << at12V({{"InstantAmperage", "-1500"}, {"Amperage", ll(-1000)}})
                                         << QVariant(-1000) << QVariant(12.0);
        QTest::newRow("no voltage") << QVariantMap{{"InstantAmperage", ll(-1500)}} << QVariant(-1500) << none;
        // While charging, a measured 0 says nothing about the power, so the adapter's rating
        // stands in for it.
        QTest::newRow("charging, 0 mA: the 96 W adapter")
            << at12V({{"IsCharging", ll(1)},
                      {"InstantAmperage", ll(0)},
                      {"AdapterDetails", QVariantMap{{"Watts", ll(96)}}}})
            << QVariant(0) << QVariant(96.0);
        // The rating says what the adapter could deliver, so it is taken only up to 140 W.
        QTest::newRow("charging, 0 mA: a 200 W adapter is capped")
            << at12V({{"IsCharging", ll(1)},
                      {"InstantAmperage", ll(0)},
                      {"AdapterDetails", QVariantMap{{"Watts", 200.0}}}})
            << QVariant(0) << QVariant(140.0);
        // 5 mA is 0.06 W and gives way to the adapter; the 0.24 W of 20 mA in the next row is
        // kept.
        QTest::newRow("charging, 5 mA is below 0.1 W: adapter")
            << at12V({{"IsCharging", ll(1)},
                      {"InstantAmperage", ll(5)},
                      {"AdapterDetails", QVariantMap{{"Watts", ll(45)}}}})
            << QVariant(5) << QVariant(45.0);
        QTest::newRow("charging, 20 mA: measured")
            << at12V({{"IsCharging", ll(1)},
                      {"InstantAmperage", ll(20)},
                      {"AdapterDetails", QVariantMap{{"Watts", ll(45)}}}})
            << QVariant(20) << QVariant(0.24);
        // The charger's 2000 mA serve only to compute 24 W. They are not passed off as a measured
        // battery current, so amperage stays unset.
        QTest::newRow("charging without a current: charger current")
            << at12V({{"IsCharging", ll(1)}, {"ChargerData", QVariantMap{{"ChargingCurrent", ll(2000)}}}})
            << none << QVariant(24.0);
        QTest::newRow("not charging: no adapter fallback")
            << at12V({{"InstantAmperage", ll(0)}, {"AdapterDetails", QVariantMap{{"Watts", ll(96)}}}})
            << QVariant(0) << none;
    }
    void smartBatteryCurrentAndPower() {
        QFETCH(QVariantMap, entry);
        QFETCH(QVariant, amperage);
        QFETCH(QVariant, chargeW);
        const BatSourceReading r = readBatterySmartBattery(entry);
        // Presence is compared before the value. QCOMPARE returns from the function on failure, so
        // the line after it does not dereference an empty optional.
        QCOMPARE(r.amperageMA.has_value(), amperage.isValid());
        if (amperage.isValid()) QCOMPARE(*r.amperageMA, amperage.toInt());
        QCOMPARE(r.chargeW.has_value(), chargeW.isValid());
        // QCOMPARE allows for rounding in doubles, which products such as 0.03 * 12 need.
        if (chargeW.isValid()) QCOMPARE(*r.chargeW, chargeW.toDouble());
    }

    // Which keys may answer depends on the state: TimeRemaining in any, AvgTimeToFull only while
    // charging, AvgTimeToEmpty only on battery.
    void smartBatteryMinutes_data() {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<QVariant>("minutes");
        QTest::newRow("on battery: time remaining")
            << QVariantMap{{"TimeRemaining", ll(271)}, {"AvgTimeToEmpty", ll(243)}} << QVariant(271);
        // 65535 marks an unknown time, so the average takes over.
        QTest::newRow("on battery: 65535 is no time")
            << QVariantMap{{"TimeRemaining", ll(65535)}, {"AvgTimeToEmpty", ll(300)}} << QVariant(300);
        QTest::newRow("charging: average time to full")
            << QVariantMap{{"IsCharging", ll(1)}, {"AvgTimeToFull", ll(95)}, {"AvgTimeToEmpty", ll(300)}}
            << QVariant(95);
        // The 300 minutes to empty are not used, because the pack is not draining.
        QTest::newRow("on AC idle: time remaining alone")
            << QVariantMap{{"ExternalConnected", ll(1)}, {"AvgTimeToEmpty", ll(300)}} << QVariant();
        QTest::newRow("negative") << QVariantMap{{"TimeRemaining", ll(-1)}} << QVariant();
    }
    void smartBatteryMinutes() {
        QFETCH(QVariantMap, entry);
        QFETCH(QVariant, minutes);
        const BatSourceReading r = readBatterySmartBattery(entry);
        QCOMPARE(r.minutes.has_value(), minutes.isValid());
        if (minutes.isValid()) QCOMPARE(*r.minutes, minutes.toInt());
    }

    void gauge_data() {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<BatSourceReading>("reading");
        // Presence is set here, while the first three rows below use a bare expected: without a
        // filled BatteryData the reader reports no battery at all.
        const auto gauge = [](const std::function<void(BatSourceReading&)>& set) {
            return expected("Gauge", [&](BatSourceReading& r) {
                r.present = true;
                set(r);
            });
        };
        const auto bd = [](const QVariantMap& data) { return QVariantMap{{"BatteryData", data}}; };
        // The outer Voltage is not enough. This reader depends on BatteryData alone.
        QTest::newRow("no BatteryData") << QVariantMap{{"Voltage", ll(12000)}} << expected("Gauge");
        QTest::newRow("BatteryData is no dictionary")
            << QVariantMap{{"BatteryData", QVariantList{ll(1)}}} << expected("Gauge");
        QTest::newRow("empty BatteryData") << bd({}) << expected("Gauge");
        // Where two keys could answer, the first is expected: FccComp1 before FccComp2, and the
        // pack's 11863 before the sum of its cells, 11925.
        QTest::newRow("a full gauge") << bd({{"StateOfCharge", ll(71)},
                                             {"CycleCount", ll(291)},
                                             {"DesignCapacity", ll(8400)},
                                             {"FccComp1", ll(7454)},
                                             {"FccComp2", ll(7000)},
                                             {"Voltage", ll(11863)},
                                             {"CellVoltage", QVariantList{ll(3968), ll(3964), ll(3993)}}})
                                      << gauge([](BatSourceReading& r) {
                                             r.level = 71;
                                             r.cycles = 291;
                                             r.design = 8400;
                                             r.rawMax = 7454;
                                             r.health = 89;
                                             r.voltageMV = 11863;
                                         });
        // The second capacity steps in for the missing first one. A design of 0 leaves no health,
        // and a state of charge of 150 leaves no level.
        QTest::newRow("second capacity, no design")
            << bd({{"FccComp2", ll(7000)}, {"DesignCapacity", ll(0)}, {"StateOfCharge", ll(150)}})
            << gauge([](BatSourceReading& r) { r.rawMax = 7000; });
        // 3968 + 3964 + 3993 = 11925.
        QTest::newRow("cell voltages summed")
            << bd({{"CellVoltage", QVariantList{ll(3968), ll(3964), ll(3993)}}})
            << gauge([](BatSourceReading& r) { r.voltageMV = 11925; });
        // The 0 from Voltage sends the reader to the cells. Text, negative numbers and 0 are left
        // out, and 3968 + 3964 makes 7932.
        QTest::newRow("only positive numbers count")
            << bd({{"Voltage", ll(0)}, {"CellVoltage", QVariantList{ll(3968), "x", ll(-5), ll(0), 3964.0}}})
            << gauge([](BatSourceReading& r) { r.voltageMV = 7932; });
        QTest::newRow("no usable cell")
            << bd({{"CellVoltage", QVariantList{ll(0), "3900"}}}) << gauge([](BatSourceReading&) {});
        // Each value is a positive number, but their sum does not fit 64 bits. The result must be
        // no voltage, not a wrapped one.
        QTest::newRow("cells that overflow")
            << bd({{"CellVoltage", QVariantList{ll(kInt64Max), ll(kInt64Max)}}})
            << gauge([](BatSourceReading&) {});
    }
    void gauge() {
        QFETCH(QVariantMap, entry);
        QFETCH(BatSourceReading, reading);
        COMPARE_READING(readBatteryGauge(entry), reading);
    }

    void telemetry_data() {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<BatSourceReading>("reading");
        // The figures go into the nested PowerTelemetryData; props are the keys beside it, such as
        // voltage and charging state.
        const auto td = [](const QVariantMap& data, const QVariantMap& props = {}) {
            QVariantMap e = props;
            e.insert(QStringLiteral("PowerTelemetryData"), data);
            return e;
        };
        // The watts have a parameter of their own because most rows differ only there; the setter
        // is for rows that also carry voltage, current or states.
        const auto tel = [](std::optional<double> watts,
                            const std::function<void(BatSourceReading&)>& set = {}) {
            return expected("Telemetry", [&](BatSourceReading& r) {
                r.present = true;
                r.chargeW = watts;
                if (set) set(r);
            });
        };
        QTest::newRow("no telemetry") << QVariantMap{{"IsCharging", ll(1)}} << expected("Telemetry");
        // 12 W and 11 W are close enough to be averaged: (12 + 11) / 2 = 11.5.
        QTest::newRow("system and battery agree: mean")
            << td({{"SystemLoad", ll(12000)}, {"BatteryPower", ll(11000)}}) << tel(11.5);
        // 12 W and 9 W are too far apart, so the battery's own figure is used alone. 9 W / 12 V is
        // 750 mA, negative because the pack is not charging.
        QTest::newRow("they differ: battery, with a discharge current")
            << td({{"SystemLoad", ll(12000)}, {"BatteryPower", ll(9000)}},
                  {{"Voltage", ll(12000)}, {"IsCharging", ll(0)}})
            << tel(9.0, [](BatSourceReading& r) {
                   r.voltageMV = 12000;
                   r.amperageMA = -750;
                   r.charging = false;
               });
        // The same 9 W give the same 750 mA with the sign turned, since the power carries no
        // direction and the charging state has to supply it.
        QTest::newRow("charging: current into the pack")
            << td({{"BatteryPower", ll(9000)}},
                  {{"Voltage", ll(12000)}, {"IsCharging", ll(1)}, {"ExternalConnected", ll(1)}})
            << tel(9.0, [](BatSourceReading& r) {
                   r.voltageMV = 12000;
                   r.amperageMA = 750;
                   r.charging = true;
                   r.onAC = true;
               });
        // 22.973 W / 11.928 V is 1926 mA. With the plain Voltage of 11000 it would be 2088, so the
        // row also shows that the raw voltage goes first.
        QTest::newRow("45 W charger sample")
            << td({{"SystemLoad", ll(19852)}, {"BatteryPower", ll(22973)}},
                  {{"AppleRawBatteryVoltage", ll(11928)}, {"Voltage", ll(11000)}, {"IsCharging", ll(1)}})
            << tel(22.973, [](BatSourceReading& r) {
                   r.voltageMV = 11928;
                   r.amperageMA = 1926;
                   r.charging = true;
               });
        QTest::newRow("system load alone") << td({{"SystemLoad", 19852.0}}) << tel(19.852);
        QTest::newRow("system load 150 is nothing") << td({{"SystemLoad", ll(150)}}) << tel({});
        // Only the size of the power is kept, so -9000 mW and the unsigned pattern below both give
        // 9 W.
        QTest::newRow("negative battery power") << td({{"BatteryPower", ll(-9000)}}) << tel(9.0);
        QTest::newRow("unsigned pattern") << td({{"BatteryPower", ull(kTwo64Minus(9000))}}) << tel(9.0);
        // Too much power is dropped, not cut to a limit; the reading stays present without watts.
        QTest::newRow("200 W is no battery power") << td({{"BatteryPower", ll(200000)}}) << tel({});
        QTest::newRow("most negative battery power") << td({{"BatteryPower", ll(kInt64Min)}}) << tel({});
        QTest::newRow("0.15 W is nothing") << td({{"BatteryPower", ll(150)}}) << tel({});
        // Dividing by a doubtful voltage would give a doubtful current. Neither of them is
        // reported, only the watts.
        QTest::newRow("8 V is too low for a current")
            << td({{"BatteryPower", ll(9000)}}, {{"Voltage", ll(8000)}}) << tel(9.0);
    }
    void telemetry() {
        QFETCH(QVariantMap, entry);
        QFETCH(BatSourceReading, reading);
        COMPARE_READING(readBatteryTelemetry(entry), reading);
    }

    // No entry differs from an empty one: the empty map in smartBattery_data still gives a present
    // battery, while nullopt gives a reading with nothing but its name.
    void readersWithoutAnEntryGiveEmptyReadings() {
        COMPARE_READING(readBatterySmartBattery(std::nullopt), expected("SmartBattery"));
        COMPARE_READING(readBatteryGauge(std::nullopt), expected("Gauge"));
        COMPARE_READING(readBatteryTelemetry(std::nullopt), expected("Telemetry"));
    }

    // A QVariantHash is accepted and converted to a map. An empty dictionary counts as missing, so
    // callers need to handle only nullopt.
    void propDictKeepsOnlyDictionaries() {
        const QVariantHash hash{{"Watts", ll(45)}};
        const QVariantMap e{
            {"A", QVariantMap{{"Watts", ll(45)}}}, {"H", hash}, {"E", QVariantMap{}}, {"S", "text"}};
        QCOMPARE(battery::propDict(e, QStringLiteral("A")), QVariantMap({{"Watts", ll(45)}}));
        QCOMPARE(battery::propDict(e, QStringLiteral("H")), QVariantMap({{"Watts", ll(45)}}));
        QCOMPARE(battery::propDict(e, QStringLiteral("E")), std::nullopt);
        QCOMPARE(battery::propDict(e, QStringLiteral("S")), std::nullopt);
        QCOMPARE(battery::propDict(e, QStringLiteral("missing")), std::nullopt);
    }

    // Four readings are made in each row. The tools are run only on demand: pmset when IOPS lacks
    // a level or minutes, and both pmset and ioreg for the cross-check.
    void collectionOrder_data() {
        QTest::addColumn<bool>("iopsLevel");
        QTest::addColumn<bool>("iopsMinutes");
        QTest::addColumn<bool>("crossCheck");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("toolCalls");
        const QStringList four{"IOPS", "SmartBattery", "Gauge", "Telemetry"};
        // These strings must match the log format of FakeTools exactly, timeout included.
        const QString pmset = QStringLiteral("/usr/bin/pmset -g batt @5000");
        const QString ioreg =
            QStringLiteral("/usr/sbin/ioreg -rn AppleSmartBattery -c AppleSmartBattery @5000");
        QTest::newRow("level and minutes: four readings") << true << true << false << four << QStringList{};
        QTest::newRow("no minutes: pmset")
            << true << false << false << (four + QStringList{"pmset"}) << QStringList{pmset};
        // The registry does know a level of 57 in this test, so it is the gap in the IOPS reading
        // alone that calls for pmset.
        QTest::newRow("no level: pmset")
            << false << true << false << (four + QStringList{"pmset"}) << QStringList{pmset};
        QTest::newRow("cross-check") << true << true << true << (four + QStringList{"pmset", "ioreg"})
                                     << QStringList{pmset, ioreg};
    }
    void collectionOrder() {
        QFETCH(bool, iopsLevel);
        QFETCH(bool, iopsMinutes);
        QFETCH(bool, crossCheck);
        QFETCH(QStringList, names);
        QFETCH(QStringList, toolCalls);
        FakePowerSources sources;
        QVariantMap battery = internalBattery({});
        if (iopsLevel) battery.insert(QStringLiteral("Current Capacity"), ll(57));
        if (iopsMinutes) battery.insert(QStringLiteral("Time to Empty"), ll(123));
        sources.sources = QList<QVariantMap>{battery};
        FakeRegistry registry;
        registry.entry = QVariantMap{{"BatteryData", QVariantMap{{"StateOfCharge", ll(57)}}}};
        FakeTools tools;
        // The ioreg tool is left out of the outputs and so does not start. Its reading still has
        // to appear in the cross-check row, under its name.
        tools.outputs.insert(QStringLiteral("/usr/bin/pmset"), "Now drawing from 'Battery Power'\n");

        QList<BatSourceReading> readings;
        // The last argument receives the readings from before the merge, which is where their
        // order can be seen.
        readBattery({&sources, &registry, &tools}, crossCheck, &readings);
        QStringList got;
        for (const BatSourceReading& r : readings)
            got << r.name;
        QCOMPARE(got, names);
        QCOMPARE(tools.calls, toolCalls);
        QCOMPARE(registry.calls, 1); // one lookup feeds all three registry readers
        // One request must be enough for this source too, so that all conclusions rest on the same
        // state.
        QCOMPARE(sources.calls, 1);
    }

    // The sources disagree on purpose, so the snapshot shows which one won: IOPS and pmset say 85
    // %, the registry's state of charge says 50.
    void collectionMergesWhatTheSourcesSay() {
        FakePowerSources sources;
        sources.sources =
            QList<QVariantMap>{internalBattery({{"Current Capacity", ll(85)}, {"Is Charging", false}})};
        FakeRegistry registry;
        registry.entry =
            QVariantMap{{"AppleRawCurrentCapacity", ll(2500)},
                        {"AppleRawMaxCapacity", ll(5000)},
                        {"ExternalConnected", ll(0)},
                        {"IsCharging", ll(0)},
                        {"Voltage", ll(12000)},
                        {"InstantAmperage", ull(kTwo64Minus(1500))},
                        {"BatteryData", QVariantMap{{"StateOfCharge", ll(50)}, {"CycleCount", ll(155)}}}};
        FakeTools tools;
        // Only pmset has output. The ioreg tool fails to start and gives an unusable reading,
        // which still counts among the six.
        tools.outputs.insert(
            QStringLiteral("/usr/bin/pmset"),
            "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=1)\t85%; discharging; 4:19 "
            "remaining present: true\n");
        QList<BatSourceReading> readings;
        const BatSnap s = readBattery({&sources, &registry, &tools}, true, &readings);
        QCOMPARE(readings.size(), 6);
        QVERIFY(s.present);
        // 50 also equals the raw ratio of 2500 / 5000, so what this rules out is the 85 of the
        // other two sources.
        QCOMPARE(s.level, 50);
        QVERIFY(!s.charging);
        QVERIFY(!s.onAC);
        QCOMPARE(s.amperageMA, -1500);
        // The unsigned pattern is read as -1500 mA, and 1.5 A at 12 V is 18 W.
        QCOMPARE(s.chargeW, 18.0);
        QCOMPARE(s.cycles, 155);
        // 4:19 is 4 * 60 + 19 = 259. From the raw values a live estimate would give 100 minutes,
        // so a source's own time goes before it.
        QCOMPARE(s.minutes, 259); // pmset's time; the registry has none
        QVERIFY(!s.minutesIsLiveEstimate);
        QCOMPARE(s.sourcesLabel, QStringLiteral("sysfs + UPower + pmset"));
    }

    // All three source pointers are null. Each of the six readings must still be made, with none
    // of them usable, and the merge must end in the blank snapshot.
    void collectionWithoutSources() {
        QList<BatSourceReading> readings;
        const BatSnap s = readBattery({}, true, &readings);
        QCOMPARE(s, BatSnap{});
        QCOMPARE(readings.size(), 6);
        for (const BatSourceReading& r : readings)
            QVERIFY2(!r.ok(), qPrintable(r.name));
    }
};

QTEST_GUILESS_MAIN(TestBatteryReaders)
#include "tst_batteryreaders.moc"
