#include "FakeClock.h"
#include "PowerSupplyTree.h"
#include "platform/linux/SysfsPowerSupply.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

using namespace tessal;
using namespace tessal::platform;
using tessal::test::PowerSupplyTree;

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

using Files = QMap<QString, QByteArray>;

const Files kTypeBattery{{QStringLiteral("type"), QByteArrayLiteral("Battery\n")}};

// A value inside a property map; "BatteryData/FccComp1" looks into a nested map.
QVariant at(const QVariantMap& map, const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    QVariant v = map;
    for (const QString& p : parts) {
        if (v.typeId() != QMetaType::QVariantMap) return {};
        const QVariantMap m = v.toMap();
        if (!m.contains(p)) return {};
        v = m.value(p);
    }
    return v;
}

std::optional<QVariantMap> registryOf(const QString& root) {
    return SysfsBatteryRegistry::propertiesFor(SysfsPowerSupplyTree::scanFolder(root));
}

std::optional<QList<QVariantMap>> sourcesOf(const QString& root) {
    return SysfsPowerSources::descriptionsFor(SysfsPowerSupplyTree::scanFolder(root));
}

QString sample(const char* file) {
    return QStringLiteral(TESSAL_REAL_WORLD_FIXTURES "/uevent/") + QLatin1String(file);
}

void writeText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every expected key is there as a qlonglong of that value; every absent key is missing.
void checkProperties(const QVariantMap& props, const QVariantMap& expected, const QStringList& absent) {
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant v = at(props, it.key());
        QVERIFY2(v.isValid(), qPrintable(QStringLiteral("missing ") + it.key()));
        QVERIFY2(v.typeId() == QMetaType::LongLong,
                 qPrintable(it.key() + QStringLiteral(" is not a qlonglong")));
        QVERIFY2(
            v.toLongLong() == it.value().toLongLong(),
            qPrintable(
                QStringLiteral("%1: %2, expected %3").arg(it.key(), v.toString(), it.value().toString())));
    }
    for (const QString& key : absent)
        QVERIFY2(!at(props, key).isValid(), qPrintable(QStringLiteral("unexpected ") + key));
}

} // namespace

class TestSysfsPowerSupply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesKernelIntegers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("zero") << QByteArray("0") << std::optional<qint64>(0);
        QTest::newRow("micro-volts") << QByteArray("12473000") << std::optional<qint64>(12473000);
        QTest::newRow("signed") << QByteArray("-1053000") << std::optional<qint64>(-1053000);
        QTest::newRow("plus sign") << QByteArray("+5") << std::optional<qint64>(5);
        QTest::newRow("padded") << QByteArray(" 42\t\r") << std::optional<qint64>(42);
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << std::optional<qint64>(INT64_MAX);
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << std::optional<qint64>(INT64_MIN);
        QTest::newRow("one past max") << QByteArray("9223372036854775808") << std::optional<qint64>();
        QTest::newRow("one past min") << QByteArray("-9223372036854775809") << std::optional<qint64>();
        QTest::newRow("twenty digits") << QByteArray("99999999999999999999") << std::optional<qint64>();
        QTest::newRow("empty") << QByteArray("") << std::optional<qint64>();
        QTest::newRow("sign alone") << QByteArray("-") << std::optional<qint64>();
        QTest::newRow("trailing junk") << QByteArray("12abc") << std::optional<qint64>();
        QTest::newRow("decimal") << QByteArray("1.5") << std::optional<qint64>();
        QTest::newRow("inner space") << QByteArray("1 2") << std::optional<qint64>();
        QTest::newRow("non-utf8") << QByteArray("5\xff") << std::optional<qint64>();
    }
    void parsesKernelIntegers() {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(parseSupplyInt(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))),
                 expected);
    }

    void ueventParsingIgnoresWhatIsNotAnAssignment() {
        QByteArray text = QByteArrayLiteral("garbage line\n"
                                            "=novalue\n"
                                            "POWER_SUPPLY_=x\n"
                                            "POWER_SUPPLY_CAPACITY\n"
                                            "  POWER_SUPPLY_TYPE = Battery \r\n"
                                            "POWER_SUPPLY_CAPACITY= 77 \r\n"
                                            "\xff\xfe\xfd\n"
                                            "POWER_SUPPLY_MODEL_NAME=\xff\xfeweird=more\n"
                                            "POWER_SUPPLY_VOLTAGE_NOW=12x\n"
                                            "POWER_SUPPLY_SERIAL_NUMBER=\n"
                                            "POWER_SUPPLY_STATUS=\xc3\x28\n"
                                            "ACTION=change\n");
        text += QByteArray("POWER_SUPPLY_CURRENT_NOW=10", 27) + '\0' + QByteArray("00\n");
        text += "POWER_SUPPLY_CHARGE_NOW=4000000"; // last line without a newline
        const PowerSupply s =
            parseUevent(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        QCOMPARE(s.type, QByteArray("Battery"));
        QVERIFY(s.isBattery());
        QCOMPARE(s.value(SupplyAttr::Capacity), std::optional<qint64>(77));
        QCOMPARE(s.value(SupplyAttr::VoltageNow), std::optional<qint64>());
        QCOMPARE(s.value(SupplyAttr::CurrentNow), std::optional<qint64>());
        QCOMPARE(s.value(SupplyAttr::ChargeNow), std::optional<qint64>(4000000));
        QCOMPARE(s.status, SupplyStatus::Unknown);
        QVERIFY(s.isPresent());
        QVERIFY(!s.isDeviceScope());
    }

    // The posted dumps, turned into power_supply folders: from their POWER_SUPPLY_ lines, and as
    // posted (prompts, fences, quoting and all) to show the wrapping is read as nothing.
    void realWorldDumps_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Files>("files");
        QTest::addColumn<bool>("asPosted");
        QTest::addColumn<qlonglong>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<int>("external"); // 1, 0, or -1: left out
        QTest::addColumn<double>("watts");
        QTest::addColumn<double>("derivedMinutes"); // -1: no estimate from the figures

        struct Row {
            const char* tag;
            const char* file;
            const char* folder;
            Files files;
            qlonglong level;
            bool charging;
            int external;
            double watts;
            double minutes;
        };
        const Row rows[] = {
            {"zenbook", "asus-zenbook-ux32-bat0-discharging-a.txt", "BAT0", kTypeBattery, 88, false, 0, 16.38,
             144.5},
            {"chromebook", "chromebook-batc-discharging.txt", "BATC", kTypeBattery, 74, false, 0, 6.15,
             227.7},
            {"dell", "dell-bat0-charging-charge-based.txt", "BAT0", {}, 98, true, 1, 5.26, 8.4},
            {"t430", "thinkpad-t430-bat0-charging-energy.txt", "BAT0", kTypeBattery, 93, true, 1, 16.75,
             18.8},
            {"x1", "thinkpad-x1-carbon-gen7-not-charging-56pct.txt", "BAT0", {}, 56, false, 1, 0.0, -1},
            {"toshiba", "toshiba-bat1-unknown-full-charge-based.txt", "BAT1", kTypeBattery, 100, false, -1,
             0.01, -1},
        };
        for (const bool asPosted : {false, true}) {
            for (const Row& r : rows) {
                QTest::addRow("%s%s", r.tag, asPosted ? "-as-posted" : "")
                    << QString::fromLatin1(r.file) << QString::fromLatin1(r.folder) << r.files << asPosted
                    << r.level << r.charging << r.external << r.watts << r.minutes;
            }
        }
    }
    void realWorldDumps() {
        QFETCH(QString, file);
        QFETCH(QString, folder);
        QFETCH(Files, files);
        QFETCH(bool, asPosted);
        QFETCH(qlonglong, level);
        QFETCH(bool, charging);
        QFETCH(int, external);
        QFETCH(double, watts);
        QFETCH(double, derivedMinutes);

        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        const QByteArray body = PowerSupplyTree::readSample(sample(file.toLatin1().constData()));
        QVERIFY(!body.isEmpty());
        QVERIFY(asPosted ? tree.addRawSupply(folder, body, files) : tree.addSupply(folder, body, files));

        const auto props = registryOf(dir.path());
        QVERIFY(props);
        QCOMPARE(at(*props, QStringLiteral("CurrentCapacity")).toLongLong(), level);
        QCOMPARE(at(*props, QStringLiteral("BatteryData/StateOfCharge")).toLongLong(), level);
        QCOMPARE(at(*props, QStringLiteral("IsCharging")).toLongLong(), charging ? 1 : 0);
        const QVariant ext = at(*props, QStringLiteral("ExternalConnected"));
        if (external < 0)
            QVERIFY(!ext.isValid());
        else
            QCOMPARE(ext.toLongLong(), qlonglong{external});
        const double batteryWatts =
            std::fabs(at(*props, QStringLiteral("PowerTelemetryData/BatteryPower")).toDouble()) / 1000;
        QVERIFY2(std::fabs(batteryWatts - watts) < 0.006, qPrintable(QString::number(batteryWatts)));

        // Time to empty (or to full) worked out from the converted figures alone: mAh and mA must
        // be in step for it to match the poster's numbers.
        const double rawCurrent = at(*props, QStringLiteral("AppleRawCurrentCapacity")).toDouble();
        const double rawMax = at(*props, QStringLiteral("AppleRawMaxCapacity")).toDouble();
        const double amps = at(*props, QStringLiteral("Amperage")).toDouble();
        QVERIFY(rawMax > 0);
        QVERIFY(rawCurrent <= rawMax);
        if (derivedMinutes > 0) {
            QVERIFY(charging ? amps > 0 : amps < 0);
            const double minutes = (charging ? rawMax - rawCurrent : rawCurrent) / std::fabs(amps) * 60;
            QVERIFY2(std::fabs(minutes - derivedMinutes) < 0.1, qPrintable(QString::number(minutes)));
        }

        const auto sources = sourcesOf(dir.path());
        QVERIFY(sources);
        QCOMPARE(sources->size(), 1);
        const QVariantMap& d = sources->first();
        QCOMPARE(d.value(QStringLiteral("Type")).toString(), QStringLiteral("InternalBattery"));
        QCOMPARE(d.value(QStringLiteral("Name")).toString(), QStringLiteral("InternalBattery-0"));
        QCOMPARE(d.value(QStringLiteral("Current Capacity")).toLongLong(), level);
        QCOMPARE(d.value(QStringLiteral("Max Capacity")).toLongLong(), 100);
        QCOMPARE(d.value(QStringLiteral("Is Charging")).toBool(), charging);
        // Without an adapter node and with a state that says nothing, on AC stays undecided.
        QCOMPARE(d.value(QStringLiteral("Power Source State")).toString(),
                 external == 1   ? QStringLiteral("AC Power")
                 : external == 0 ? QStringLiteral("Battery Power")
                                 : QString());
        QCOMPARE(d.value(QStringLiteral("Provider")).toString(), QStringLiteral("sysfs"));
        QCOMPARE(d.value(QStringLiteral("Time to Empty")).toLongLong(), -1);
        QCOMPARE(d.value(QStringLiteral("Time to Full Charge")).toLongLong(), -1);
    }

    void realWorldSuppliesThatAreNotTheBattery_data() {
        QTest::addColumn<bool>("asPosted");
        QTest::newRow("extracted") << false;
        QTest::newRow("as-posted") << true;
    }
    void realWorldSuppliesThatAreNotTheBattery() {
        QFETCH(bool, asPosted);
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        const QByteArray mouse =
            PowerSupplyTree::readSample(sample("hid-bt-mouse-logitech-m535-scope-device.txt"));
        const QByteArray ac = PowerSupplyTree::readSample(sample("ac0-mains-online-udev-monitor.txt"));
        // The mouse's folder has type and scope files next to its uevent, as in the posted listing.
        const Files mouseFiles{{QStringLiteral("type"), "Battery\n"}, {QStringLiteral("scope"), "Device\n"}};
        const QString mouseFolder = QStringLiteral("hid-00:1f:20:fd:cb:be-battery");
        QVERIFY(asPosted ? tree.addRawSupply(mouseFolder, mouse, mouseFiles)
                         : tree.addSupply(mouseFolder, mouse, mouseFiles));

        // The mouse alone: no machine battery, and its ONLINE=1 is not mains.
        PowerSupplyScan scan = SysfsPowerSupplyTree::scanFolder(dir.path());
        QCOMPARE(scan.supplies.size(), std::size_t{1});
        QVERIFY(!scan.battery);
        QVERIFY(!scan.hasAdapter);
        QVERIFY(!SysfsBatteryRegistry::propertiesFor(scan));
        QCOMPARE(SysfsPowerSources::descriptionsFor(scan),
                 std::optional<QList<QVariantMap>>(QList<QVariantMap>{}));

        // With the mains adapter next to it: on AC, still no battery.
        QVERIFY(asPosted ? tree.addRawSupply(QStringLiteral("AC0"), ac)
                         : tree.addSupply(QStringLiteral("AC0"), ac));
        scan = SysfsPowerSupplyTree::scanFolder(dir.path());
        QVERIFY(scan.hasAdapter);
        QVERIFY(scan.adapterOnline);
        QVERIFY(!scan.battery);
        QVERIFY(!SysfsBatteryRegistry::propertiesFor(scan));
        const auto sources = SysfsPowerSources::descriptionsFor(scan);
        QVERIFY(sources && sources->size() == 1);
        QCOMPARE(sources->first().value(QStringLiteral("Is Present")), QVariant(false));
        QCOMPARE(sources->first().value(QStringLiteral("Power Source State")).toString(),
                 QStringLiteral("AC Power"));
        QVERIFY(!sources->first().contains(QStringLiteral("Current Capacity")));
    }

    void batteryProperties_data() {
        QTest::addColumn<QByteArray>("uevent");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<QStringList>("absent");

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
        QTest::newRow("energy-based without any voltage")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_POWER_NOW=10000000\nPOWER_SUPPLY_ENERGY_NOW=25000000\n"
                          "POWER_SUPPLY_ENERGY_FULL=50000000\n")
            << QVariantMap{{"CurrentCapacity", 50LL}, {"PowerTelemetryData/BatteryPower", -10000LL}}
            << QStringList{"AppleRawCurrentCapacity", "AppleRawMaxCapacity", "Amperage", "Voltage"};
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
        QTest::newRow("unsigned current while discharging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=11974000\nPOWER_SUPPLY_CURRENT_NOW=1053000\n")
            << QVariantMap{{"Amperage", -1053LL}, {"PowerTelemetryData/BatteryPower", -12609LL}}
            << QStringList{};
        QTest::newRow("driver-signed current keeps its sign")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_CURRENT_NOW=-1500000\n")
            << QVariantMap{{"Amperage", -1500LL}, {"PowerTelemetryData/BatteryPower", -18000LL}}
            << QStringList{};
        QTest::newRow("full")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Full\nPOWER_SUPPLY_CAPACITY=100\n"
                          "POWER_SUPPLY_CURRENT_NOW=0\nPOWER_SUPPLY_VOLTAGE_NOW=12900000\n")
            << QVariantMap{{"FullyCharged", 1LL},
                           {"IsCharging", 0LL},
                           {"ExternalConnected", 1LL},
                           {"Amperage", 0LL},
                           {"CurrentCapacity", 100LL}}
            << QStringList{};
        QTest::newRow("not charging")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Not charging\nPOWER_SUPPLY_CAPACITY=80\n")
            << QVariantMap{{"FullyCharged", 0LL}, {"IsCharging", 0LL}, {"ExternalConnected", 1LL}}
            << QStringList{};
        QTest::newRow("unknown status")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Unknown\nPOWER_SUPPLY_CAPACITY=80\n")
            << QVariantMap{{"FullyCharged", 0LL}, {"IsCharging", 0LL}} << QStringList{"ExternalConnected"};
        QTest::newRow("no status line")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=80\n")
            << QVariantMap{{"IsCharging", 0LL}} << QStringList{"ExternalConnected"};
        QTest::newRow("percent out of range falls back to the ratio")
            << QByteArray(
                   "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=150\n"
                   "POWER_SUPPLY_CHARGE_NOW=3000000\nPOWER_SUPPLY_CHARGE_FULL=4000000\n")
            << QVariantMap{{"CurrentCapacity", 75LL}, {"BatteryData/StateOfCharge", 75LL}} << QStringList{};
        QTest::newRow("cycle count 0 means unsupported")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CYCLE_COUNT=0\nPOWER_SUPPLY_CAPACITY=80\n")
            << QVariantMap{} << QStringList{"CycleCount", "BatteryData/CycleCount"};
        QTest::newRow("driver times while discharging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_TIME_TO_EMPTY_NOW=5400\nPOWER_SUPPLY_TIME_TO_FULL_NOW=0\n")
            << QVariantMap{{"TimeRemaining", 90LL}, {"AvgTimeToEmpty", 90LL}} << QStringList{"AvgTimeToFull"};
        QTest::newRow("driver times while charging")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n"
                          "POWER_SUPPLY_TIME_TO_EMPTY_NOW=36000\nPOWER_SUPPLY_TIME_TO_FULL_NOW=1830\n")
            << QVariantMap{{"TimeRemaining", 31LL}, {"AvgTimeToFull", 31LL}, {"AvgTimeToEmpty", 600LL}}
            << QStringList{};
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
        QTest::newRow("charge-based, CURRENT_NOW is a current")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_CURRENT_NOW=1500000\n"
                          "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_NOW=2500000\n")
            << QVariantMap{{"PowerTelemetryData/BatteryPower", -18000LL}, {"Amperage", -1500LL}}
            << QStringList{};
        QTest::newRow("charge-based, POWER_NOW alone")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_POWER_NOW=6000000\n"
                          "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_NOW=2500000\n")
            << QVariantMap{{"PowerTelemetryData/BatteryPower", 6000LL}, {"Amperage", 500LL}} << QStringList{};
        QTest::newRow("absurd POWER_NOW")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                          "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_POWER_NOW=900000000\n"
                          "POWER_SUPPLY_ENERGY_FULL=50000000\nPOWER_SUPPLY_ENERGY_NOW=25000000\n")
            << QVariantMap{{"CurrentCapacity", 50LL}}
            << QStringList{"PowerTelemetryData", "Amperage", "InstantAmperage"};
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
        QTemporaryDir dir;
        QVERIFY(PowerSupplyTree(dir.path()).addRawSupply(QStringLiteral("BAT0"), uevent));
        const auto props = registryOf(dir.path());
        QVERIFY(props);
        checkProperties(*props, expected, absent);
    }

    void adaptersDecideExternalPower_data() {
        QTest::addColumn<QByteArrayList>("others"); // each "FOLDER\nuevent"
        QTest::addColumn<QByteArray>("batteryStatus");
        QTest::addColumn<int>("external");    // 1, 0, -1: left out
        QTest::addColumn<qlonglong>("watts"); // -1: no AdapterDetails

        QTest::newRow("mains online")
            << QByteArrayList{"AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n"}
            << QByteArray("Discharging") << 1 << -1LL;
        QTest::newRow("mains offline beats the battery state")
            << QByteArrayList{"AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n"}
            << QByteArray("Not charging") << 0 << -1LL;
        QTest::newRow("usb-c online next to offline mains")
            << QByteArrayList{"AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n",
                              "ucsi-source-psy-USBC000:001\nPOWER_SUPPLY_TYPE=USB\nPOWER_SUPPLY_ONLINE=1\n"
                              "POWER_SUPPLY_VOLTAGE_MAX=20000000\nPOWER_SUPPLY_CURRENT_MAX=3250000\n"}
            << QByteArray("Charging") << 1 << 65LL;
        QTest::newRow("offline adapter reports no rating")
            << QByteArrayList{"ADP1\nPOWER_SUPPLY_TYPE=USB_C\nPOWER_SUPPLY_ONLINE=0\n"
                              "POWER_SUPPLY_VOLTAGE_MAX=20000000\nPOWER_SUPPLY_CURRENT_MAX=3250000\n"}
            << QByteArray("Discharging") << 0 << -1LL;
        QTest::newRow("device-scope supplies are not mains")
            << QByteArrayList{"hid-mouse-battery\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\n"
                              "POWER_SUPPLY_ONLINE=1\nPOWER_SUPPLY_CAPACITY=53\n",
                              "dock-usb\nPOWER_SUPPLY_TYPE=USB\nPOWER_SUPPLY_SCOPE=Device\nPOWER_SUPPLY_"
                              "ONLINE=1\n"}
            << QByteArray("Discharging") << 0 << -1LL;
        QTest::newRow("no adapter, unknown state") << QByteArrayList{} << QByteArray("Unknown") << -1 << -1LL;
        QTest::newRow("unknown state, mains online")
            << QByteArrayList{"ACAD\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n"}
            << QByteArray("Unknown") << 1 << -1LL;
    }
    void adaptersDecideExternalPower() {
        QFETCH(QByteArrayList, others);
        QFETCH(QByteArray, batteryStatus);
        QFETCH(int, external);
        QFETCH(qlonglong, watts);
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        QVERIFY(
            tree.addRawSupply(QStringLiteral("BAT0"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=61\n"
                                                      "POWER_SUPPLY_STATUS=" +
                                                          batteryStatus + "\n"));
        for (const QByteArray& supply : others) {
            const qsizetype nl = supply.indexOf('\n');
            QVERIFY(tree.addRawSupply(QString::fromUtf8(supply.left(nl)), supply.mid(nl + 1)));
        }
        const auto props = registryOf(dir.path());
        QVERIFY(props);
        QCOMPARE(at(*props, QStringLiteral("CurrentCapacity")).toLongLong(), 61); // never the mouse's 53
        const QVariant ext = at(*props, QStringLiteral("ExternalConnected"));
        if (external < 0)
            QVERIFY(!ext.isValid());
        else
            QCOMPARE(ext.toLongLong(), qlonglong{external});
        const QVariant w = at(*props, QStringLiteral("AdapterDetails/Watts"));
        if (watts < 0)
            QVERIFY(!w.isValid());
        else
            QCOMPARE(w.toLongLong(), watts);
        const auto sources = sourcesOf(dir.path());
        QVERIFY(sources && sources->size() == 1);
        QCOMPARE(sources->first().value(QStringLiteral("Power Source State")).toString(),
                 external == 1   ? QStringLiteral("AC Power")
                 : external == 0 ? QStringLiteral("Battery Power")
                                 : QString());
    }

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
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        QVERIFY(
            tree.addRawSupply(QStringLiteral("BAT0"),
                              "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                              "POWER_SUPPLY_CYCLE_COUNT=120\nPOWER_SUPPLY_VOLTAGE_NOW=12000000\n"
                              "POWER_SUPPLY_CURRENT_NOW=1000000\nPOWER_SUPPLY_CHARGE_NOW=3000000\n"
                              "POWER_SUPPLY_CHARGE_FULL=4000000\nPOWER_SUPPLY_CHARGE_FULL_DESIGN=4200000\n"
                              "POWER_SUPPLY_CAPACITY=75\n"));
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT1"), second));
        const auto props = registryOf(dir.path());
        QVERIFY(props);
        checkProperties(*props, expected, absent);
    }

    // Two energy-based packs at different voltages: combined in energy, not in mAh taken at each
    // pack's present voltage, and the watts are the packs' own watts summed.
    void twoPacksAreOneStoreOfEnergy() {
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"),
                                  "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                  "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11460000\n"
                                  "POWER_SUPPLY_VOLTAGE_NOW=12870000\n"
                                  "POWER_SUPPLY_POWER_NOW=7750000\nPOWER_SUPPLY_ENERGY_FULL=23480000\n"
                                  "POWER_SUPPLY_ENERGY_NOW=21900000\nPOWER_SUPPLY_CAPACITY=93\n"));
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT1"),
                                  "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Unknown\n"
                                  "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=10800000\n"
                                  "POWER_SUPPLY_VOLTAGE_NOW=10510000\n"
                                  "POWER_SUPPLY_POWER_NOW=0\nPOWER_SUPPLY_ENERGY_FULL=66020000\n"
                                  "POWER_SUPPLY_ENERGY_NOW=18370000\nPOWER_SUPPLY_CAPACITY=28\n"));
        const auto props = registryOf(dir.path());
        QVERIFY(props);
        // 40.27 of 89.50 Wh, 7.75 W out: 45 %, 312 minutes.
        checkProperties(*props,
                        {{"CurrentCapacity", 45LL},
                         {"BatteryData/StateOfCharge", 45LL},
                         {"PowerTelemetryData/BatteryPower", -7750LL},
                         {"TimeRemaining", 312LL},
                         {"AvgTimeToEmpty", 312LL}},
                        {"AvgTimeToFull"});
        const double watts = at(*props, QStringLiteral("Amperage")).toDouble() *
                             at(*props, QStringLiteral("Voltage")).toDouble() / 1e6;
        QVERIFY2(std::fabs(watts + 7.75) < 0.01, qPrintable(QString::number(watts)));
        // Each pack's full capacity keeps its own mAh: 23.48 / 11.46 + 66.02 / 10.8 Ah.
        QCOMPARE(at(*props, QStringLiteral("AppleRawMaxCapacity")).toLongLong(), 2049 + 6113);
        const auto sources = sourcesOf(dir.path());
        QCOMPARE(sources->first().value(QStringLiteral("Current Capacity")).toLongLong(), 45);
        QCOMPARE(sources->first().value(QStringLiteral("Time to Empty")).toLongLong(), 312);
    }

    // A pack without the figures a combination needs: the registry gives no level, capacities or
    // times (the daemon's own combination decides), the sysfs source only the mean as a last resort.
    void packsThatCannotBeCombined() {
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"),
                                  "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                  "POWER_SUPPLY_VOLTAGE_NOW=12000000\nPOWER_SUPPLY_POWER_NOW=6000000\n"
                                  "POWER_SUPPLY_ENERGY_FULL=20000000\nPOWER_SUPPLY_ENERGY_NOW=18000000\n"
                                  "POWER_SUPPLY_CAPACITY=90\nPOWER_SUPPLY_TIME_TO_EMPTY_NOW=10800\n"));
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT1"),
                                  "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Unknown\n"
                                  "POWER_SUPPLY_CAPACITY=20\n"));
        const auto props = registryOf(dir.path());
        QVERIFY(props);
        checkProperties(*props, {{"PowerTelemetryData/BatteryPower", -6000LL}},
                        {"CurrentCapacity", "BatteryData/StateOfCharge", "AppleRawCurrentCapacity",
                         "AppleRawMaxCapacity", "TimeRemaining", "AvgTimeToEmpty"});
        const auto sources = sourcesOf(dir.path());
        QCOMPARE(sources->first().value(QStringLiteral("Current Capacity")).toLongLong(), 55);
        QCOMPARE(sources->first().value(QStringLiteral("Time to Empty")).toLongLong(), -1);
    }

    // An energy-based pack's mAh, mA and voltage do not move with the present voltage.
    void energyFiguresStayPutWhileTheVoltageMoves() {
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        std::optional<QVariantMap> first;
        for (const QByteArray& volts : {QByteArray("12600000"), QByteArray("11200000")}) {
            QVERIFY(
                tree.addRawSupply(QStringLiteral("BAT0"),
                                  "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                  "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11400000\nPOWER_SUPPLY_VOLTAGE_NOW=" +
                                      volts +
                                      "\nPOWER_SUPPLY_POWER_NOW=11400000\nPOWER_SUPPLY_ENERGY_NOW=28500000\n"
                                      "POWER_SUPPLY_ENERGY_FULL=57000000\nPOWER_SUPPLY_ENERGY_FULL_DESIGN="
                                      "60000000\n"));
            const auto props = registryOf(dir.path());
            QVERIFY(props);
            checkProperties(*props,
                            {{"AppleRawCurrentCapacity", 2500LL},
                             {"AppleRawMaxCapacity", 5000LL},
                             {"DesignCapacity", 5263LL},
                             {"Amperage", -1000LL},
                             {"Voltage", 11400LL}},
                            {});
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
        QTemporaryDir dir;
        QVERIFY(PowerSupplyTree(dir.path())
                    .addRawSupply(QStringLiteral("AC"),
                                  "POWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=" + online));
        QVERIFY(!registryOf(dir.path()));
        const auto sources = sourcesOf(dir.path());
        QVERIFY(sources && sources->size() == 1);
        const QVariantMap& d = sources->first();
        QCOMPARE(d.value(QStringLiteral("Is Present")), QVariant(false));
        QCOMPARE(d.value(QStringLiteral("Power Source State")).toString(), state);
        QVERIFY(!d.contains(QStringLiteral("Current Capacity")));
    }

    void bothBatteriesFullIsFullyCharged() {
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        const QByteArray full =
            "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Full\nPOWER_SUPPLY_CAPACITY=100\n";
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"), full));
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT1"),
                                  "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n"));
        QCOMPARE(at(*registryOf(dir.path()), QStringLiteral("FullyCharged")).toLongLong(), 0);
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT1"), full));
        QCOMPARE(at(*registryOf(dir.path()), QStringLiteral("FullyCharged")).toLongLong(), 1);
    }

    void foldersWithoutAMachineBattery_data() {
        QTest::addColumn<QByteArray>("uevent"); // written as root/X/uevent; empty: no folder at all
        QTest::addColumn<Files>("files");
        QTest::newRow("empty root") << QByteArray() << Files{};
        QTest::newRow("battery not present")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_PRESENT=0\nPOWER_SUPPLY_CAPACITY=0\n")
            << Files{};
        QTest::newRow("device-scope battery alone")
            << QByteArray("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\nPOWER_SUPPLY_CAPACITY=53\n"
                          "POWER_SUPPLY_STATUS=Discharging\n")
            << Files{};
        QTest::newRow("empty uevent") << QByteArray("\n") << Files{};
        static const char binary[] = "\x7f"
                                     "ELF\x02\x01\x01\0\0\0=\xff\xfe\n\n==\n";
        QTest::newRow("binary uevent") << QByteArray(binary, sizeof binary - 1) << Files{};
        QTest::newRow("no type anywhere")
            << QByteArray("POWER_SUPPLY_CAPACITY=80\nPOWER_SUPPLY_STATUS=Full\n") << Files{};
        QTest::newRow("old kernel, type and scope files only")
            << QByteArray("POWER_SUPPLY_CAPACITY=80\n")
            << Files{{QStringLiteral("type"), "Battery\n"}, {QStringLiteral("scope"), "Device\n"}};
    }
    void foldersWithoutAMachineBattery() {
        QFETCH(QByteArray, uevent);
        QFETCH(Files, files);
        QTemporaryDir dir;
        if (!uevent.isEmpty())
            QVERIFY(PowerSupplyTree(dir.path()).addRawSupply(QStringLiteral("X"), uevent, files));
        QVERIFY(!registryOf(dir.path()));
        QCOMPARE(sourcesOf(dir.path()), std::optional<QList<QVariantMap>>(QList<QVariantMap>{}));
    }

    void missingFolderCannotBeRead() {
        QTemporaryDir dir;
        const QString gone = dir.path() + QStringLiteral("/no-such-folder");
        QVERIFY(!registryOf(gone));
        QVERIFY(!sourcesOf(gone));
        // A stray file in the folder, or a folder without a readable uevent, is no supply.
        writeText(dir.path() + QStringLiteral("/stray"), "POWER_SUPPLY_TYPE=Battery\n");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("empty-folder")));
        QCOMPARE(SysfsPowerSupplyTree::scanFolder(dir.path()).supplies.size(), std::size_t{0});
    }

    void typeAndScopeFilesOnlyWhenUeventLacksType() {
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        // A complete uevent is the whole story: the files next to it are not consulted.
        QVERIFY(
            tree.addRawSupply(QStringLiteral("BAT0"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=40\n",
                              {{QStringLiteral("type"), "Mains\n"}, {QStringLiteral("scope"), "Device\n"}}));
        QCOMPARE(at(*registryOf(dir.path()), QStringLiteral("CurrentCapacity")).toLongLong(), 40);
        // An old kernel's uevent without TYPE: the type file says what it is.
        QVERIFY(tree.addRawSupply(
            QStringLiteral("BAT0"), "POWER_SUPPLY_CAPACITY=41\n",
            {{QStringLiteral("type"), "Battery\n"}, {QStringLiteral("scope"), "System\n"}}));
        QCOMPARE(at(*registryOf(dir.path()), QStringLiteral("CurrentCapacity")).toLongLong(), 41);
    }

    void cutUeventLineIsDropped() {
        // A file larger than what is read: the line that straddles the limit must not yield a
        // shortened number.
        QByteArray text = "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CHARGE_FULL=5000000\n";
        const QByteArray tail = "POWER_SUPPLY_CHARGE_NOW=4000000\n";
        const auto limit = static_cast<qsizetype>(kUeventReadLimit);
        while (text.size() + 60 < limit)
            text += "POWER_SUPPLY_PAD=xxxxxxxxxxxxxxxx\n";
        text += QByteArray(limit - text.size() - 27, 'y') + '\n';
        QCOMPARE(text.size(), limit - 26);
        text += tail; // what is read of it ends in "=40"
        QTemporaryDir dir;
        QVERIFY(PowerSupplyTree(dir.path()).addRawSupply(QStringLiteral("BAT0"), text));
        const auto props = registryOf(dir.path());
        QVERIFY(props);
        QCOMPARE(at(*props, QStringLiteral("AppleRawMaxCapacity")).toLongLong(), 5000);
        QVERIFY(!at(*props, QStringLiteral("AppleRawCurrentCapacity")).isValid());
    }

    void powerSourceTimesComeFromTheDriver() {
        QTemporaryDir dir;
        QVERIFY(PowerSupplyTree(dir.path())
                    .addRawSupply(QStringLiteral("BAT0"),
                                  "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                  "POWER_SUPPLY_CAPACITY=64\nPOWER_SUPPLY_TIME_TO_EMPTY_NOW=7230\n"));
        const auto sources = sourcesOf(dir.path());
        QVERIFY(sources && sources->size() == 1);
        const QVariantMap& d = sources->first();
        QCOMPARE(d.value(QStringLiteral("Current Capacity")).toLongLong(), 64);
        QCOMPARE(d.value(QStringLiteral("Time to Empty")).toLongLong(), 121); // 120.5 rounds up
        QCOMPARE(d.value(QStringLiteral("Time to Full Charge")).toLongLong(), -1);
        QCOMPARE(d.value(QStringLiteral("Is Charging")).typeId(), QMetaType::Bool);
    }

    void registryAndSourcesShareOneScanPerPoll() {
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        const QByteArray bat =
            "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=";
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"), bat + "70\n"));
        test::FakeClock clock;
        auto shared = std::make_shared<SysfsPowerSupplyTree>(dir.path(), clock);
        SysfsBatteryRegistry registry(shared);
        SysfsPowerSources sources(shared);

        QCOMPARE(registry.smartBattery()->value(QStringLiteral("CurrentCapacity")).toLongLong(), 70);
        QCOMPARE(sources.copyPowerSources()->first().value(QStringLiteral("Current Capacity")).toLongLong(),
                 70);
        QCOMPARE(shared->scansTaken(), 1);

        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"), bat + "69\n"));
        clock.advance(SysfsPowerSupplyTree::kReuseSeconds / 2);
        QCOMPARE(registry.smartBattery()->value(QStringLiteral("CurrentCapacity")).toLongLong(), 70);
        QCOMPARE(shared->scansTaken(), 1);

        clock.advance(SysfsPowerSupplyTree::kReuseSeconds / 2); // the kept scan is now kReuseSeconds old
        QCOMPARE(sources.copyPowerSources()->first().value(QStringLiteral("Current Capacity")).toLongLong(),
                 69);
        QCOMPARE(registry.smartBattery()->value(QStringLiteral("CurrentCapacity")).toLongLong(), 69);
        QCOMPARE(shared->scansTaken(), 2);

        // The battery goes away (removed pack): the next poll says so.
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"), bat + "69\nPOWER_SUPPLY_PRESENT=0\n"));
        clock.advance(5);
        QVERIFY(!registry.smartBattery());
        QCOMPARE(sources.copyPowerSources(), std::optional<QList<QVariantMap>>(QList<QVariantMap>{}));
        QCOMPARE(shared->scansTaken(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSysfsPowerSupply)
#include "tst_sysfspowersupply.moc"
