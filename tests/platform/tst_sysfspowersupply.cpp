/*
 * Checks how a Linux power_supply folder is turned into a battery registry entry and a list of
 * power source descriptions. Tests build such a folder in a temporary directory, scan it and
 * compare both results with the expected figures. Posted uevent dumps supply realistic input, and
 * hand-written text covers missing, cut and misleading input. An empty optional from the source
 * list means the folder could not be read, while an empty list means it was read and had nothing
 * to report. The last test replaces the one-off scan with a shared tree on a fake clock, to pin
 * down how long a scan is reused.
 */
#include "FakeClock.h"
#include "PowerSupplyTree.h"
#include "PropertyPath.h"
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

namespace {

using Files = QMap<QString, QByteArray>;

// For dumps that get a type file beside their uevent. Rows that pass empty Files leave the uevent
// text as the one place the type can come from.
const Files kTypeBattery{{QStringLiteral("type"), QByteArrayLiteral("Battery\n")}};

// Takes a path such as BatteryData/StateOfCharge to reach a nested value. An entry that is left
// out comes back as an invalid QVariant, which several tests check for.
constexpr auto at = &tessal::test::propertyAt;

// Scans afresh on each call, so a test can rewrite a supply and see the change at once. The result
// is empty both when no machine battery is found and when the folder cannot be read.
std::optional<QVariantMap> registryOf(const QString& root) {
    return batteryRegistryEntry(SysfsPowerSupplyTree::scanFolder(root));
}

// Tells apart two cases that registryOf merges: an unreadable folder gives an empty optional, a
// readable one without battery or adapter gives a list with no entries.
std::optional<QList<QVariantMap>> sourcesOf(const QString& root) {
    return powerSourceDescriptions(SysfsPowerSupplyTree::scanFolder(root));
}

// The macro has to expand to a string literal, because it is joined to the literal beside it at
// compile time.
QString sample(const char* file) {
    return QStringLiteral(TESSAL_REAL_WORLD_FIXTURES "/uevent/") + QLatin1String(file);
}

// A failing QVERIFY or QCOMPARE here marks the test as failed but by default returns from this
// helper alone; the calling test carries on.
void writeText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test makes its own temporary folder, so none depends on what another
// left behind.
class TestSysfsPowerSupply : public QObject {
    Q_OBJECT
private Q_SLOTS:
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

        // Fields follow the order of the columns above, except that asPosted is added in the loop
        // below. A new column has to be inserted at the same place in the struct, the rows and the
        // << chain.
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
        // Runs the same expectations twice, once on the extracted lines and once on the whole
        // posted text, giving twelve rows such as "zenbook" and "zenbook-as-posted". Identical
        // results show that the text around the assignments has no influence.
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
        // The supply has to be on disk before the first scan below, since nothing rescans later on
        // its own.
        QVERIFY(asPosted ? tree.addRawSupply(folder, body, files) : tree.addSupply(folder, body, files));

        const auto props = registryOf(dir.path());
        QVERIFY(props);
        QCOMPARE(at(*props, QStringLiteral("CurrentCapacity")).toLongLong(), level);
        // The percentage is published in two places, and both must carry the same number.
        QCOMPARE(at(*props, QStringLiteral("BatteryData/StateOfCharge")).toLongLong(), level);
        QCOMPARE(at(*props, QStringLiteral("IsCharging")).toLongLong(), charging ? 1 : 0);
        const QVariant ext = at(*props, QStringLiteral("ExternalConnected"));
        if (external < 0)
            QVERIFY(!ext.isValid());
        else
            QCOMPARE(ext.toLongLong(), qlonglong{external});
        // Milliwatts to watts. The sign is dropped here because the direction of flow is checked
        // through Amperage further down.
        const double batteryWatts =
            std::fabs(at(*props, QStringLiteral("PowerTelemetryData/BatteryPower")).toDouble()) / 1000;
        // The expected watts are rounded to two decimals, which can be off by up to 0.005, so the
        // tolerance sits just above that.
        QVERIFY2(std::fabs(batteryWatts - watts) < 0.006, qPrintable(QString::number(batteryWatts)));

        // Time to empty (or to full) worked out from the converted figures alone: mAh and mA must
        // be in step for it to match the poster's numbers.
        const double rawCurrent = at(*props, QStringLiteral("AppleRawCurrentCapacity")).toDouble();
        const double rawMax = at(*props, QStringLiteral("AppleRawMaxCapacity")).toDouble();
        const double amps = at(*props, QStringLiteral("Amperage")).toDouble();
        QVERIFY(rawMax > 0);
        QVERIFY(rawCurrent <= rawMax);
        // The rows marked -1 have a power of 0.0 or 0.01 W, and dividing by a current that small
        // would give no usable time.
        if (derivedMinutes > 0) {
            // Positive current means charging and negative means discharging. The sign is tested
            // before fabs removes it in the next step.
            QVERIFY(charging ? amps > 0 : amps < 0);
            // What is left to fill when charging, or what is left to use when discharging, over
            // the current. With 5000 mAh full, 4000 mAh now and 2000 mA going in, that is 1000 /
            // 2000 * 60 = 30 minutes.
            const double minutes = (charging ? rawMax - rawCurrent : rawCurrent) / std::fabs(amps) * 60;
            QVERIFY2(std::fabs(minutes - derivedMinutes) < 0.1, qPrintable(QString::number(minutes)));
        }

        const auto sources = sourcesOf(dir.path());
        QVERIFY(sources);
        QCOMPARE(sources->size(), 1);
        const QVariantMap& d = sources->first();
        QCOMPARE(d.value(QStringLiteral("Type")).toString(), QStringLiteral("InternalBattery"));
        // The name does not follow the folder: BAT0, BATC and BAT1 all end up as
        // InternalBattery-0.
        QCOMPARE(d.value(QStringLiteral("Name")).toString(), QStringLiteral("InternalBattery-0"));
        QCOMPARE(d.value(QStringLiteral("Current Capacity")).toLongLong(), level);
        // With a fixed maximum of 100, the current capacity above reads as a percentage and not as
        // mAh.
        QCOMPARE(d.value(QStringLiteral("Max Capacity")).toLongLong(), 100);
        QCOMPARE(d.value(QStringLiteral("Is Charging")).toBool(), charging);
        // Without an adapter node and with a state that says nothing, on AC stays undecided.
        QCOMPARE(d.value(QStringLiteral("Power Source State")).toString(),
                 external == 1   ? QStringLiteral("AC Power")
                 : external == 0 ? QStringLiteral("Battery Power")
                                 : QString());
        QCOMPARE(d.value(QStringLiteral("Provider")).toString(), QStringLiteral("sysfs"));
        // The source description gives no time estimate, even for the four rows where the test
        // itself has just worked one out from the figures.
        QCOMPARE(d.value(QStringLiteral("Time to Empty")).toLongLong(), -1);
        QCOMPARE(d.value(QStringLiteral("Time to Full Charge")).toLongLong(), -1);
    }

    void realWorldSuppliesThatAreNotTheBattery_data() {
        QTest::addColumn<bool>("asPosted");
        QTest::newRow("extracted") << false;
        QTest::newRow("as-posted") << true;
    }
    // A wireless mouse reports a supply of type Battery too. Its Device scope is what must keep it
    // from being taken for the machine's own battery.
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
        // The mouse is still listed among the supplies; it is just not chosen as the battery.
        QCOMPARE(scan.supplies.size(), std::size_t{1});
        QVERIFY(!scan.battery);
        QVERIFY(!scan.hasAdapter);
        QVERIFY(!batteryRegistryEntry(scan));
        // The expected value is an optional that holds an empty list. A plain empty optional would
        // stand for a folder that could not be read, and the two do not compare equal.
        QCOMPARE(powerSourceDescriptions(scan), std::optional<QList<QVariantMap>>(QList<QVariantMap>{}));

        // With the mains adapter next to it: on AC, still no battery.
        QVERIFY(asPosted ? tree.addRawSupply(QStringLiteral("AC0"), ac)
                         : tree.addSupply(QStringLiteral("AC0"), ac));
        scan = SysfsPowerSupplyTree::scanFolder(dir.path());
        QVERIFY(scan.hasAdapter);
        QVERIFY(scan.adapterOnline);
        QVERIFY(!scan.battery);
        QVERIFY(!batteryRegistryEntry(scan));
        const auto sources = powerSourceDescriptions(scan);
        // An adapter is enough for one description. It says that no battery is present and that
        // the machine runs on AC, and leaves the charge level out.
        QVERIFY(sources && sources->size() == 1);
        QCOMPARE(sources->first().value(QStringLiteral("Is Present")), QVariant(false));
        QCOMPARE(sources->first().value(QStringLiteral("Power Source State")).toString(),
                 QStringLiteral("AC Power"));
        QVERIFY(!sources->first().contains(QStringLiteral("Current Capacity")));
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
        // A lone newline and not an empty array, since an empty array tells the test to create no
        // folder at all.
        QTest::newRow("empty uevent") << QByteArray("\n") << Files{};
        // The literal is split after \x7f because E is a hex digit and would otherwise be read as
        // part of the escape.
        static const char binary[] = "\x7f"
                                     "ELF\x02\x01\x01\0\0\0=\xff\xfe\n\n==\n";
        // The explicit length keeps the zero bytes inside the data and leaves off the terminator
        // that the compiler adds.
        QTest::newRow("binary uevent") << QByteArray(binary, sizeof binary - 1) << Files{};
        // A charge level and a status do not make a battery: without a type the supply is passed
        // over.
        QTest::newRow("no type anywhere")
            << QByteArray("POWER_SUPPLY_CAPACITY=80\nPOWER_SUPPLY_STATUS=Full\n") << Files{};
        // Here the type file says Battery, but the scope file is read as well and rules the supply
        // out.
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
        // The folder itself is readable in each of these rows, so the answer is an empty list and
        // not an empty optional.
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

    // Writes the same BAT0 folder twice. The second call replaces the uevent and both files, so
    // the two halves differ in where the type comes from.
    void typeAndScopeFilesOnlyWhenUeventLacksType() {
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        // A complete uevent is the whole story: the files next to it are not consulted.
        QVERIFY(
            tree.addRawSupply(QStringLiteral("BAT0"), "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CAPACITY=40\n",
                              {{QStringLiteral("type"), "Mains\n"}, {QStringLiteral("scope"), "Device\n"}}));
        // Had the files been consulted, Mains or Device would have ruled the supply out and there
        // would be no entry to read 40 from.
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
        // A padding line is 34 bytes. The loop stops with the text between 60 and 27 bytes short
        // of the limit, so the filler length computed next cannot be negative.
        while (text.size() + 60 < limit)
            text += "POWER_SUPPLY_PAD=xxxxxxxxxxxxxxxx\n";
        // Fills up to exactly 26 bytes before the limit. The key with its equals sign takes 24 of
        // those, which leaves room for two digits of the value.
        text += QByteArray(limit - text.size() - 27, 'y') + '\n';
        QCOMPARE(text.size(), limit - 26);
        text += tail; // what is read of it ends in "=40"
        QTemporaryDir dir;
        QVERIFY(PowerSupplyTree(dir.path()).addRawSupply(QStringLiteral("BAT0"), text));
        const auto props = registryOf(dir.path());
        QVERIFY(props);
        // The complete line above the cut still counts: 5000000 µAh becomes 5000 mAh.
        QCOMPARE(at(*props, QStringLiteral("AppleRawMaxCapacity")).toLongLong(), 5000);
        // The entry has to be absent. A remaining "40" would parse as a valid number and pass for
        // an almost empty battery.
        QVERIFY(!at(*props, QStringLiteral("AppleRawCurrentCapacity")).isValid());
    }

    void registryAndSourcesShareOneScanPerPoll() {
        QTemporaryDir dir;
        const PowerSupplyTree tree(dir.path());
        const QByteArray bat =
            "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=";
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"), bat + "70\n"));
        test::FakeClock clock;
        // The clock is moved on after this point and the tree must notice, so the clock is
        // declared first and outlives the tree.
        auto shared = std::make_shared<SysfsPowerSupplyTree>(dir.path(), clock);
        SysfsBatteryRegistry registry(shared);
        SysfsPowerSources sources(shared);

        QCOMPARE(registry.smartBattery()->value(QStringLiteral("CurrentCapacity")).toLongLong(), 70);
        QCOMPARE(sources.copyPowerSources()->first().value(QStringLiteral("Current Capacity")).toLongLong(),
                 70);
        // The registry took the scan and the sources reused it, hence one scan for two readers.
        QCOMPARE(shared->scansTaken(), 1);

        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"), bat + "69\n"));
        clock.advance(SysfsPowerSupplyTree::kReuseSeconds / 2);
        // Disk already says 69, so reading 70 proves that the kept scan was used.
        QCOMPARE(registry.smartBattery()->value(QStringLiteral("CurrentCapacity")).toLongLong(), 70);
        QCOMPARE(shared->scansTaken(), 1);

        clock.advance(SysfsPowerSupplyTree::kReuseSeconds / 2); // the kept scan is now kReuseSeconds old
        // A scan that has reached the full reuse time counts as expired. This time the sources ask
        // first and the registry reuses their scan, so the sharing works in both directions.
        QCOMPARE(sources.copyPowerSources()->first().value(QStringLiteral("Current Capacity")).toLongLong(),
                 69);
        QCOMPARE(registry.smartBattery()->value(QStringLiteral("CurrentCapacity")).toLongLong(), 69);
        QCOMPARE(shared->scansTaken(), 2);

        // The battery goes away (removed pack): the next poll says so.
        QVERIFY(tree.addRawSupply(QStringLiteral("BAT0"), bat + "69\nPOWER_SUPPLY_PRESENT=0\n"));
        // Has to be at least kReuseSeconds, or the scan from the previous step would be returned
        // and the count would stay at 2.
        clock.advance(5);
        QVERIFY(!registry.smartBattery());
        QCOMPARE(sources.copyPowerSources(), std::optional<QList<QVariantMap>>(QList<QVariantMap>{}));
        QCOMPARE(shared->scansTaken(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSysfsPowerSupply)
#include "tst_sysfspowersupply.moc"
