#include "PrivateDBus.h"
#include "platform/fake/FakePowerEvents.h"
#include "platform/linux/PowerProfilesLowPowerMode.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace tessal;
using namespace tessal::platform;

namespace {

const QString kNew = QStringLiteral("org.freedesktop.UPower.PowerProfiles");
const QString kNewPath = QStringLiteral("/org/freedesktop/UPower/PowerProfiles");
const QString kLegacy = QStringLiteral("net.hadess.PowerProfiles");
const QString kLegacyPath = QStringLiteral("/net/hadess/PowerProfiles");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kSentinelPath = QStringLiteral("/test/Sentinel");
const QString kSentinel = QStringLiteral("org.example.Sentinel");
const QString kServer = QStringLiteral("fake-power-profiles");

// What the fake daemon answers, per name.
struct Profiles {
    QVariant current;   // ActiveProfile under the current name
    QVariant legacy;    // ActiveProfile under the older name
    bool stall = false; // take the reads and never answer
};

// One object of the daemon: Properties.Get of ActiveProfile on its own interface.
class FakeProfilesObject final : public QDBusVirtualObject {
    Q_OBJECT
public:
    FakeProfilesObject(QString interface, QVariant profile, bool stall)
        : m_interface(std::move(interface)), m_profile(std::move(profile)), m_stall(stall) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (m_stall) return true;
        const QVariantList args = message.arguments();
        if (message.interface() == kProperties && message.member() == QStringLiteral("Get") &&
            args.size() == 2 && args.at(0).toString() == m_interface &&
            args.at(1).toString() == QStringLiteral("ActiveProfile") && m_profile.isValid()) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_profile))));
            return true;
        }
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                 QStringLiteral("no such property")));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    QString m_interface;
    QVariant m_profile;
    bool m_stall;
};

// The daemon on a private bus, served from its own thread so the blocking read at construction
// is answered. A name whose profile is invalid is not registered at all.
class FakeDaemon {
public:
    FakeDaemon(const QString& address, const Profiles& p) {
        m_thread.setObjectName(QStringLiteral("fake-power-profiles"));
        m_thread.start();
        m_current = new FakeProfilesObject(kNew, p.current, p.stall);
        m_legacy = new FakeProfilesObject(kLegacy, p.legacy, p.stall);
        m_current->moveToThread(&m_thread);
        m_legacy->moveToThread(&m_thread);
        onServer([this, address, p] {
            QDBusConnection bus = QDBusConnection::connectToBus(address, kServer);
            m_ok = bus.isConnected();
            if (p.current.isValid() || p.stall)
                m_ok = m_ok && bus.registerVirtualObject(kNewPath, m_current) && bus.registerService(kNew);
            if (p.legacy.isValid() || p.stall)
                m_ok =
                    m_ok && bus.registerVirtualObject(kLegacyPath, m_legacy) && bus.registerService(kLegacy);
        });
    }
    ~FakeDaemon() {
        onServer([this] {
            QDBusConnection::disconnectFromBus(kServer);
            delete m_current;
            delete m_legacy;
        });
        m_thread.quit();
        m_thread.wait();
    }
    bool ok() const { return m_ok; }

    void propertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed) {
        send(path, kProperties, QStringLiteral("PropertiesChanged"), {interface, changed, QStringList{}});
    }
    void sentinel() { send(kSentinelPath, kSentinel, QStringLiteral("Done"), {}); }

private:
    template <typename Fn> void onServer(Fn fn) {
        QMetaObject::invokeMethod(m_current, fn, Qt::BlockingQueuedConnection);
    }
    void send(const QString& path, const QString& interface, const QString& name, const QVariantList& args) {
        onServer([=] {
            QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
            signal.setArguments(args);
            QDBusConnection(kServer).send(signal);
        });
    }

    QThread m_thread;
    FakeProfilesObject* m_current = nullptr;
    FakeProfilesObject* m_legacy = nullptr;
    bool m_ok = false;
};

class Sentinel : public QObject {
    Q_OBJECT
public:
    explicit Sentinel(QDBusConnection bus) {
        bus.connect(QString(), kSentinelPath, kSentinel, QStringLiteral("Done"), this, SLOT(done()));
    }
    int count = 0;
public Q_SLOTS:
    void done() { ++count; }
};

struct Change {
    QString path;
    QString interface;
    QVariantMap properties;
};

QVariantMap profile(const QVariant& value) {
    return {{QStringLiteral("ActiveProfile"), value}};
}

const QString kSaver = QStringLiteral("power-saver");
const QString kBalanced = QStringLiteral("balanced");

} // namespace

Q_DECLARE_METATYPE(Profiles)
Q_DECLARE_METATYPE(QList<Change>)

class TestPowerProfiles : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::PrivateDBus> m_bus;
    int m_connections = 0;

    QString nextName() { return QStringLiteral("power-profiles-client-%1").arg(++m_connections); }

private Q_SLOTS:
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
        QTest::newRow("current name wins") << Profiles{kBalanced, kSaver} << false;
        QTest::newRow("another case") << Profiles{QStringLiteral("Power-Saver"), none} << false;
        QTest::newRow("empty") << Profiles{QString(), none} << false;
        QTest::newRow("not a text") << Profiles{QVariant(1u), none} << false;
        QTest::newRow("daemon hangs") << Profiles{kSaver, kSaver, true} << false;
    }
    void readsTheProfileAtStart() {
        QFETCH(Profiles, profiles);
        QFETCH(bool, enabled);
        FakeDaemon daemon(m_bus->address(), profiles);
        QVERIFY(daemon.ok());
        const QString name = nextName();
        {
            PowerProfilesLowPowerMode mode(QDBusConnection::connectToBus(m_bus->address(), name));
            // The read is out, not waited for: off until the answer comes.
            QVERIFY(!mode.startReadDone());
            QVERIFY(!mode.isEnabled());
            QSignalSpy spy(&mode, &LowPowerMode::changed);
            QTRY_VERIFY_WITH_TIMEOUT(mode.startReadDone(), 5000);
            QCOMPARE(mode.isEnabled(), enabled);
            QCOMPARE(mode.property("enabled").toBool(), enabled);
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
        QTest::newRow("told under both names")
            << kBalanced
            << QList<Change>{{kNewPath, kNew, profile(kSaver)}, {kLegacyPath, kLegacy, profile(kSaver)}} << 1
            << true;
        QTest::newRow("older name only")
            << kBalanced << QList<Change>{{kLegacyPath, kLegacy, profile(kSaver)}} << 1 << true;
        QTest::newRow("another property")
            << kBalanced
            << QList<Change>{{kNewPath,
                              kNew,
                              {{QStringLiteral("PerformanceDegraded"), QStringLiteral("lap-detected")}}}}
            << 0 << false;
        QTest::newRow("another interface")
            << kBalanced << QList<Change>{{kNewPath, QStringLiteral("org.example.Other"), profile(kSaver)}}
            << 0 << false;
        QTest::newRow("not a text") << kSaver << QList<Change>{{kNewPath, kNew, profile(QVariant(0u))}} << 0
                                    << true;
    }
    void followsTheDaemon() {
        QFETCH(QString, start);
        QFETCH(QList<Change>, changes);
        QFETCH(int, notices);
        QFETCH(bool, enabled);
        FakeDaemon daemon(m_bus->address(), Profiles{start, start});
        QVERIFY(daemon.ok());
        const QString name = nextName();
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), name);
            Sentinel sentinel(bus);
            PowerProfilesLowPowerMode mode(bus);
            QTRY_VERIFY_WITH_TIMEOUT(mode.startReadDone(), 5000);
            QCOMPARE(mode.isEnabled(), start == kSaver);
            QSignalSpy spy(&mode, &LowPowerMode::changed);
            for (const Change& c : std::as_const(changes))
                daemon.propertiesChanged(c.path, c.interface, c.properties);
            daemon.sentinel();
            QTRY_COMPARE_WITH_TIMEOUT(sentinel.count, 1, 5000);
            QCOMPARE(spy.count(), notices);
            QCOMPARE(mode.isEnabled(), enabled);
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // A daemon too slow at start is off until it says otherwise.
    void hungDaemonThenSwitch() {
        FakeDaemon daemon(m_bus->address(), Profiles{kSaver, kSaver, true});
        QVERIFY(daemon.ok());
        const QString name = nextName();
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), name);
            PowerProfilesLowPowerMode mode(bus);
            QVERIFY(!mode.startReadDone());
            QVERIFY(!mode.isEnabled());
            QSignalSpy spy(&mode, &LowPowerMode::changed);
            daemon.propertiesChanged(kNewPath, kNew, profile(kSaver));
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
            QVERIFY(mode.isEnabled());
        }
        QDBusConnection::disconnectFromBus(name);
    }

    void absentDaemonIsOff() {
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
            PowerProfilesLowPowerMode mode(
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), nowhere));
            QVERIFY(!mode.isEnabled());
        }
        QDBusConnection::disconnectFromBus(nowhere);
    }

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

QTEST_GUILESS_MAIN(TestPowerProfiles)
#include "tst_powerprofiles.moc"
