// The battery backends beside the real UPower daemon on a umockdev testbed: run under
// tests/support/upower-testbed with one device file of tests/fixtures/umockdev (CTest does that, one
// test per file), with TESSAL_UPOWERD_CASE naming the file. Our power-source list (over the
// daemon's private bus) and our sysfs registry (on the same fake /sys) are compared with what the
// daemon publishes, and with the values a correct reading of the device file gives.

#include "base/Clock.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "platform/linux/UPowerSources.h"
#include "telemetry/BatteryCollection.h"
#include "telemetry/BatteryMerge.h"
#include "telemetry/BatteryReaders.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QTest>

#include <cmath>
#include <optional>

using namespace tessal;
using namespace tessal::platform;

namespace {

// What a correct reading of one device file gives.
struct Case {
    const char* name;
    bool present;
    int level;
    bool charging;
    bool onAC;
    double watts;
    std::optional<int> minutes; // to empty, or to full while charging
    // Where the daemon differs from the correct figure, and why.
    const char* daemonWattsNote = nullptr;
    // An attribute change sent through the testbed ("NAME ATTR VALUE") and the daemon's level after it,
    // or that it leaves no battery.
    const char* change = nullptr;
    int levelAfterChange = 0;
    bool presentAfterChange = true;
    // Where the daemon's display device has the presence or the state wrong, and why.
    const char* daemonStateNote = nullptr;
};

const char kRemovedPackNote[] = "the daemon's display device stays a present battery, charging at 0 %, "
                                "when no pack is there";

const Case kCases[] = {
    // Taking the pack out while it charges: no battery, and no time kept from before.
    {"t430-charging", true, 93, true, true, 16.751, 19, nullptr, "BAT0 present 0", 0, false},
    {"zenbook-discharging", true, 88, false, false, 16.38, 145, nullptr, "BAT0 energy_now 30000000", 67},
    // Unknown at full with the mains online: on AC, nothing to wait for.
    {"toshiba-unknown-full", true, 100, false, true, 0.0, std::nullopt},
    // 40.27 of 89.50 Wh and 7.75 W out of the first pack: 45 %, 312 minutes.
    {"two-packs-discharging", true, 45, false, false, 7.75, 312},
    {"ac-only", false, 0, false, true, 0.0, std::nullopt},
    // The mouse (SCOPE=Device) is never the machine's battery.
    {"dell-charging-with-mouse", true, 98, true, true, 5.257, 8,
     "the daemon takes a charge-based pack's rate at its design voltage (0.413 A x 11.4 V), not at "
     "the present 12.729 V"},
    // An older kernel's rate in CURRENT_NOW, in µW: 16.38 W, not 16.38 A.
    {"old-kernel-energy-rate-in-current", true, 88, false, false, 16.38, 145},
    // The only pack taken out, the mains online: no battery.
    {"pack-removed", false, 0, false, true, 0.0, std::nullopt, nullptr, nullptr, 0, true, kRemovedPackNote},
    // The second pack taken out: the first alone, 11.74 of 23.48 Wh at 7.75 W, 91 minutes.
    {"two-packs-one-removed", true, 50, false, false, 7.75, 91},
    // On AC, the first pack charging at 2.5 W while the second (an older kernel's, its rate in
    // CURRENT_NOW) feeds the machine 13 W: 10.5 W out of 44.75 of 89.50 Wh, so not charging, and no time
    // while on AC.
    {"two-packs-mixed-on-ac", true, 50, false, true, 10.5, std::nullopt,
     "the daemon adds the packs' rates whichever way each flows (2.5 + 13 W)", nullptr, 0, true,
     "the daemon calls packs charging when any one charges, though their energy falls"},
};

const Case* findCase(const QString& name) {
    for (const Case& c : kCases)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// The daemon's own view, read straight from the bus.
struct DaemonView {
    bool onBattery = false;
    bool present = false;
    double percentage = 0;
    unsigned state = 0;
    double energyRate = 0;
    qlonglong timeToEmpty = 0;
    qlonglong timeToFull = 0;
};

std::optional<DaemonView> readDaemon(const QDBusConnection& bus) {
    const QString service = QStringLiteral("org.freedesktop.UPower");
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    getAll << QStringLiteral("org.freedesktop.UPower.Device");
    const QDBusReply<QVariantMap> device = bus.call(getAll);
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/UPower"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << service << QStringLiteral("OnBattery");
    const QDBusReply<QDBusVariant> onBattery = bus.call(get);
    if (!device.isValid() || !onBattery.isValid()) return std::nullopt;
    const QVariantMap d = device.value();
    DaemonView v;
    v.onBattery = onBattery.value().variant().toBool();
    v.present = d.value(QStringLiteral("IsPresent")).toBool() &&
                d.value(QStringLiteral("Type")).toUInt() == UPowerSources::kTypeBattery;
    v.percentage = d.value(QStringLiteral("Percentage")).toDouble();
    v.state = d.value(QStringLiteral("State")).toUInt();
    v.energyRate = d.value(QStringLiteral("EnergyRate")).toDouble();
    v.timeToEmpty = d.value(QStringLiteral("TimeToEmpty")).toLongLong();
    v.timeToFull = d.value(QStringLiteral("TimeToFull")).toLongLong();
    return v;
}

std::optional<int> daemonMinutes(const DaemonView& v) {
    const qlonglong seconds = v.state == UPowerSources::kStateCharging ? v.timeToFull : v.timeToEmpty;
    if (seconds <= 0) return std::nullopt;
    return static_cast<int>(std::lround(static_cast<double>(seconds) / 60.0));
}

// Minutes from different roundings of the same figures agree within a minute.
bool closeMinutes(std::optional<int> a, std::optional<int> b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::abs(*a - *b) <= 1;
}

QString show(std::optional<int> m) {
    return m ? QString::number(*m) : QStringLiteral("none");
}

} // namespace

class TestUPowerDaemon : public QObject {
    Q_OBJECT
private:
    const Case* m_case = nullptr;
    SystemClock m_clock;

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("TESSAL_TESTBED_UPOWERD"))
            QSKIP("not running beside the testbed's UPower daemon (see tests/support/upower-testbed)");
        const QString name = qEnvironmentVariable("TESSAL_UPOWERD_CASE");
        m_case = findCase(name);
        QVERIFY2(m_case, qPrintable(QStringLiteral("no expectations for device file ") + name));
    }

    void ourReadingsMatchTheDaemon() {
        const Case& c = *m_case;
        QDBusConnection bus = QDBusConnection::systemBus();
        QVERIFY(bus.isConnected());
        const std::optional<DaemonView> daemon = readDaemon(bus);
        QVERIFY(daemon);

        auto tree =
            std::make_shared<SysfsPowerSupplyTree>(QStringLiteral("/sys/class/power_supply"), m_clock);
        UPowerSources upower(bus);
        SysfsBatteryRegistry registry(tree);
        QVERIFY(UPowerSources::isAvailable(bus));

        // The power-source list over the bus: the daemon's display device as it stands.
        const BatSourceReading iops = readBatteryIOPS(upower.copyPowerSources());
        QCOMPARE(iops.origin, QStringLiteral("UPower"));
        QCOMPARE(iops.present.value_or(false), c.present);
        QCOMPARE(iops.onAC, std::optional<bool>(!daemon->onBattery));
        if (c.present) {
            QCOMPARE(iops.level, std::optional<int>(static_cast<int>(std::lround(daemon->percentage))));
            QCOMPARE(iops.charging, std::optional<bool>(c.charging));
        }

        // The registry from the same fake /sys, on its own: level, state, watts and the time
        // worked out from its figures alone.
        const std::optional<QVariantMap> entry = registry.smartBattery();
        QCOMPARE(entry.has_value(), c.present);
        const QList<BatSourceReading> sysfsOnly{readBatterySmartBattery(entry), readBatteryGauge(entry),
                                                readBatteryTelemetry(entry)};
        const BatSnap fromSysfs = mergeBatteryReadings(sysfsOnly);
        QCOMPARE(fromSysfs.present, c.present);
        QCOMPARE(fromSysfs.level, c.level);
        QCOMPARE(fromSysfs.charging, c.charging);
        QVERIFY2(std::fabs(fromSysfs.chargeW - c.watts) < 0.05,
                 qPrintable(QString::number(fromSysfs.chargeW)));
        QVERIFY2(closeMinutes(fromSysfs.minutes, c.minutes),
                 qPrintable(show(fromSysfs.minutes) + QStringLiteral(" minutes, want ") + show(c.minutes)));

        // The whole collection, as a poll runs it.
        const BatSnap snap = readBattery(BatteryInputs{&upower, &registry, nullptr}, false);
        QCOMPARE(snap.present, c.present);
        QCOMPARE(snap.level, c.level);
        QCOMPARE(snap.charging, c.charging);
        QCOMPARE(snap.onAC, c.onAC);
        QVERIFY2(std::fabs(snap.chargeW - c.watts) < 0.05, qPrintable(QString::number(snap.chargeW)));
        QVERIFY2(closeMinutes(snap.minutes, c.minutes),
                 qPrintable(show(snap.minutes) + QStringLiteral(" minutes, want ") + show(c.minutes)));
        if (c.present) QCOMPARE(snap.sourcesLabel, QStringLiteral("sysfs + UPower"));

        // And what the daemon itself published.
        QCOMPARE(!daemon->onBattery, c.onAC);
        if (c.daemonStateNote) {
            QVERIFY(daemon->present != c.present ||
                    (daemon->state == UPowerSources::kStateCharging) != c.charging);
            qInfo("daemon: %s", c.daemonStateNote);
        } else {
            QCOMPARE(daemon->present, c.present);
        }
        if (c.present && !c.daemonStateNote) {
            QCOMPARE(static_cast<int>(std::lround(daemon->percentage)), c.level);
            QCOMPARE(daemon->state == UPowerSources::kStateCharging, c.charging);
            QVERIFY2(closeMinutes(daemonMinutes(*daemon), c.minutes),
                     qPrintable(show(daemonMinutes(*daemon)) + QStringLiteral(" daemon minutes")));
        }
        const bool daemonWattsRight = std::fabs(daemon->energyRate - c.watts) < 0.05;
        if (c.daemonWattsNote) {
            QVERIFY(!daemonWattsRight);
            qInfo("daemon: %.3f W where %.3f W is right: %s", daemon->energyRate, c.watts, c.daemonWattsNote);
        } else {
            QVERIFY2(daemonWattsRight, qPrintable(QString::number(daemon->energyRate)));
        }
    }

    // The power-source list follows the daemon when the battery changes, from its signals.
    void followsTheDaemonsChanges() {
        const Case& c = *m_case;
        if (!c.change) QSKIP("this device file has no change to follow");
        QDBusConnection bus = QDBusConnection::systemBus();
        UPowerSources upower(bus);
        auto iops = [&upower] { return readBatteryIOPS(upower.copyPowerSources()); };
        QCOMPARE(iops().level, std::optional<int>(c.level));
        QCOMPARE(upower.fetches(), 1);

        QFile control(qEnvironmentVariable("TESSAL_TESTBED_CTL"));
        QVERIFY(control.open(QIODevice::WriteOnly | QIODevice::Append));
        QVERIFY(control.write(QByteArray("set ") + c.change + '\n') > 0);
        control.close();
        if (c.presentAfterChange) {
            QTRY_COMPARE(iops().level, std::optional<int>(c.levelAfterChange));
            const std::optional<DaemonView> daemon = readDaemon(bus);
            QVERIFY(daemon);
            QCOMPARE(static_cast<int>(std::lround(daemon->percentage)), c.levelAfterChange);
        } else {
            QTRY_COMPARE(iops().present, std::optional<bool>(false));
            // Nothing of the pack that was there survives in the poll's snapshot.
            auto tree =
                std::make_shared<SysfsPowerSupplyTree>(QStringLiteral("/sys/class/power_supply"), m_clock);
            SysfsBatteryRegistry registry(tree);
            const BatSnap snap = readBattery(BatteryInputs{&upower, &registry, nullptr}, false);
            QVERIFY(!snap.present);
            QCOMPARE(snap.level, 0);
            QVERIFY(!snap.charging);
            QCOMPARE(snap.minutes, std::optional<int>());
            const std::optional<DaemonView> daemon = readDaemon(bus);
            QVERIFY(daemon);
            if (daemon->present) qInfo("daemon: %s", kRemovedPackNote);
        }
        QCOMPARE(upower.fetches(), 1); // the signal carried the change
    }
};

QTEST_GUILESS_MAIN(TestUPowerDaemon)
#include "tst_upowerdaemon.moc"
