/*
 * Tests the low power mode backed by the D-Bus power profiles against a fake daemon on a private
 * bus, then checks the in-memory fake for the same rule on notices. The bus is started once and
 * shared, while each test that needs a daemon or a client connection makes its own. A test builds
 * the mode, spins the event loop until the start read is done or a signal arrives, then compares
 * isEnabled() with the number of changed signals. Client objects live in an inner scope, so they
 * are gone before their connection name is dropped.
 */
#include "BusSentinel.h"
#include "FakePowerProfiles.h"
#include "PrivateDBus.h"
#include "platform/fake/FakePowerEvents.h"
#include "platform/linux/PowerProfilesLowPowerMode.h"

#include <QDBusConnection>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tessal;
using namespace tessal::platform;

namespace {

const QString kNew = QStringLiteral("org.freedesktop.UPower.PowerProfiles");
const QString kNewPath = QStringLiteral("/org/freedesktop/UPower/PowerProfiles");
const QString kLegacy = QStringLiteral("net.hadess.PowerProfiles");
const QString kLegacyPath = QStringLiteral("/net/hadess/PowerProfiles");
using Profiles = test::PowerProfilesState;

// One signal for the fake daemon to send. Path and interface are set per row, so a test can also
// send under the older name or from an unrelated interface.
struct Change {
    QString path;
    QString interface;
    QVariantMap properties;
};

// Takes a QVariant rather than a QString so that rows can send a value of the wrong type, such as
// 0u.
QVariantMap profile(const QVariant& value) {
    return {{QStringLiteral("ActiveProfile"), value}};
}

// The one profile that these tests expect to turn the mode on; the comparison is exact, so
// "Power-Saver" stays off.
const QString kSaver = QStringLiteral("power-saver");
const QString kBalanced = QStringLiteral("balanced");

} // namespace

// QTest carries column values in QVariant, so the row types must be known to the meta-type system.
Q_DECLARE_METATYPE(Profiles)
Q_DECLARE_METATYPE(QList<Change>)

class TestPowerProfiles : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::PrivateDBus> m_bus;
    int m_connections = 0;

    // connectToBus() hands back the existing connection when a name is already open, so every
    // client needs a fresh one: the first ends in 1, the next in 2.
    QString nextName() { return QStringLiteral("power-profiles-client-%1").arg(++m_connections); }

private Q_SLOTS:
    // A skip here skips every test in the class, which is why the tests use m_bus without a null
    // check.
    void initTestCase() {
        if (!test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        m_bus = std::make_unique<test::PrivateDBus>();
        if (!m_bus->isRunning()) QSKIP(qPrintable(m_bus->errorString()));
    }
    void cleanupTestCase() { m_bus.reset(); }

    void readsTheProfileAtStart_data() {
        QTest::addColumn<Profiles>("profiles");
        QTest::addColumn<bool>("enabled");
        const QVariant none;
        QTest::newRow("power-saver") << Profiles{kSaver, kSaver} << true;
        QTest::newRow("balanced") << Profiles{kBalanced, kBalanced} << false;
        QTest::newRow("performance") << Profiles{QStringLiteral("performance"), none} << false;
        QTest::newRow("current name only") << Profiles{kSaver, none} << true;
        QTest::newRow("older name only") << Profiles{none, kSaver} << true;
        // Both names answer but disagree: balanced under the current name beats power-saver under
        // the older one, so the mode is off.
        QTest::newRow("current name wins") << Profiles{kBalanced, kSaver} << false;
        QTest::newRow("another case") << Profiles{QStringLiteral("Power-Saver"), none} << false;
        QTest::newRow("empty") << Profiles{QString(), none} << false;
        QTest::newRow("not a text") << Profiles{QVariant(1u), none} << false;
        // The profile is power-saver, yet the expected result is off: with no answer, the start
        // read has to end by itself within the 5 second wait and leave the state alone.
        QTest::newRow("daemon hangs") << Profiles{kSaver, kSaver, true} << false;
    }
    void readsTheProfileAtStart() {
        QFETCH(Profiles, profiles);
        QFETCH(bool, enabled);
        test::FakePowerProfiles daemon(m_bus->address(), profiles);
        QVERIFY(daemon.ok());
        const QString name = nextName();
        {
            PowerProfilesLowPowerMode mode(QDBusConnection::connectToBus(m_bus->address(), name));
            // The read is out, not waited for: off until the answer comes.
            QVERIFY(!mode.startReadDone());
            QVERIFY(!mode.isEnabled());
            // The spy is attached before the event loop gets to run, so the notice caused by the
            // start read can't be missed.
            QSignalSpy spy(&mode, &LowPowerMode::changed);
            QTRY_VERIFY_WITH_TIMEOUT(mode.startReadDone(), 5000);
            QCOMPARE(mode.isEnabled(), enabled);
            QCOMPARE(mode.property("enabled").toBool(), enabled);
            // The mode begins as off, so only an answer that turns it on is a change: power-saver
            // gives 1 notice, balanced gives 0.
            QCOMPARE(spy.count(), enabled ? 1 : 0);
        }
        QDBusConnection::disconnectFromBus(name);
    }

    void followsTheDaemon_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<Change>>("changes");
        QTest::addColumn<int>("notices");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("switched on") << kBalanced << QList<Change>{{kNewPath, kNew, profile(kSaver)}} << 1
                                     << true;
        QTest::newRow("switched off")
            << kSaver << QList<Change>{{kNewPath, kNew, profile(kBalanced)}} << 1 << false;
        QTest::newRow("on, off and on") << kBalanced
                                        << QList<Change>{{kNewPath, kNew, profile(kSaver)},
                                                         {kNewPath, kNew, profile(kBalanced)},
                                                         {kNewPath, kNew, profile(kSaver)}}
                                        << 3 << true;
        QTest::newRow("the same profile again")
            << kSaver << QList<Change>{{kNewPath, kNew, profile(kSaver)}} << 0 << true;
        QTest::newRow("balanced to performance")
            << kBalanced << QList<Change>{{kNewPath, kNew, profile(QStringLiteral("performance"))}} << 0
            << false;
        // The first signal turns the mode on; the second finds it on already, hence 1 notice and
        // not 2.
        QTest::newRow("told under both names")
            << kBalanced
            << QList<Change>{{kNewPath, kNew, profile(kSaver)}, {kLegacyPath, kLegacy, profile(kSaver)}} << 1
            << true;
        QTest::newRow("older name only")
            << kBalanced << QList<Change>{{kLegacyPath, kLegacy, profile(kSaver)}} << 1 << true;
        // The map lacks ActiveProfile, which must leave the state as it was.
        QTest::newRow("another property")
            << kBalanced
            << QList<Change>{{kNewPath,
                              kNew,
                              {{QStringLiteral("PerformanceDegraded"), QStringLiteral("lap-detected")}}}}
            << 0 << false;
        // Path and property match and the value would turn the mode on, so only the interface name
        // can rule this signal out.
        QTest::newRow("another interface")
            << kBalanced << QList<Change>{{kNewPath, QStringLiteral("org.example.Other"), profile(kSaver)}}
            << 0 << false;
        // A value of the wrong type is ignored, not read as off: the mode starts on and stays on.
        QTest::newRow("not a text") << kSaver << QList<Change>{{kNewPath, kNew, profile(QVariant(0u))}} << 0
                                    << true;
    }
    void followsTheDaemon() {
        QFETCH(QString, start);
        QFETCH(QList<Change>, changes);
        QFETCH(int, notices);
        QFETCH(bool, enabled);
        test::FakePowerProfiles daemon(m_bus->address(), Profiles{start, start});
        QVERIFY(daemon.ok());
        const QString name = nextName();
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), name);
            test::BusSentinel sentinel(bus);
            PowerProfilesLowPowerMode mode(bus);
            QTRY_VERIFY_WITH_TIMEOUT(mode.startReadDone(), 5000);
            QCOMPARE(mode.isEnabled(), start == kSaver);
            // Created after the start read, so that a start in power-saver doesn't add its own
            // notice: "switched off" counts 1, not 2.
            QSignalSpy spy(&mode, &LowPowerMode::changed);
            for (const Change& c : std::as_const(changes))
                daemon.propertiesChanged(c.path, c.interface, c.properties);
            // Rows that expect 0 notices have no signal to wait for. The marker goes out after the
            // changes, and its arrival tells the test when to count, without a fixed sleep.
            daemon.sentinel();
            QTRY_COMPARE_WITH_TIMEOUT(sentinel.count(), 1, 5000);
            QCOMPARE(spy.count(), notices);
            QCOMPARE(mode.isEnabled(), enabled);
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // A daemon too slow at start is off until it says otherwise.
    void hungDaemonThenSwitch() {
        test::FakePowerProfiles daemon(m_bus->address(), Profiles{kSaver, kSaver, true});
        QVERIFY(daemon.ok());
        const QString name = nextName();
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), name);
            PowerProfilesLowPowerMode mode(bus);
            QVERIFY(!mode.startReadDone());
            QVERIFY(!mode.isEnabled());
            QSignalSpy spy(&mode, &LowPowerMode::changed);
            // Sent while the mode is still off for want of an answer, so the profile the daemon
            // had all along counts as a change. The mode must already be listening by now, without
            // waiting for the start read.
            daemon.propertiesChanged(kNewPath, kNew, profile(kSaver));
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
            QVERIFY(mode.isEnabled());
        }
        QDBusConnection::disconnectFromBus(name);
    }

    void absentDaemonIsOff() {
        // Turns any warning into a failure for the rest of this test, since a missing daemon or
        // bus is a normal case and must stay quiet.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QString name = nextName();
        {
            PowerProfilesLowPowerMode mode(QDBusConnection::connectToBus(m_bus->address(), name));
            QTRY_VERIFY_WITH_TIMEOUT(mode.startReadDone(), 5000);
            QVERIFY(!mode.isEnabled());
        }
        QDBusConnection::disconnectFromBus(name);
        const QString nowhere = QStringLiteral("power-profiles-nowhere");
        {
            // Here the bus itself can't be reached, unlike above, where only the daemon is
            // missing. The mode must still be constructible and report off at once.
            PowerProfilesLowPowerMode mode(
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), nowhere));
            QVERIFY(!mode.isEnabled());
        }
        QDBusConnection::disconnectFromBus(nowhere);
    }

    // Setting false repeats the initial state and the second true repeats the first, so three
    // calls give 1 notice.
    void fakeNoticesOnlyChanges() {
        FakeLowPowerMode mode;
        QSignalSpy spy(&mode, &LowPowerMode::changed);
        mode.set(false);
        mode.set(true);
        mode.set(true);
        QCOMPARE(spy.count(), 1);
        QVERIFY(mode.isEnabled());
    }
};

// Runs on a QCoreApplication: the tests need an event loop for D-Bus but no display.
QTEST_GUILESS_MAIN(TestPowerProfiles)
#include "tst_powerprofiles.moc"
