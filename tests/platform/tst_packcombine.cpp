/*
 * Checks how one or more Linux power supplies become a single battery reading. Each test writes
 * uevent text into a small store, which parses and summarises it into a scan; that scan then feeds
 * both the registry-style map and the list of power source descriptions. The inputs are in
 * millionths (µV, µA, µW, µWh, µAh), the results in mV, mA, mW, mAh, percent and minutes. The
 * tests care as much about keys that must be missing as about values, because an unknown figure
 * has to be left out and not shown as zero.
 */
#include "PropertyPath.h"
#include "platform/linux/PackCombine.h"

#include <QMap>
#include <QTest>

#include <cmath>
#include <optional>

using namespace tessal::platform;

namespace {

// Supplies as the folder scan hands them over: parsed from their uevent text, sorted by name.
class Supplies {
public:
    // Adds the supply, or replaces the one of that name.
    void add(const QString& name, const QByteArray& uevent) { m_uevents.insert(name, uevent); }

    // Builds a new scan from the stored texts on each call, so a test can replace a supply and ask
    // again without leftovers from the earlier state.
    PowerSupplyScan scan() const {
        std::vector<PowerSupply> supplies;
        // QMap iterates in key order, so BAT0 comes before BAT1 whatever the order of the add()
        // calls.
        for (auto it = m_uevents.cbegin(); it != m_uevents.cend(); ++it) {
            // The view points into the bytes held by the map, which stays unchanged during the
            // loop.
            PowerSupply s = parseUevent(
                std::string_view(it.value().constData(), static_cast<std::size_t>(it.value().size())));
            // The name is taken from the key, as the folder would give it, and overrides whatever
            // the parser left there.
            s.name = it.key().toUtf8();
            supplies.push_back(std::move(s));
        }
        return summarizeSupplies(std::move(supplies), true);
    }

private:
    QMap<QString, QByteArray> m_uevents;
};

// A short name for the lookup used all through these tests. Keys with a slash, such as
// BatteryData/Voltage, name a value inside a nested map.
constexpr auto at = &tessal::test::propertyAt;

// Every expected key is there as a qlonglong of that value; every absent key is missing.
void checkProperties(const QVariantMap& props, const QVariantMap& expected, const QStringList& absent) {
    // Keys that are in neither list are not looked at, so a row states just what it is about.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // An invalid variant stands for a missing key. This has to be told apart from a present 0,
        // which toLongLong() alone would not do.
        const QVariant v = at(props, it.key());
        QVERIFY2(v.isValid(), qPrintable(QStringLiteral("missing ") + it.key()));
        // Checked before the value, because toLongLong() would also convert a double or a text and
        // hide a wrong type.
        QVERIFY2(v.typeId() == QMetaType::LongLong,
                 qPrintable(it.key() + QStringLiteral(" is not a qlonglong")));
        // A failed check returns from this helper alone; the test that called it continues, with
        // the failure recorded.
        QVERIFY2(
            v.toLongLong() == it.value().toLongLong(),
            qPrintable(
                QStringLiteral("%1: %2, expected %3").arg(it.key(), v.toString(), it.value().toString())));
    }
    for (const QString& key : absent)
        QVERIFY2(!at(props, key).isValid(), qPrintable(QStringLiteral("unexpected ") + key));
}

// Holds a map when there is a battery and is empty when there is none, as adapterWithoutBattery
// shows. Callers check it before dereferencing.
std::optional<QVariantMap> registryOf(const Supplies& supplies) {
    return batteryRegistryEntry(supplies.scan());
}

// The second view of the same supplies. It is built from its own scan, so the two results can be
// compared without sharing state.
std::optional<QList<QVariantMap>> sourcesOf(const Supplies& supplies) {
    return powerSourceDescriptions(supplies.scan());
}

} // namespace

class TestPackCombine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One battery per row. The rows fall into groups: energy or charge figures, the sign of the
    // current, states, ranges, driver times, and rates that cannot be true.
    void batteryProperties_data() {
        QTest::addColumn<QByteArray>("uevent");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<QStringList>("absent");

        // 30 Wh / 11.1 V = 2703 mAh, 60 / 11.1 = 5405 and 72 / 11.1 = 6486; 18 W / 11.1 V = 1622
        // mA, negative because it discharges. Using the present 12.0 V would give 2500 mAh
        // instead. No CAPACITY line is given, so the 50 % comes from 30 of 60 Wh.
        QTest::newRow("energy-based, discharging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11100000\nPOWER_SUPPLY_VOLTAGE_NOW=12000000\n"
                          "POWER_SUPPLY_POWER_NOW=18000000\nPOWER_SUPPLY_ENERGY_NOW=30000000\n"
                          "POWER_SUPPLY_ENERGY_FULL=60000000\nPOWER_SUPPLY_ENERGY_FULL_DESIGN=72000000\n")
            // Everything at the design minimum of 11.1 V: mAh × V is the energy, mA × V the power.
            << QVariantMap{{"AppleRawCurrentCapacity", 2703LL},
                           {"AppleRawMaxCapacity", 5405LL},
                           {"DesignCapacity", 6486LL},
                           {"CurrentCapacity", 50LL},
                           {"Voltage", 11100LL},
                           {"AppleRawBatteryVoltage", 11100LL},
                           {"Amperage", -1622LL},
                           {"InstantAmperage", -1622LL},
                           {"IsCharging", 0LL},
                           {"FullyCharged", 0LL},
                           {"ExternalConnected", 0LL},
                           {"BatteryData/StateOfCharge", 50LL},
                           {"BatteryData/FccComp1", 5405LL},
                           {"BatteryData/DesignCapacity", 6486LL},
                           {"BatteryData/Voltage", 11100LL},
                           {"PowerTelemetryData/BatteryPower", -18000LL}}
            << QStringList{"CycleCount",    "BatteryData/CycleCount", "TimeRemaining", "AvgTimeToEmpty",
                           "AvgTimeToFull", "AdapterDetails",         "ChargerData"};
        // Without a present voltage, the design minimum converts energy and is the voltage reported.
        for (const char* voltageLine : {"", "POWER_SUPPLY_VOLTAGE_NOW=0\n"}) {
            // The voltage line goes into the row name to keep the two rows apart. A reading of 0
            // is treated like a missing one: 25 Wh / 10 V = 2500 mAh and 10 W / 10 V = 1000 mA in
            // both.
            QTest::addRow("energy-based, charging, voltage line \"%s\"",
                          QByteArray(voltageLine).trimmed().constData())
                << (QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n"
                               "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=10000000\nPOWER_SUPPLY_POWER_NOW=10000000\n"
                               "POWER_SUPPLY_ENERGY_NOW=25000000\nPOWER_SUPPLY_ENERGY_FULL=50000000\n") +
                    voltageLine)
                << QVariantMap{{"AppleRawCurrentCapacity", 2500LL},
                               {"AppleRawMaxCapacity", 5000LL},
                               {"CurrentCapacity", 50LL},
                               {"Amperage", 1000LL},
                               {"Voltage", 10000LL},
                               {"IsCharging", 1LL},
                               {"ExternalConnected", 1LL},
                               {"PowerTelemetryData/BatteryPower", 10000LL}}
                << QStringList{"DesignCapacity"};
        }
        // The level is a ratio of two energies and the power is given directly, so both survive.
        // Anything in mAh or mA needs a voltage and is left out.
        QTest::newRow("energy-based without any voltage")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_POWER_NOW=10000000\nPOWER_SUPPLY_ENERGY_NOW=25000000\n"
                          "POWER_SUPPLY_ENERGY_FULL=50000000\n")
            << QVariantMap{{"CurrentCapacity", 50LL}, {"PowerTelemetryData/BatteryPower", -10000LL}}
            << QStringList{"AppleRawCurrentCapacity", "AppleRawMaxCapacity", "Amperage", "Voltage"};
        // Charge figures need no voltage: 4,000,000 µAh is 4000 mAh. The power does need it: 2.0 A
        // × 12.5 V = 25,000 mW, positive because it flows in. No remaining time appears, since the
        // driver gives none.
        QTest::newRow("charge-based, charging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\nPOWER_SUPPLY_PRESENT=1\n"
                          "POWER_SUPPLY_CYCLE_COUNT=412\nPOWER_SUPPLY_VOLTAGE_NOW=12500000\n"
                          "POWER_SUPPLY_CURRENT_NOW=2000000\nPOWER_SUPPLY_CHARGE_FULL_DESIGN=5200000\n"
                          "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_NOW=4000000\n"
                          "POWER_SUPPLY_CAPACITY=80\nPOWER_SUPPLY_CONSTANT_CHARGE_CURRENT=2500000\n")
            << QVariantMap{{"AppleRawCurrentCapacity", 4000LL},
                           {"AppleRawMaxCapacity", 5000LL},
                           {"DesignCapacity", 5200LL},
                           {"CurrentCapacity", 80LL},
                           {"CycleCount", 412LL},
                           {"BatteryData/CycleCount", 412LL},
                           {"Amperage", 2000LL},
                           {"IsCharging", 1LL},
                           {"FullyCharged", 0LL},
                           {"ExternalConnected", 1LL},
                           {"PowerTelemetryData/BatteryPower", 25000LL},
                           {"ChargerData/ChargingCurrent", 2500LL}}
            << QStringList{"TimeRemaining"};
        // The driver gives a plain magnitude and the state supplies the sign: 11.974 V × 1.053 A =
        // 12.609 W, going out.
        QTest::newRow("unsigned current while discharging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=11974000\nPOWER_SUPPLY_CURRENT_NOW=1053000\n")
            << QVariantMap{{"Amperage", -1053LL}, {"PowerTelemetryData/BatteryPower", -12609LL}}
            << QStringList{};
        // The value is negative already. Negating it again because of the state would turn the
        // drain into a charge.
        QTest::newRow("driver-signed current keeps its sign")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_CURRENT_NOW=-1500000\n")
            << QVariantMap{{"Amperage", -1500LL}, {"PowerTelemetryData/BatteryPower", -18000LL}}
            << QStringList{};
        // No adapter is listed, so external power is inferred from the state: a full battery
        // counts as connected.
        QTest::newRow("full")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Full\nPOWER_SUPPLY_CAPACITY=100\n"
                          "POWER_SUPPLY_CURRENT_NOW=0\nPOWER_SUPPLY_VOLTAGE_NOW=12900000\n")
            << QVariantMap{{"FullyCharged", 1LL},
                           {"IsCharging", 0LL},
                           {"ExternalConnected", 1LL},
                           {"Amperage", 0LL},
                           {"CurrentCapacity", 100LL}}
            << QStringList{};
        // A battery that holds at 80 % is neither charging nor full, but the state still implies
        // external power.
        QTest::newRow("not charging")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Not charging\nPOWER_SUPPLY_CAPACITY=80\n")
            << QVariantMap{{"FullyCharged", 0LL}, {"IsCharging", 0LL}, {"ExternalConnected", 1LL}}
            << QStringList{};
        // The state says nothing about external power, so that key is missing. A 0 here would
        // claim that the machine runs on battery.
        QTest::newRow("unknown status")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Unknown\nPOWER_SUPPLY_CAPACITY=80\n")
            << QVariantMap{{"FullyCharged", 0LL}, {"IsCharging", 0LL}} << QStringList{"ExternalConnected"};
        QTest::newRow("no status line")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=80\n")
            << QVariantMap{{"IsCharging", 0LL}} << QStringList{"ExternalConnected"};
        // 150 is not a percentage and is dropped; 3000 of 4000 mAh gives 75. The level and the
        // state of charge must agree on the fallback.
        QTest::newRow("percent out of range falls back to the ratio")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=150\n"
                   "POWER_SUPPLY_CHARGE_NOW=3000000\nPOWER_SUPPLY_CHARGE_FULL=4000000\n")
            << QVariantMap{{"CurrentCapacity", 75LL}, {"BatteryData/StateOfCharge", 75LL}} << QStringList{};
        // There is nothing to expect here: the row is about the two missing cycle count keys.
        QTest::newRow("cycle count 0 means unsupported")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CYCLE_COUNT=0\nPOWER_SUPPLY_CAPACITY=80\n")
            << QVariantMap{} << QStringList{"CycleCount", "BatteryData/CycleCount"};
        // 5400 s are 90 minutes. The time to full is 0, which is no figure, so its key is left out
        // instead of promising a full battery now.
        QTest::newRow("driver times while discharging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_TIME_TO_EMPTY_NOW=5400\nPOWER_SUPPLY_TIME_TO_FULL_NOW=0\n")
            << QVariantMap{{"TimeRemaining", 90LL}, {"AvgTimeToEmpty", 90LL}} << QStringList{"AvgTimeToFull"};
        // 1830 s are 30.5 minutes and round up to 31. Both averages are given, but the remaining
        // time follows the direction of flow and so uses the time to full.
        QTest::newRow("driver times while charging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n"
                          "POWER_SUPPLY_TIME_TO_EMPTY_NOW=36000\nPOWER_SUPPLY_TIME_TO_FULL_NOW=1830\n")
            << QVariantMap{{"TimeRemaining", 31LL}, {"AvgTimeToFull", 31LL}, {"AvgTimeToEmpty", 600LL}}
            << QStringList{};
        // Some of these do not fit a signed 64-bit integer, and others fit but are impossible. The
        // current is the smallest 64-bit value, whose sign cannot be flipped without overflow. One
        // bad figure must not spoil the others: the full capacity and the voltage are still there.
        QTest::newRow("huge and negative figures are left out")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                   "POWER_SUPPLY_CAPACITY=99999999999\nPOWER_SUPPLY_CHARGE_NOW=99999999999999999999\n"
                   "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_FULL_DESIGN=-5\n"
                   "POWER_SUPPLY_ENERGY_FULL_DESIGN=9000000000000000000\nPOWER_SUPPLY_VOLTAGE_NOW=12000000\n"
                   "POWER_SUPPLY_CURRENT_NOW=-9223372036854775808\nPOWER_SUPPLY_CYCLE_COUNT=4294967296\n"
                   "POWER_SUPPLY_TIME_TO_EMPTY_NOW=9223372036854775807\n")
            << QVariantMap{{"AppleRawMaxCapacity", 5000LL}, {"Voltage", 12000LL}}
            << QStringList{"AppleRawCurrentCapacity", "CurrentCapacity", "DesignCapacity", "Amperage",
                           "PowerTelemetryData",      "CycleCount",      "TimeRemaining",  "AvgTimeToEmpty"};
        // Rates as drivers report them, and rates no pack has.
        // Older kernels: an energy-based pack without POWER_NOW has its rate in CURRENT_NOW, in µW.
        QTest::newRow("energy-based, rate in CURRENT_NOW")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=7400000\nPOWER_SUPPLY_VOLTAGE_NOW=7982000\n"
                          "POWER_SUPPLY_CURRENT_NOW=16380000\nPOWER_SUPPLY_ENERGY_FULL=44611000\n"
                          "POWER_SUPPLY_ENERGY_NOW=39459000\n")
            << QVariantMap{{"PowerTelemetryData/BatteryPower", -16380LL},
                           {"Amperage", -2214LL},
                           {"Voltage", 7400LL},
                           {"AppleRawCurrentCapacity", 5332LL}}
            << QStringList{};
        // The charge figures decide how CURRENT_NOW is read: 1.5 A × 12.0 V = 18 W. Taken as µW,
        // as in the row above, it would be just 1.5 W.
        QTest::newRow("charge-based, CURRENT_NOW is a current")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_CURRENT_NOW=1500000\n"
                          "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_NOW=2500000\n")
            << QVariantMap{{"PowerTelemetryData/BatteryPower", -18000LL}, {"Amperage", -1500LL}}
            << QStringList{};
        // The conversion also works the other way: 6 W / 12 V = 500 mA, positive while charging.
        QTest::newRow("charge-based, POWER_NOW alone")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_POWER_NOW=6000000\n"
                          "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_NOW=2500000\n")
            << QVariantMap{{"PowerTelemetryData/BatteryPower", 6000LL}, {"Amperage", 500LL}} << QStringList{};
        // 900 W is far beyond a laptop battery. The power and the currents derived from it go
        // together, while the level, which does not depend on the rate, stays.
        QTest::newRow("absurd POWER_NOW")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_POWER_NOW=900000000\n"
                          "POWER_SUPPLY_ENERGY_FULL=50000000\nPOWER_SUPPLY_ENERGY_NOW=25000000\n")
            << QVariantMap{{"CurrentCapacity", 50LL}}
            << QStringList{"PowerTelemetryData", "Amperage", "InstantAmperage"};
        // 65,535 A is rejected before it is multiplied, so neither the current nor a power made
        // from it appears.
        QTest::newRow("absurd current")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_CURRENT_NOW=65535000000\n"
                          "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_NOW=2500000\n")
            << QVariantMap{{"CurrentCapacity", 50LL}} << QStringList{"PowerTelemetryData", "Amperage"};
    }
    void batteryProperties() {
        QFETCH(QByteArray, uevent);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, absent);
        Supplies tree;
        tree.add(QStringLiteral("BAT0"), uevent);
        const auto props = registryOf(tree);
        // The optional is dereferenced right after this, so the check must stop the test when no
        // battery was recognised.
        QVERIFY(props);
        checkProperties(*props, expected, absent);
    }

    // The battery is the same in all rows except for its state. What varies is the set of other
    // supplies and which side wins when they disagree with that state.
    void adaptersDecideExternalPower_data() {
        QTest::addColumn<QByteArrayList>("others"); // each "FOLDER\nuevent"
        QTest::addColumn<QByteArray>("batteryStatus");
        QTest::addColumn<int>("external");    // 1, 0, -1: left out
        QTest::addColumn<qlonglong>("watts"); // -1: no AdapterDetails

        // A battery can drain while the charger is connected, so the adapter decides. It gives no
        // voltage or current limit, and so no wattage.
        QTest::newRow("mains online")
            << QByteArrayList{"AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n"}
            << QByteArray("Discharging") << 1 << -1LL;
        // "Not charging" by itself implies external power, as a row of batteryProperties shows. An
        // adapter that says it is offline overrides that.
        QTest::newRow("mains offline beats the battery state")
            << QByteArrayList{"AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n"}
            << QByteArray("Not charging") << 0 << -1LL;
        // One online adapter is enough, whatever the others say. Its rating is 20 V × 3.25 A = 65
        // W.
        QTest::newRow("usb-c online next to offline mains")
            << QByteArrayList{"AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n",
                              "ucsi-source-psy-USBC000:001\nPOWER_SUPPLY_TYPE=USB\nPOWER_SUPPLY_ONLINE=1\n"
                              "POWER_SUPPLY_VOLTAGE_MAX=20000000\nPOWER_SUPPLY_CURRENT_MAX=3250000\n"}
            << QByteArray("Charging") << 1 << 65LL;
        // The same rating as above, but from an adapter that is offline, so it must not be shown
        // as the connected charger.
        QTest::newRow("offline adapter reports no rating")
            << QByteArrayList{"ADP1\nPOWER_SUPPLY_TYPE=USB_C\nPOWER_SUPPLY_ONLINE=0\n"
                              "POWER_SUPPLY_VOLTAGE_MAX=20000000\nPOWER_SUPPLY_CURRENT_MAX=3250000\n"}
            << QByteArray("Discharging") << 0 << -1LL;
        // Both supplies report online and yet belong to attached devices. With them left out there
        // is no adapter, and the discharging state yields 0.
        QTest::newRow("device-scope supplies are not mains")
            << QByteArrayList{"hid-mouse-battery\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\n"
                              "POWER_SUPPLY_ONLINE=1\nPOWER_SUPPLY_CAPACITY=53\n",
                              "dock-usb\nPOWER_SUPPLY_TYPE=USB\nPOWER_SUPPLY_SCOPE=Device\nPOWER_SUPPLY_"
                              "ONLINE=1\n"}
            << QByteArray("Discharging") << 0 << -1LL;
        // With neither an adapter nor a telling state, the answer is left open.
        QTest::newRow("no adapter, unknown state") << QByteArrayList{} << QByteArray("Unknown") << -1 << -1LL;
        // Here the adapter supplies what the battery state could not.
        QTest::newRow("unknown state, mains online")
            << QByteArrayList{"ACAD\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n"}
            << QByteArray("Unknown") << 1 << -1LL;
    }
    void adaptersDecideExternalPower() {
        QFETCH(QByteArrayList, others);
        QFETCH(QByteArray, batteryStatus);
        QFETCH(int, external);
        QFETCH(qlonglong, watts);
        Supplies tree;

        // 61 % differs from the mouse's 53 on purpose, so a mix-up of the two batteries shows in
        // the level.
        tree.add(QStringLiteral("BAT0"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=61\n"
                                         "POWER_SUPPLY_STATUS=" +
                                             batteryStatus + "\n");
        for (const QByteArray& supply : others) {
            // The first line is the folder name and the rest is the uevent text. A line break is
            // used as separator because a folder name may contain colons, as the USB-C one does.
            const qsizetype nl = supply.indexOf('\n');
            tree.add(QString::fromUtf8(supply.left(nl)), supply.mid(nl + 1));
        }
        const auto props = registryOf(tree);
        QVERIFY(props);
        QCOMPARE(at(*props, QStringLiteral("CurrentCapacity")).toLongLong(), 61); // never the mouse's 53
        const QVariant ext = at(*props, QStringLiteral("ExternalConnected"));
        // A missing key and a 0 mean different things, so -1 tests for absence and the other two
        // for the value.
        if (external < 0)
            QVERIFY(!ext.isValid());
        else
            QCOMPARE(ext.toLongLong(), qlonglong{external});
        const QVariant w = at(*props, QStringLiteral("AdapterDetails/Watts"));
        if (watts < 0)
            QVERIFY(!w.isValid());
        else
            QCOMPARE(w.toLongLong(), watts);
        const auto sources = sourcesOf(tree);
        // The size is checked before first() is used. The device battery must not show up as a
        // second source.
        QVERIFY(sources && sources->size() == 1);
        // The second view has to tell the same story as the registry; where the registry leaves
        // the key out, the text here is empty.
        QCOMPARE(sources->first().value(QStringLiteral("Power Source State")).toString(),
                 external == 1   ? QStringLiteral("AC Power")
                 : external == 0 ? QStringLiteral("Battery Power")
                                 : QString());
    }

    // How the first row comes about: full charge is 4000 + 2000 = 6000 mAh, and 70 Wh / 6 Ah =
    // 11.667 V. The present charge is 6000 × 47 / 70 = 4029 mAh, the current 17.5 W / 11.667 V =
    // 1500 mA, the time 47 / 17.5 h = 161 minutes. The cycle count is the higher of 120 and 300,
    // not their sum.
    void twoBatteriesAreCombined_data() {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<QStringList>("absent");
        // BAT0: 3000 of 4000 mAh at 12.0 V, discharging at 1.0 A.
        // In energy: 36 + 11 of 48 + 22 Wh (67 %), 12 + 5.5 W out; expressed at 70 Wh / 6 Ah.
        QTest::newRow("both discharging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CYCLE_"
                          "COUNT=300\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=11000000\nPOWER_SUPPLY_CURRENT_NOW=500000\n"
                          "POWER_SUPPLY_CHARGE_NOW=1000000\nPOWER_SUPPLY_CHARGE_FULL=2000000\n"
                          "POWER_SUPPLY_CHARGE_FULL_DESIGN=2100000\nPOWER_SUPPLY_CAPACITY=50\n")
            << QVariantMap{{"AppleRawCurrentCapacity", 4029LL},
                           {"AppleRawMaxCapacity", 6000LL},
                           {"DesignCapacity", 6300LL},
                           {"CurrentCapacity", 67LL},
                           {"Amperage", -1500LL},
                           {"Voltage", 11667LL},
                           {"TimeRemaining", 161LL},
                           {"AvgTimeToEmpty", 161LL},
                           {"CycleCount", 300LL},
                           {"IsCharging", 0LL},
                           {"ExternalConnected", 0LL},
                           {"PowerTelemetryData/BatteryPower", -17500LL}}
            << QStringList{};
        // BAT1 takes 24 W and BAT0 gives 12 W, so 12 W flow in. The packs hold 72 Wh in 6 Ah, a
        // voltage of 12.0 V, hence +1000 mA. The level is 48 of 72 Wh, 67 %.
        QTest::newRow("one charging")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\nPOWER_SUPPLY_CAPACITY=50\n"
                   "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_CURRENT_NOW=2000000\n"
                   "POWER_SUPPLY_CHARGE_NOW=1000000\nPOWER_SUPPLY_CHARGE_FULL=2000000\n")
            << QVariantMap{{"IsCharging", 1LL},
                           {"ExternalConnected", 1LL},
                           {"Amperage", 1000LL},
                           {"CurrentCapacity", 67LL},
                           {"FullyCharged", 0LL}}
            << QStringList{"DesignCapacity"}; // one battery gives no design capacity
        // BAT0 draws 12 W while BAT1 takes 2.5 W: the packs together drain, whatever BAT1 says.
        QTest::newRow("one charging slower than the other drains")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\nPOWER_SUPPLY_CAPACITY=50\n"
                   "POWER_SUPPLY_VOLTAGE_NOW=12500000\nPOWER_SUPPLY_CURRENT_NOW=200000\n"
                   "POWER_SUPPLY_CHARGE_NOW=1000000\nPOWER_SUPPLY_CHARGE_FULL=2000000\n")
            << QVariantMap{{"IsCharging", 0LL},
                           {"ExternalConnected", 1LL}, // a pack only charges from external power
                           {"PowerTelemetryData/BatteryPower", -9500LL},
                           {"AvgTimeToEmpty", 306LL}, // 36 + 12.5 Wh at 9.5 W
                           {"TimeRemaining", 306LL},
                           {"FullyCharged", 0LL}}
            << QStringList{"AvgTimeToFull"};
        // The slot is empty, so its capacity of 0 must not pull the level down: all figures are
        // those of BAT0 alone.
        QTest::newRow("absent second battery is ignored")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_PRESENT=0\nPOWER_SUPPLY_CAPACITY=0\n")
            << QVariantMap{{"AppleRawCurrentCapacity", 3000LL},
                           {"CurrentCapacity", 75LL},
                           {"DesignCapacity", 4200LL}}
            << QStringList{};
    }
    void twoBatteriesAreCombined() {
        QFETCH(QByteArray, second);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, absent);
        Supplies tree;

        // The first battery is the same in all rows; the second one comes from the row. Its
        // capacity line matches its charge figures, 3000 of 4000 mAh.
        tree.add(QStringLiteral("BAT0"),
                 "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                 "POWER_SUPPLY_CYCLE_COUNT=120\nPOWER_SUPPLY_VOLTAGE_NOW=12000000\n"
                 "POWER_SUPPLY_CURRENT_NOW=1000000\nPOWER_SUPPLY_CHARGE_NOW=3000000\n"
                 "POWER_SUPPLY_CHARGE_FULL=4000000\nPOWER_SUPPLY_CHARGE_FULL_DESIGN=4200000\n"
                 "POWER_SUPPLY_CAPACITY=75\n");
        tree.add(QStringLiteral("BAT1"), second);
        const auto props = registryOf(tree);
        QVERIFY(props);
        checkProperties(*props, expected, absent);
    }

    // Packs together fill or drain as their net power says; without a clear figure their states decide
    // when they agree.
    void netFlowOfPacks_data() {
        // The two flags say whether any pack reports that state, so both can be true at once. The
        // figure is the sum over the packs in µW, positive when energy flows in.
        QTest::addColumn<bool>("anyCharging");
        QTest::addColumn<bool>("anyDischarging");
        QTest::addColumn<double>("netUW"); // NaN: no figure
        QTest::addColumn<int>("flow");
        // A column of doubles cannot hold an empty optional, so NaN marks "no figure" and the test
        // turns it back.
        const double none = std::nan("");
        // Passed as int, so the enumeration needs no metatype to become a column.
        const int in = static_cast<int>(FlowDirection::In);
        const int out = static_cast<int>(FlowDirection::Out);
        const int still = static_cast<int>(FlowDirection::None);
        // 2.5 W − 13 W = −10.5 W. The flags contradict each other, and the figure settles it.
        QTest::newRow("2.5 W in, 13 W out") << true << true << -10.5e6 << out;
        QTest::newRow("13 W in, 2.5 W out") << true << true << 10.5e6 << in;
        // 50 mW is tiny, but the one state reported agrees with its sign, so it counts as
        // charging. The next row has the same size with mixed states and counts as no flow.
        QTest::newRow("a charging pack's trickle") << true << false << 50000.0 << in;
        QTest::newRow("both ways, within the dead band") << true << true << -50000.0 << still;
        // 3 W is a clear figure, and it outweighs the state that says the opposite.
        QTest::newRow("a discharging state with power flowing in") << false << true << 3e6 << in;
        QTest::newRow("no figure, charging") << true << false << none << in;
        QTest::newRow("no figure, discharging") << false << true << none << out;
        // Without a figure, opposite states cancel out and no direction is claimed.
        QTest::newRow("no figure, both") << true << true << none << still;
        QTest::newRow("no figure, neither") << false << false << none << still;
    }
    void netFlowOfPacks() {
        QFETCH(bool, anyCharging);
        QFETCH(bool, anyDischarging);
        QFETCH(double, netUW);
        QFETCH(int, flow);
        // NaN has to be caught here: it compares false with everything and would otherwise reach
        // netFlow() as if it were a measured figure.
        const std::optional<double> net = std::isnan(netUW) ? std::nullopt : std::optional<double>(netUW);
        QCOMPARE(static_cast<int>(netFlow(anyCharging, anyDischarging, net)), flow);
    }

    // Two energy-based packs at different voltages: combined in energy, not in mAh taken at each
    // pack's present voltage, and the watts are the packs' own watts summed.
    void twoPacksAreOneStoreOfEnergy() {
        Supplies tree;
        // This pack is at 93 % and the larger one at 28 %. The mean of the two would be about 60
        // %, far from the 45 % that their energies give.
        tree.add(QStringLiteral("BAT0"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                         "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11460000\n"
                                         "POWER_SUPPLY_VOLTAGE_NOW=12870000\n"
                                         "POWER_SUPPLY_POWER_NOW=7750000\nPOWER_SUPPLY_ENERGY_FULL=23480000\n"
                                         "POWER_SUPPLY_ENERGY_NOW=21900000\nPOWER_SUPPLY_CAPACITY=93\n");
        // The state is unknown and the rate 0, so this pack adds energy to the store but no power.
        // The direction comes from the first pack.
        tree.add(QStringLiteral("BAT1"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Unknown\n"
                                         "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=10800000\n"
                                         "POWER_SUPPLY_VOLTAGE_NOW=10510000\n"
                                         "POWER_SUPPLY_POWER_NOW=0\nPOWER_SUPPLY_ENERGY_FULL=66020000\n"
                                         "POWER_SUPPLY_ENERGY_NOW=18370000\nPOWER_SUPPLY_CAPACITY=28\n");
        const auto props = registryOf(tree);
        QVERIFY(props);
        // 40.27 of 89.50 Wh, 7.75 W out: 45 %, 312 minutes.
        checkProperties(*props,
                        {{"CurrentCapacity", 45LL},
                         {"BatteryData/StateOfCharge", 45LL},
                         {"PowerTelemetryData/BatteryPower", -7750LL},
                         {"TimeRemaining", 312LL},
                         {"AvgTimeToEmpty", 312LL}},
                        {"AvgTimeToFull"});
        // mA × mV gives µW, so dividing by a million gives watts. This checks that the reported
        // current and voltage belong together and multiply to the packs' real power.
        const double watts = at(*props, QStringLiteral("Amperage")).toDouble() *
                             at(*props, QStringLiteral("Voltage")).toDouble() / 1e6;
        // The current and the voltage are rounded to whole mA and mV. Half a mA at about 11 V is
        // some 5 mW, so 10 mW is enough room.
        QVERIFY2(std::fabs(watts + 7.75) < 0.01, qPrintable(QString::number(watts)));
        // Each pack's full capacity keeps its own mAh: 23.48 / 11.46 + 66.02 / 10.8 Ah.
        QCOMPARE(at(*props, QStringLiteral("AppleRawMaxCapacity")).toLongLong(), 2049 + 6113);
        // Both packs appear as one source, whose level and time must match the registry's.
        const auto sources = sourcesOf(tree);
        QCOMPARE(sources->first().value(QStringLiteral("Current Capacity")).toLongLong(), 45);
        QCOMPARE(sources->first().value(QStringLiteral("Time to Empty")).toLongLong(), 312);
    }

    // A pack without the figures a combination needs: the registry gives no level, capacities or
    // times (the daemon's own combination decides), the sysfs source only the mean as a last resort.
    void packsThatCannotBeCombined() {
        // BAT1 gives a percentage and nothing else. Without its energy there is no telling how
        // much its 20 % weighs against the 90 % of BAT0.
        Supplies tree;
        tree.add(QStringLiteral("BAT0"),
                 "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                 "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_POWER_NOW=6000000\n"
                 "POWER_SUPPLY_ENERGY_FULL=20000000\nPOWER_SUPPLY_ENERGY_NOW=18000000\n"
                 "POWER_SUPPLY_CAPACITY=90\nPOWER_SUPPLY_TIME_TO_EMPTY_NOW=10800\n");
        tree.add(QStringLiteral("BAT1"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Unknown\n"
                                         "POWER_SUPPLY_CAPACITY=20\n");
        const auto props = registryOf(tree);
        QVERIFY(props);
        // The power is still known, since one pack reports a rate and it can be summed. The level,
        // charge and times would need the energy of both packs.
        checkProperties(*props, {{"PowerTelemetryData/BatteryPower", -6000LL}},
                        {"CurrentCapacity", "BatteryData/StateOfCharge", "AppleRawCurrentCapacity",
                         "AppleRawMaxCapacity", "TimeRemaining", "AvgTimeToEmpty"});
        const auto sources = sourcesOf(tree);
        // (90 + 20) / 2 = 55, a plain mean that ignores the size of the packs.
        QCOMPARE(sources->first().value(QStringLiteral("Current Capacity")).toLongLong(), 55);
        // BAT0's driver promises 180 minutes, but for that pack alone. It must not pass for the
        // time of both, so the value is -1, which stands for unknown.
        QCOMPARE(sources->first().value(QStringLiteral("Time to Empty")).toLongLong(), -1);
    }

    // An energy-based pack's mAh, mA and voltage do not move with the present voltage.
    void energyFiguresStayPutWhileTheVoltageMoves() {
        Supplies tree;
        // Remembers the result of the first round; it is empty until then.
        std::optional<QVariantMap> first;
        for (const QByteArray& volts : {QByteArray("12600000"), QByteArray("11200000")}) {

            // The same name is used in both rounds, so the second text replaces the first and
            // there is one battery throughout.
            tree.add(QStringLiteral("BAT0"),
                     "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                     "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11400000\nPOWER_SUPPLY_VOLTAGE_NOW=" +
                         volts +
                         "\nPOWER_SUPPLY_POWER_NOW=11400000\nPOWER_SUPPLY_ENERGY_NOW=28500000\n"
                         "POWER_SUPPLY_ENERGY_FULL=57000000\nPOWER_SUPPLY_ENERGY_FULL_DESIGN="
                         "60000000\n");
            const auto props = registryOf(tree);
            QVERIFY(props);
            // All figures are taken at 11.4 V: 28.5 Wh give 2500 mAh, 57 give 5000, 60 give 5263,
            // and 11.4 W give 1000 mA. At the present voltage of 12.6 V the full capacity would
            // read 4524 mAh.
            checkProperties(*props,
                            {{"AppleRawCurrentCapacity", 2500LL},
                             {"AppleRawMaxCapacity", 5000LL},
                             {"DesignCapacity", 5263LL},
                             {"Amperage", -1000LL},
                             {"Voltage", 11400LL}},
                            {});
            // Compares the whole maps, so a key that is not listed above cannot drift with the
            // voltage either.
            if (first) QCOMPARE(*props, *first);
            first = props;
        }
    }

    void adapterWithoutBattery_data() {
        QTest::addColumn<QByteArray>("online");
        QTest::addColumn<QString>("state");
        QTest::newRow("online") << QByteArray("1") << QStringLiteral("AC Power");
        QTest::newRow("offline") << QByteArray("0") << QStringLiteral("Battery Power");
    }
    void adapterWithoutBattery() {
        QFETCH(QByteArray, online);
        QFETCH(QString, state);
        Supplies tree;
        // The text ends without a line break, so the parser must also accept a last line that is
        // not closed.
        tree.add(QStringLiteral("AC"), "POWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=" + online);
        // No battery means no registry entry at all, not an entry full of zeros. The source list
        // still has one item, which carries the adapter's state.
        QVERIFY(!registryOf(tree));
        const auto sources = sourcesOf(tree);
        QVERIFY(sources && sources->size() == 1);
        // A reference into the list inside the optional, valid as long as that local variable
        // lives.
        const QVariantMap& d = sources->first();
        QCOMPARE(d.value(QStringLiteral("Is Present")), QVariant(false));
        QCOMPARE(d.value(QStringLiteral("Power Source State")).toString(), state);
        // The level key itself must be missing; a 0 would look like an empty battery.
        QVERIFY(!d.contains(QStringLiteral("Current Capacity")));
    }

    void bothBatteriesFullIsFullyCharged() {
        Supplies tree;
        const QByteArray full =
            "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Full\nPOWER_SUPPLY_CAPACITY=100\n";
        tree.add(QStringLiteral("BAT0"), full);
        // One full pack is not enough while the other is still charging. This one reports no
        // capacity, so its state alone has to keep the result at 0.
        tree.add(QStringLiteral("BAT1"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n");
        QCOMPARE(at(*registryOf(tree), QStringLiteral("FullyCharged")).toLongLong(), 0);
        // Replaces BAT1 under the same name, so now both packs are full.
        tree.add(QStringLiteral("BAT1"), full);
        QCOMPARE(at(*registryOf(tree), QStringLiteral("FullyCharged")).toLongLong(), 1);
    }

    void powerSourceTimesComeFromTheDriver() {
        Supplies tree;
        // The battery gives no energy, charge or rate, so the time can come from nowhere but the
        // driver's own figure.
        tree.add(QStringLiteral("BAT0"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                         "POWER_SUPPLY_CAPACITY=64\nPOWER_SUPPLY_TIME_TO_EMPTY_NOW=7230\n");
        const auto sources = sourcesOf(tree);
        QVERIFY(sources && sources->size() == 1);
        const QVariantMap& d = sources->first();
        QCOMPARE(d.value(QStringLiteral("Current Capacity")).toLongLong(), 64);
        QCOMPARE(d.value(QStringLiteral("Time to Empty")).toLongLong(), 121); // 120.5 rounds up
        // There is no time to full while discharging. This view gives -1 for that, where the
        // registry leaves the key out.
        QCOMPARE(d.value(QStringLiteral("Time to Full Charge")).toLongLong(), -1);
        // The flag is a real bool here, while the registry gives its flags as qlonglong; a reader
        // of one must not assume the type of the other.
        QCOMPARE(d.value(QStringLiteral("Is Charging")).typeId(), QMetaType::Bool);
    }
};

// These tests need no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestPackCombine)
#include "tst_packcombine.moc"
