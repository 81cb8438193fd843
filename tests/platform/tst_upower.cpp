/*
 * Runs a fake UPower daemon on a private D-Bus bus and checks what UPowerSources and
 * ProbedPowerSources report about it. A test puts the daemon's answers into a DaemonState,
 * FakeUPowerServer serves them through a FakeUPowerObject on another thread, and the client under
 * test reads them over its own connection. Changing the state announces nothing to clients;
 * signals are sent separately, so a test can tell a value heard from a signal from one that was
 * fetched again. The message and fetch counters show which of the two happened. The tests share
 * one bus and one service name, so a server has to be gone before a test that expects no daemon.
 */
#include "PrivateDBus.h"
#include "ServiceHost.h"
#include "base/Queue.h"
#include "platform/linux/UPowerProbe.h"
#include "platform/linux/UPowerSources.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <limits>

#include <signal.h>

using namespace tessal;
using namespace tessal::platform;

namespace {

const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/UPower");
const QString kDisplayDevicePath = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// What the fake daemon answers.
struct DaemonState {
    // The tests fill this struct by position, as in {device, onBattery, true, false, false, {}},
    // so a field added or moved here changes the meaning of those lists. The example says: display
    // device there, reply of the right type, daemon answering, no devices listed.
    QVariantMap displayDevice;
    // A QVariant and not a bool, so that a test can send a string, or leave it invalid to have the
    // Get request answered with an error.
    QVariant onBattery = false;         // as sent in the Get reply's variant
    bool hasDisplayDevice = true;       // false: GetAll fails as for an unknown object
    bool deviceReplyIsString = false;   // GetAll answers with the wrong type
    bool stall = false;                 // never answer
    // QMap keeps its keys sorted, so EnumerateDevices lists the paths in the same order on each
    // run.
    QMap<QString, QVariantMap> devices; // the daemon's devices (EnumerateDevices): path -> properties
};

} // namespace

// Lets addColumn and QFETCH carry a DaemonState in a QVariant. The macro specializes a Qt template
// and must stand at global scope, which is why the unnamed namespace is closed before it and
// opened again after it.
Q_DECLARE_METATYPE(DaemonState)

namespace {

// The UPower daemon's two property reads, answered from a DaemonState.
class FakeUPowerObject final : public QDBusVirtualObject {
    Q_OBJECT
public:
    // Called from the test thread while handleMessage may be running on the server's thread, hence
    // the lock. Requests taken after this see the new state; clients are not told of the change.
    void setState(const DaemonState& s) {
        QMutexLocker lock(&m_mutex);
        m_state = s;
    }
    // Counts the messages that reached handleMessage, including those answered with an error or
    // not at all.
    int messages() const { return m_messages.load(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        ++m_messages;
        DaemonState s;
        {
            // The copy is taken under the lock and used without it: one message is answered from
            // one consistent state, and setState never waits for a reply to be sent.
            QMutexLocker lock(&m_mutex);
            s = m_state;
        }
        // Returning true tells QtDBus that the message is handled. With false it would send an
        // error reply itself, and the caller would see a failure at once instead of a daemon that
        // hangs.
        if (s.stall) return true; // taken, never answered
        const QVariantList args = message.arguments();
        // With hasDisplayDevice false this test fails, and the request falls through to the error
        // reply at the end unless the same path is also listed in devices.
        if (message.interface() == kProperties && message.member() == QStringLiteral("GetAll") &&
            message.path() == kDisplayDevicePath && s.hasDisplayDevice && args.size() == 1 &&
            args.first().toString() == QStringLiteral("org.freedesktop.UPower.Device")) {
            // A QVariantMap goes out as the a{sv} that GetAll promises, while the string gives a
            // successful reply with another signature. The client has to check the type of the
            // reply and not just that it is no error.
            connection.send(message.createReply(s.deviceReplyIsString ? QVariant(QStringLiteral("battery"))
                                                                      : QVariant(s.displayDevice)));
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.UPower") &&
            message.member() == QStringLiteral("EnumerateDevices") && message.path() == kDaemonPath) {
            // This list type is sent as an array of object paths, the reply type of
            // EnumerateDevices; a QStringList would go out as an array of strings.
            QList<QDBusObjectPath> paths;
            for (const QString& path : s.devices.keys())
                paths << QDBusObjectPath(path);
            connection.send(message.createReply(QVariant::fromValue(paths)));
            return true;
        }
        // The path alone picks the device here; a path that is not in the map ends in the error
        // reply.
        if (message.interface() == kProperties && message.member() == QStringLiteral("GetAll") &&
            s.devices.contains(message.path())) {
            connection.send(message.createReply(QVariant(s.devices.value(message.path()))));
            return true;
        }
        // An invalid onBattery cannot be put into a D-Bus variant, so it is left to the error
        // reply, which is how a missing property looks to a client.
        if (message.interface() == kProperties && message.member() == QStringLiteral("Get") &&
            message.path() == kDaemonPath && args.size() == 2 &&
            args.at(0).toString() == QStringLiteral("org.freedesktop.UPower") &&
            args.at(1).toString() == QStringLiteral("OnBattery") && s.onBattery.isValid()) {
            // Get returns one argument of type variant. Without the QDBusVariant around it the
            // bare Boolean would be sent, with signature b instead of v.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(s.onBattery))));
            return true;
        }
        // Whatever no branch above took gets an error at once, so a client does not have to run
        // into its timeout.
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 QStringLiteral("no such property or object")));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    mutable QMutex m_mutex;
    DaemonState m_state;
    // Atomic because it is raised on the server's thread and read from the test thread without the
    // mutex.
    std::atomic<int> m_messages{0};
};

// The fake daemon, served from a thread of its own so a blocking call from the test thread is
// answered while that thread waits.
class FakeUPowerServer {
public:
    explicit FakeUPowerServer(const QString& address)
        : m_host(address, QStringLiteral("fake-upower")), m_object(new FakeUPowerObject) {
        // The order matters: the service name is claimed last, so a client that sees the name can
        // already reach the object. SubPath hands this one object the messages for the daemon's
        // path and for the paths below it, the display device and the batteries included. The
        // first step that fails leaves m_ok false and skips the rest.
        m_ok = m_host.isConnected() && m_host.serve(kDaemonPath, m_object, QDBusConnection::SubPath) &&
               m_host.registerService(kService);
    }
    // Tests check this before anything else; without the service name, later failures would say
    // nothing about the client.
    bool ok() const { return m_ok; }
    FakeUPowerObject& daemon() { return *m_object; }

    // Any signal of the daemon's.
    void send(const QString& path, const QString& interface, const QString& name, const QVariantList& args) {
        m_host.send(path, interface, name, args);
    }

    // What the real daemon sends when a property of one of its objects changes.
    void emitPropertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed,
                               const QStringList& invalidated = {}) {
        // The three arguments are those of the standard signal: interface name, changed properties
        // with their values, and names of properties whose new value is not sent. The DaemonState
        // stays as it is, so a value that differs from it can have reached the client just through
        // this signal.
        m_host.send(path, kProperties, QStringLiteral("PropertiesChanged"),
                    {interface, changed, invalidated});
    }

private:
    test::ServiceHost m_host;
    FakeUPowerObject* m_object; // owned by the host
    bool m_ok = false;
};

// Properties of a battery that is present, with the times in seconds and 0 for unknown. The C++
// types matter, since they decide the D-Bus types: uint for Type and State, 64-bit integers for
// the times. The states used below are 1 charging, 2 discharging, 4 fully charged and 5 pending
// charge.
QVariantMap battery(double percentage, uint state, qlonglong toEmpty, qlonglong toFull) {
    return {{QStringLiteral("IsPresent"), true},        {QStringLiteral("Type"), 2u},
            {QStringLiteral("Percentage"), percentage}, {QStringLiteral("State"), state},
            {QStringLiteral("TimeToEmpty"), toEmpty},   {QStringLiteral("TimeToFull"), toFull}};
}

// One of the daemon's battery devices: whether it is there, its state and its rate (W, a magnitude).
QVariantMap pack(bool present, uint state, double rate, uint type = 2, bool powerSupply = true) {
    // The rate has no sign, so the direction has to be taken from State. The defaults describe a
    // battery that powers the machine; a peripheral's battery differs in Type and PowerSupply.
    return {{QStringLiteral("IsPresent"), present},
            {QStringLiteral("Type"), type},
            {QStringLiteral("State"), state},
            {QStringLiteral("EnergyRate"), rate},
            {QStringLiteral("PowerSupply"), powerSupply}};
}

// These lie below kDaemonPath, so the SubPath registration covers them as well.
const QString kBat0Path = QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0");
const QString kBat1Path = QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT1");
const QString kMousePath = QStringLiteral("/org/freedesktop/UPower/devices/mouse_hid_0");

// Stands in for sysfs: one description that says where it came from.
class FallbackSources final : public PowerSources {
public:
    std::optional<QList<QVariantMap>> copyPowerSources() override {
        return QList<QVariantMap>{{{QStringLiteral("Provider"), QStringLiteral("fallback")}}};
    }
};

// Gives an empty string when there is no list, no entry or no such key, so a comparison with a
// provider's name fails cleanly instead of dereferencing nothing.
QString providerOf(PowerSources& sources) {
    const auto list = sources.copyPowerSources();
    return list && !list->isEmpty() ? list->first().value(QStringLiteral("Provider")).toString() : QString();
}

} // namespace

class TestUPower : public QObject {
    Q_OBJECT
private:
    // One bus for the whole run. Each test builds its own server on it, which ends with the test's
    // scope.
    std::unique_ptr<test::PrivateDBus> m_bus;

    QDBusConnection client() { return m_bus->newConnection(QStringLiteral("upower-client")); }

private Q_SLOTS:
    // Qt Test runs this before the other tests, and a QSKIP in it skips them all, so a machine
    // that cannot run a bus reports a skip and not a failure.
    void initTestCase() {
        if (!test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        m_bus = std::make_unique<test::PrivateDBus>();
        if (!m_bus->isRunning()) QSKIP(qPrintable(m_bus->errorString()));
    }
    void cleanupTestCase() { m_bus.reset(); }

    void mapsTheDisplayDevice_data() {
        QTest::addColumn<QVariantMap>("device");
        QTest::addColumn<bool>("onBattery");
        // A QVariant column so that a row can expect the key to be missing: value() on a missing
        // key gives an invalid QVariant, which equals QVariant().
        QTest::addColumn<QVariant>("capacity"); // invalid: key left out
        QTest::addColumn<bool>("charging");
        // Expected times are in minutes, with -1 for unknown, while the daemon's figures are in
        // seconds.
        QTest::addColumn<qlonglong>("toEmpty");
        QTest::addColumn<qlonglong>("toFull");

        // Both figures round to the nearest whole number: 56.5 percent becomes 57, and 7230 s / 60
        // = 120.5 becomes 121 minutes. The 0 for the time to full means unknown and becomes -1.
        QTest::newRow("discharging") << battery(56.5, 2, 7230, 0) << true << QVariant(57LL) << false << 121LL
                                     << -1LL;
        // 1128 s / 60 = 18.8 gives 19 minutes, and 93.05 percent gives 93.
        QTest::newRow("charging") << battery(93.05, 1, 0, 1128) << false << QVariant(93LL) << true << -1LL
                                  << 19LL;
        QTest::newRow("fully charged")
            << battery(100, 4, 0, 0) << false << QVariant(100LL) << false << -1LL << -1LL;
        // On AC but not charging: the flag has to follow the battery's state and not the power
        // source.
        QTest::newRow("pending charge on AC")
            << battery(80, 5, 0, 0) << false << QVariant(80LL) << false << -1LL << -1LL;
        // 130 percent is held to 100, and a negative time counts as unknown.
        QTest::newRow("out-of-range figures")
            << battery(130, 2, -60, 20) << true << QVariant(100LL) << false << -1LL << -1LL;
        // -3 percent is held to 0. 59 s is 0.98 minutes and rounds to 1; cutting off the fraction
        // would give 0.
        QTest::newRow("negative percentage")
            << battery(-3, 2, 59, 0) << true << QVariant(0LL) << false << 1LL << -1LL;
        // NaN has no sensible whole number, so the capacity is left out instead of being reported
        // as 0. The largest 64-bit time has to come out as unknown, not as a huge number of
        // minutes.
        QTest::newRow("percentage not a number")
            << battery(std::numeric_limits<double>::quiet_NaN(), 2, std::numeric_limits<qlonglong>::max(), 0)
            << true << QVariant() << false << -1LL << -1LL;
    }
    void mapsTheDisplayDevice() {
        QFETCH(QVariantMap, device);
        QFETCH(bool, onBattery);
        QFETCH(QVariant, capacity);
        QFETCH(bool, charging);
        QFETCH(qlonglong, toEmpty);
        QFETCH(qlonglong, toFull);

        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        server.daemon().setState({device, onBattery, true, false, false, {}});
        QDBusConnection bus = client();
        // The count of three messages at the end includes this call, so the availability check
        // must not send a request to the daemon's object.
        QVERIFY(UPowerSources::isAvailable(bus));
        UPowerSources sources(bus, kService);

        const auto list = sources.copyPowerSources();
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
        const QVariantMap& d = list->first();
        QCOMPARE(d.value(QStringLiteral("Type")).toString(), QStringLiteral("InternalBattery"));
        QCOMPARE(d.value(QStringLiteral("Name")).toString(), QStringLiteral("InternalBattery-0"));
        QCOMPARE(d.value(QStringLiteral("Current Capacity")), capacity);
        QCOMPARE(d.value(QStringLiteral("Max Capacity")), QVariant(100LL));
        QCOMPARE(d.value(QStringLiteral("Is Charging")), QVariant(charging));
        QCOMPARE(d.value(QStringLiteral("Power Source State")).toString(),
                 onBattery ? QStringLiteral("Battery Power") : QStringLiteral("AC Power"));
        QCOMPARE(d.value(QStringLiteral("Time to Empty")), QVariant(toEmpty));
        QCOMPARE(d.value(QStringLiteral("Time to Full Charge")), QVariant(toFull));
        QCOMPARE(d.value(QStringLiteral("Is Present")), QVariant(true));
        QCOMPARE(d.value(QStringLiteral("Provider")).toString(), QStringLiteral("UPower"));
        // The two properties and the device list in one round of requests.
        QCOMPARE(server.daemon().messages(), 3);
    }

    void displayDeviceThatIsNoBattery_data() {
        QTest::addColumn<QVariantMap>("device");
        // Each row breaks the idea of a present battery in another way: absent and of no type,
        // present but of type 3, of the battery type but absent, and with no properties at all,
        // where missing keys must not pass for a battery.
        QVariantMap absent = battery(0, 0, 0, 0);
        absent[QStringLiteral("IsPresent")] = false;
        absent[QStringLiteral("Type")] = 0u;
        QTest::newRow("desktop without battery") << absent;
        QVariantMap ups = battery(90, 2, 0, 0);
        ups[QStringLiteral("Type")] = 3u;
        QTest::newRow("ups") << ups;
        QVariantMap removed = battery(50, 2, 0, 0);
        removed[QStringLiteral("IsPresent")] = false;
        QTest::newRow("battery not present") << removed;
        QTest::newRow("no properties") << QVariantMap{};
    }
    void displayDeviceThatIsNoBattery() {
        QFETCH(QVariantMap, device);
        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        for (const bool onBattery : {false, true}) {
            server.daemon().setState({device, onBattery, true, false, false, {}});
            // A new client for each pass. One kept from the first pass would hold its copy, since
            // setState sends no signal, and would still report AC power.
            UPowerSources sources(client(), kService);
            // No battery, but the daemon still says where the power comes from.
            const auto list = sources.copyPowerSources();
            QVERIFY(list && list->size() == 1);
            const QVariantMap& d = list->first();
            QCOMPARE(d.value(QStringLiteral("Is Present")), QVariant(false));
            QCOMPARE(d.value(QStringLiteral("Power Source State")).toString(),
                     onBattery ? QStringLiteral("Battery Power") : QStringLiteral("AC Power"));
            QCOMPARE(d.value(QStringLiteral("Provider")).toString(), QStringLiteral("UPower"));
            // The battery's keys have to be missing altogether; a 0 or false would read as an
            // empty battery that is not charging.
            QVERIFY(!d.contains(QStringLiteral("Current Capacity")));
            QVERIFY(!d.contains(QStringLiteral("Is Charging")));
        }
    }

    // The daemon's battery devices decide whether a pack is there, and which way packs that disagree go.
    void batteryDevicesBesideTheDisplayDevice_data() {
        QTest::addColumn<QVariantMap>("device");
        QTest::addColumn<QVariantList>("packs"); // of QVariantMap; an empty list: none listed
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("charging");
        // What the daemon shows once the only pack is taken out on AC.
        const QVariantMap emptied = battery(0, 1, 0, 0);
        QTest::newRow("pack taken out") << emptied << QVariantList{pack(false, 0, 0)} << false << false;
        QTest::newRow("both slots empty")
            << emptied << QVariantList{pack(false, 0, 0), pack(false, 0, 0)} << false << false;
        QTest::newRow("no pack listed: the display device decides")
            << emptied << QVariantList{} << true << true;
        // The mouse is second in the list and so is served under kBat1Path. Its path does not give
        // it away; Type 5 and PowerSupply false have to.
        QTest::newRow("a mouse is no pack of the machine's")
            << emptied << QVariantList{pack(false, 0, 0), pack(true, 2, 0.1, 5, false)} << false << false;
        // One empty slot must not hide the pack in the other.
        QTest::newRow("one slot empty, one pack charging")
            << battery(50, 1, 0, 3000) << QVariantList{pack(false, 0, 0), pack(true, 1, 10)} << true << true;
        // The rates are added with the sign that each state gives: 2.5 - 13 = -10.5 W, so the
        // machine's batteries drain as a whole although the display device says charging. The next
        // row swaps the rates and gets +10.5 W.
        QTest::newRow("one charging 2.5 W, one draining 13 W")
            << battery(50, 1, 0, 10440) << QVariantList{pack(true, 1, 2.5), pack(true, 2, 13)} << true
            << false;
        QTest::newRow("one charging 13 W, one draining 2.5 W")
            << battery(50, 1, 0, 10440) << QVariantList{pack(true, 1, 13), pack(true, 2, 2.5)} << true
            << true;
        // A pack in state 5 at 0 W adds nothing, so the sum stays at +2.5 W and counts as
        // charging.
        QTest::newRow("one charging, one idle")
            << battery(50, 1, 0, 10440) << QVariantList{pack(true, 1, 2.5), pack(true, 5, 0)} << true << true;
    }
    void batteryDevicesBesideTheDisplayDevice() {
        QFETCH(QVariantMap, device);
        QFETCH(QVariantList, packs);
        QFETCH(bool, present);
        QFETCH(bool, charging);
        DaemonState state{device, false, true, false, false, {}};
        const QStringList paths{kBat0Path, kBat1Path};
        // The first two packs get the battery paths in order, and a further one would get
        // kMousePath. Distinct paths are needed because the map would overwrite an entry with the
        // same key.
        for (int i = 0; i < packs.size(); ++i)
            state.devices.insert(i < paths.size() ? paths.at(i) : kMousePath, packs.at(i).toMap());
        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        server.daemon().setState(state);
        UPowerSources sources(client(), kService);
        const auto list = sources.copyPowerSources();
        QVERIFY(list && list->size() == 1);
        const QVariantMap& d = list->first();
        QCOMPARE(d.value(QStringLiteral("Is Present")), QVariant(present));
        // Read with toBool because the key may be missing when no battery is present, and a
        // missing key then counts as false.
        QCOMPARE(d.value(QStringLiteral("Is Charging")).toBool(), charging);
        QCOMPARE(d.value(QStringLiteral("Power Source State")).toString(), QStringLiteral("AC Power"));
    }

    // A pack taken out while the copy is watched: the device's own signal tells, no new fetch needed;
    // a device that comes or goes makes the next read ask again.
    void aPackTakenOutIsHeardFromItsDevice() {
        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        DaemonState state{battery(64, 1, 0, 3000), false, true, false, false, {}};
        state.devices.insert(kBat0Path, pack(true, 1, 12));
        server.daemon().setState(state);
        UPowerSources sources(client(), kService);
        auto present = [&sources] {
            const auto list = sources.copyPowerSources();
            return list && !list->isEmpty() && list->first().value(QStringLiteral("Is Present")).toBool();
        };
        // This first read fetches the copy that the signals below are meant to change.
        QVERIFY(present());
        const QString device = QStringLiteral("org.freedesktop.UPower.Device");
        // The line power's changes are not a pack's.
        server.emitPropertiesChanged(QStringLiteral("/org/freedesktop/UPower/devices/line_power_AC"), device,
                                     {{QStringLiteral("Online"), false}});
        // The fake would still answer that the pack is present, so a client that fetched again
        // would not see it go.
        server.emitPropertiesChanged(kBat0Path, device,
                                     {{QStringLiteral("IsPresent"), false}, {QStringLiteral("State"), 0u}});
        // Signals arrive some time after they are sent; the macro repeats the read and runs the
        // event loop in between until it holds or the time is up.
        QTRY_VERIFY(!present());
        QCOMPARE(sources.fetches(), 1);

        state.devices.insert(kBat0Path, pack(true, 1, 12));
        server.daemon().setState(state);
        // The signal carries a path and no properties, so the client has to fetch. kBat1Path is
        // not among the fake's devices: the signal serves just as the trigger, and the pack that
        // turns up is BAT0, read anew. That makes the second fetch.
        server.send(kDaemonPath, QStringLiteral("org.freedesktop.UPower"), QStringLiteral("DeviceAdded"),
                    {QVariant::fromValue(QDBusObjectPath(kBat1Path))});
        QTRY_VERIFY(present());
        QCOMPARE(sources.fetches(), 2);
    }

    void failuresGiveNothing_data() {
        QTest::addColumn<DaemonState>("state");
        const QVariantMap dev = battery(50, 2, 3600, 0);
        // In this row and the next two, one of the two property reads fails or has the wrong type
        // while the other is good. Half an answer must not become a result.
        QTest::newRow("no display device") << DaemonState{dev, false, false, false, false, {}};
        QTest::newRow("no OnBattery property") << DaemonState{dev, QVariant(), true, false, false, {}};
        QTest::newRow("OnBattery not a Boolean")
            << DaemonState{dev, QStringLiteral("yes"), true, false, false, {}};
        QTest::newRow("device reply of the wrong type") << DaemonState{dev, false, true, true, false, {}};
        // The fake never replies here, so the read has to give up by itself for the test to go on.
        QTest::newRow("daemon hangs") << DaemonState{dev, false, true, false, true, {}};
    }
    void failuresGiveNothing() {
        QFETCH(DaemonState, state);
        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        server.daemon().setState(state);
        UPowerSources sources(client(), kService);
        // An empty optional means that the read failed, which differs from the one-entry list
        // given when there is no battery.
        QVERIFY(!sources.copyPowerSources());
    }

    // After the first read the daemon's signals keep the copy current: polls send nothing.
    void signalsKeepTheCopyCurrent() {
        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        server.daemon().setState({battery(42, 2, 5400, 0), true, true, false, false, {}});
        UPowerSources sources(client(), kService);
        // -1 stands for no list; it lies outside the 0 to 100 of a real level, so the two cannot
        // be mixed up.
        auto level = [&sources] {
            const auto list = sources.copyPowerSources();
            return list && !list->isEmpty()
                       ? list->first().value(QStringLiteral("Current Capacity")).toLongLong()
                       : -1;
        };
        QCOMPARE(level(), 42);
        // Five more reads leave the counters at the three messages and the one fetch of the first
        // read.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(level(), 42);
        QCOMPARE(server.daemon().messages(), 3);
        QCOMPARE(sources.fetches(), 1);

        const QString device = kDisplayDevicePath;
        // The fake still holds 42, so 41 can come just from the signal.
        server.emitPropertiesChanged(device, QStringLiteral("org.freedesktop.UPower.Device"),
                                     {{QStringLiteral("Percentage"), 41.0}});
        QTRY_COMPARE(level(), 41);
        // OnBattery belongs to the daemon's own object, so the client has to listen on that path
        // as well as on the display device's.
        server.emitPropertiesChanged(kDaemonPath, QStringLiteral("org.freedesktop.UPower"),
                                     {{QStringLiteral("OnBattery"), false}});
        QTRY_COMPARE(
            sources.copyPowerSources()->first().value(QStringLiteral("Power Source State")).toString(),
            QStringLiteral("AC Power"));
        // Another interface's change on the same object is not ours.
        server.emitPropertiesChanged(device, QStringLiteral("org.example.Other"),
                                     {{QStringLiteral("Percentage"), 7.0}});
        // The level is 41 already, so a retrying check would pass before the signal arrived. The
        // fixed wait gives a wrongly accepted 7 time to show.
        QTest::qWait(50);
        QCOMPARE(level(), 41);
        QCOMPARE(server.daemon().messages(), 3);

        // A change the signal does not carry: the next read asks the daemon again.
        server.daemon().setState({battery(40, 2, 5000, 0), true, true, false, false, {}});
        // The signal names Percentage without a value. The new state was set before it, so the
        // fetch it causes finds 40 and not 42.
        server.emitPropertiesChanged(device, QStringLiteral("org.freedesktop.UPower.Device"), {},
                                     {QStringLiteral("Percentage")});
        QTRY_COMPARE(level(), 40);
        QCOMPARE(sources.fetches(), 2);
        // The fetch renewed the copy, so this read is served from it and the count stays at 2.
        QCOMPARE(level(), 40);
        QCOMPARE(sources.fetches(), 2);
    }

    // The daemon leaving (and another taking its name) is no reason to trust the old copy.
    void daemonRestartDropsTheCopy() {
        // Declared outside the block so that the client outlives the first server, which goes at
        // the closing brace.
        UPowerSources* sources = nullptr;
        std::unique_ptr<UPowerSources> owner;
        {
            FakeUPowerServer first(m_bus->address());
            QVERIFY(first.ok());
            first.daemon().setState({battery(60, 2, 3600, 0), true, true, false, false, {}});
            owner = std::make_unique<UPowerSources>(client(), kService);
            sources = owner.get();
            QCOMPARE(
                sources->copyPowerSources()->first().value(QStringLiteral("Current Capacity")).toLongLong(),
                60);
        }
        // The client hears of the lost name by a signal, hence the retry. From then on it has to
        // give nothing rather than the remembered 60.
        QTRY_VERIFY(!sources->copyPowerSources());
        FakeUPowerServer second(m_bus->address());
        QVERIFY(second.ok());
        // 59 and not 60, so that a leftover copy cannot pass for a fresh read.
        second.daemon().setState({battery(59, 2, 3500, 0), true, true, false, false, {}});
        QTRY_COMPARE(
            sources->copyPowerSources()->first().value(QStringLiteral("Current Capacity")).toLongLong(), 59);
    }

    void absentDaemon() {
        QDBusConnection bus = client();
        QVERIFY(!UPowerSources::isAvailable(bus));
        // Two kinds of absence are covered: a working bus on which nobody owns the name, and below
        // it a connection that was never made.
        QVERIFY(!UPowerSources(bus, kService).copyPowerSources());
        const QDBusConnection notConnected = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("upower-nowhere"));
        QVERIFY(!UPowerSources::isAvailable(notConnected));
        QVERIFY(!UPowerSources(notConnected, kService).copyPowerSources());
        // Qt keeps connections by name until told otherwise; this drops the entry so that the name
        // is free again.
        QDBusConnection::disconnectFromBus(QStringLiteral("upower-nowhere"));
    }

    void readsFromAWorkerQueue() {
        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        server.daemon().setState({battery(42, 2, 5400, 0), true, true, false, false, {}});
        UPowerSources sources(client(), kService);
        SerialQueue queue(QStringLiteral("tessalvorn.power"));
        std::optional<QList<QVariantMap>> list;
        // The client was made on the test thread and is read here from the queue. The block writes
        // to a local by reference, so it must have finished when sync returns.
        queue.sync([&] { list = sources.copyPowerSources(); });
        QVERIFY(list && list->size() == 1);
        QCOMPARE(list->first().value(QStringLiteral("Current Capacity")).toLongLong(), 42);
        // 5400 s / 60 = 90 minutes.
        QCOMPARE(list->first().value(QStringLiteral("Time to Empty")).toLongLong(), 90);
    }

    // Start-up asks the bus without waiting: the fallback answers until the bus has said.
    void probeChoosesTheDaemonWhenItRuns() {
        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        server.daemon().setState({battery(42, 2, 5400, 0), true, true, false, false, {}});
        ProbedPowerSources sources(client(), std::make_shared<FallbackSources>(), kService);
        // Both answers are right here: the bus may or may not have replied by the time of this
        // first read.
        const QString first = providerOf(sources);
        QVERIFY2(first == QStringLiteral("fallback") || first == QStringLiteral("UPower"), qPrintable(first));
        // The reply needs a running event loop, which the macro provides while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(sources.decided(), 5000);
        QVERIFY(sources.upower());
        const auto list = sources.copyPowerSources();
        QVERIFY(list && list->size() == 1);
        QCOMPARE(list->first().value(QStringLiteral("Provider")).toString(), QStringLiteral("UPower"));
        QCOMPARE(list->first().value(QStringLiteral("Current Capacity")).toLongLong(), 42);
    }

    void probeWithoutTheDaemonKeepsTheFallback() {
        ProbedPowerSources sources(client(), std::make_shared<FallbackSources>(), kService);
        QCOMPARE(providerOf(sources), QStringLiteral("fallback"));
        QTRY_VERIFY_WITH_TIMEOUT(sources.decided(), 5000);
        // The probe can be decided and still have no UPower: decided() says that the question is
        // settled, upower() which way.
        QVERIFY(!sources.upower());
        QCOMPARE(providerOf(sources), QStringLiteral("fallback"));

        const QDBusConnection notConnected = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("upower-probe-nowhere"));
        ProbedPowerSources nowhere(notConnected, std::make_shared<FallbackSources>(), kService);
        // Checked without a retry: with no connection there is nobody to ask, so the probe has to
        // be settled on construction.
        QVERIFY(nowhere.decided());
        QCOMPARE(providerOf(nowhere), QStringLiteral("fallback"));
        QDBusConnection::disconnectFromBus(QStringLiteral("upower-probe-nowhere"));
    }

    // A bus that takes the question and never answers: nothing waits for it, and once the time
    // limit has passed the fallback stays.
    void probeOnAHungBusNeverWaits() {
        FakeUPowerServer server(m_bus->address());
        QVERIFY(server.ok());
        server.daemon().setState({battery(42, 2, 5400, 0), true, true, false, false, {}});
        const QDBusConnection bus = client(); // connected before the bus stops
        const auto pid = static_cast<pid_t>(m_bus->pid());
        // kill() with 0 or a negative pid signals whole groups of processes, the test's own among
        // them, so the pid is checked before use.
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // Resumes the bus also when a failed check leaves the function early; the later teardown
        // needs it running. Locals are destroyed in reverse order, so sources goes while the bus
        // is still stopped, then the bus resumes, and the server is taken down after that.
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        ProbedPowerSources sources(bus, std::make_shared<FallbackSources>(), kService);
        QCOMPARE(providerOf(sources), QStringLiteral("fallback"));
        QVERIFY(!sources.decided()); // the question is still out: the read above did not wait for it
        // The 5000 ms have to be longer than the probe's own time limit, or this would fail before
        // the probe gives up.
        QTRY_VERIFY_WITH_TIMEOUT(sources.decided(), 5000);
        QVERIFY(!sources.upower());
        QCOMPARE(providerOf(sources), QStringLiteral("fallback"));
    }
};

// Starts a QCoreApplication, which gives the tests an event loop without needing a display. The
// moc output is included after it because classes with Q_OBJECT are defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestUPower)
#include "tst_upower.moc"
