#include "PrivateDBus.h"
#include "platform/fake/FakePowerEvents.h"
#include "platform/linux/LogindPowerEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace tessal;
using namespace tessal::platform;

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kFreedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString kSentinelPath = QStringLiteral("/test/Sentinel");
const QString kSentinel = QStringLiteral("org.example.Sentinel");
const QString kSystemServer = QStringLiteral("fake-desktop-system");
const QString kSessionServer = QStringLiteral("fake-desktop-session");

// True while some write end of the pipe is still open somewhere (nobody ever writes to it).
bool writerOpen(int readEnd) {
    char c = 0;
    const ssize_t n = ::read(readEnd, &c, 1);
    return n < 0 && errno == EAGAIN;
}

// How the fake logind answers Inhibit.
enum class Answer { Pipe, Refuse, WrongType, Defer };

// logind's Manager.Inhibit: each call is answered with the write end of a fresh pipe, whose read
// end the test keeps to see when every copy of the write end is closed.
class FakeLogin1 final : public QDBusVirtualObject {
    Q_OBJECT
public:
    ~FakeLogin1() override {
        for (int fd : std::as_const(m_readEnds))
            ::close(fd);
    }

    void setAnswer(Answer a) {
        QMutexLocker lock(&m_mutex);
        m_answer = a;
    }
    int calls() const {
        QMutexLocker lock(&m_mutex);
        return static_cast<int>(m_arguments.size());
    }
    QStringList arguments(int call) const {
        QMutexLocker lock(&m_mutex);
        return m_arguments.value(call);
    }
    // Read ends of the pipes handed out, in order.
    int readEnd(int index) const {
        QMutexLocker lock(&m_mutex);
        return m_readEnds.value(index, -1);
    }
    int pipesHandedOut() const {
        QMutexLocker lock(&m_mutex);
        return static_cast<int>(m_readEnds.size());
    }

    // Answers the calls held back under Answer::Defer, oldest first. On the server's thread.
    void answerDeferred(const QDBusConnection& connection) {
        QList<QDBusMessage> calls;
        {
            QMutexLocker lock(&m_mutex);
            calls.swap(m_deferred);
        }
        for (const QDBusMessage& call : std::as_const(calls))
            answerWithPipe(call, connection);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kManager || message.member() != QStringLiteral("Inhibit")) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                         QStringLiteral("no such method")));
            return true;
        }
        QStringList args;
        for (const QVariant& a : message.arguments())
            args << a.toString();
        Answer answer;
        {
            QMutexLocker lock(&m_mutex);
            m_arguments << args;
            answer = m_answer;
            if (answer == Answer::Defer) m_deferred << message;
        }
        switch (answer) {
        case Answer::Pipe:
            answerWithPipe(message, connection);
            break;
        case Answer::Refuse:
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                         QStringLiteral("Permission denied")));
            break;
        case Answer::WrongType:
            connection.send(message.createReply(QStringLiteral("not a descriptor")));
            break;
        case Answer::Defer:
            break;
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    void answerWithPipe(const QDBusMessage& call, const QDBusConnection& connection) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            connection.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                  QStringLiteral("no pipe")));
            return;
        }
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        {
            QMutexLocker lock(&m_mutex);
            m_readEnds << fds[0];
        }
        {
            QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
            ::close(fds[1]); // the descriptor object holds its own copy
            connection.send(reply);
        }
    }

    mutable QMutex m_mutex;
    Answer m_answer = Answer::Pipe;
    QList<QStringList> m_arguments;
    QList<int> m_readEnds;
    QList<QDBusMessage> m_deferred;
};

// The desktop's services on two private buses, served from a thread of their own: logind on the
// "system" bus, both screen savers on the "session" bus, each bus with a sentinel signal that the
// test waits for to know everything sent before it has been delivered.
class FakeDesktop {
public:
    FakeDesktop(const QString& systemAddress, const QString& sessionAddress) {
        m_thread.setObjectName(QStringLiteral("fake-desktop"));
        m_thread.start();
        m_login1 = new FakeLogin1;
        m_login1->moveToThread(&m_thread);
        onServer([this, systemAddress, sessionAddress] {
            QDBusConnection system = QDBusConnection::connectToBus(systemAddress, kSystemServer);
            QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, kSessionServer);
            m_ok = system.isConnected() && session.isConnected() &&
                   system.registerVirtualObject(kLogin1Path, m_login1) && system.registerService(kLogin1) &&
                   session.registerService(kFreedesktopSaver) && session.registerService(kGnomeSaver);
        });
    }
    ~FakeDesktop() {
        onServer([this] {
            QDBusConnection::disconnectFromBus(kSystemServer);
            QDBusConnection::disconnectFromBus(kSessionServer);
            delete m_login1;
        });
        m_thread.quit();
        m_thread.wait();
    }
    bool ok() const { return m_ok; }
    FakeLogin1& login1() { return *m_login1; }

    void prepareForSleep(bool start) {
        send(kSystemServer, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"), start);
    }
    void screenSaverActive(const QString& interface, const QString& path, bool active) {
        send(kSessionServer, path, interface, QStringLiteral("ActiveChanged"), active);
    }
    void answerDeferred() {
        onServer([this] { m_login1->answerDeferred(QDBusConnection(kSystemServer)); });
    }
    void systemSentinel() { send(kSystemServer, kSentinelPath, kSentinel, QStringLiteral("Done"), {}); }
    void sessionSentinel() { send(kSessionServer, kSentinelPath, kSentinel, QStringLiteral("Done"), {}); }

private:
    template <typename Fn> void onServer(Fn fn) {
        QMetaObject::invokeMethod(m_login1, fn, Qt::BlockingQueuedConnection);
    }
    // Everything goes out from the server's thread, one after another, so it arrives in order.
    void send(const QString& connection, const QString& path, const QString& interface, const QString& name,
              const QVariant& argument) {
        onServer([=] {
            QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
            if (argument.isValid()) signal << argument;
            QDBusConnection(connection).send(signal);
        });
    }

    QThread m_thread;
    FakeLogin1* m_login1 = nullptr;
    bool m_ok = false;
};

// Counts the sentinel signals of one bus.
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

// The four signals in the order they came.
class EventLog : public QObject {
    Q_OBJECT
public:
    explicit EventLog(PowerEvents& events) {
        connect(&events, &PowerEvents::screensDidSleep, this,
                [this] { entries << QStringLiteral("screensDidSleep"); });
        connect(&events, &PowerEvents::screensDidWake, this,
                [this] { entries << QStringLiteral("screensDidWake"); });
        connect(&events, &PowerEvents::systemWillSleep, this,
                [this] { entries << QStringLiteral("systemWillSleep"); });
        connect(&events, &PowerEvents::systemDidWake, this,
                [this] { entries << QStringLiteral("systemDidWake"); });
    }
    QStringList entries;
};

struct ScreenStep {
    QString interface;
    QString path;
    bool active = false;
};

const QStringList kSleepAndWake{QStringLiteral("systemWillSleep"), QStringLiteral("systemDidWake")};
const QStringList kScreensSleepAndWake{QStringLiteral("screensDidSleep"), QStringLiteral("screensDidWake")};

} // namespace

Q_DECLARE_METATYPE(QList<ScreenStep>)
Q_DECLARE_METATYPE(Answer)

class TestLogindPowerEvents : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::PrivateDBus> m_systemBus;
    std::unique_ptr<test::PrivateDBus> m_sessionBus;
    int m_connections = 0;

    // A pair of client connections, disconnected when the test's objects are gone.
    struct Clients {
        QString systemName;
        QString sessionName;
        QDBusConnection system;
        QDBusConnection session;
        ~Clients() {
            QDBusConnection::disconnectFromBus(systemName);
            QDBusConnection::disconnectFromBus(sessionName);
        }
    };
    std::unique_ptr<Clients> clients() {
        const int n = ++m_connections;
        const QString systemName = QStringLiteral("logind-client-system-%1").arg(n);
        const QString sessionName = QStringLiteral("logind-client-session-%1").arg(n);
        return std::unique_ptr<Clients>(new Clients{
            systemName, sessionName, QDBusConnection::connectToBus(m_systemBus->address(), systemName),
            QDBusConnection::connectToBus(m_sessionBus->address(), sessionName)});
    }

    // Sends one sleep signal and waits until it has been handled.
    static bool sleepSignal(FakeDesktop& desktop, Sentinel& sentinel, bool start) {
        const int before = sentinel.count;
        desktop.prepareForSleep(start);
        desktop.systemSentinel();
        return QTest::qWaitFor([&] { return sentinel.count > before; }, 5000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        m_systemBus = std::make_unique<test::PrivateDBus>();
        m_sessionBus = std::make_unique<test::PrivateDBus>();
        if (!m_systemBus->isRunning()) QSKIP(qPrintable(m_systemBus->errorString()));
        if (!m_sessionBus->isRunning()) QSKIP(qPrintable(m_sessionBus->errorString()));
        if (!QDBusUnixFileDescriptor::isSupported()) QSKIP("no file descriptor passing over D-Bus");
    }
    void cleanupTestCase() {
        m_systemBus.reset();
        m_sessionBus.reset();
    }

    void takesADelayInhibitorAtStart() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        LogindPowerEvents events(bus->system, bus->session);
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QCOMPARE(desktop.login1().calls(), 1);
        QCOMPARE(desktop.login1().arguments(0),
                 (QStringList{QStringLiteral("sleep"), QStringLiteral("TessalVorn"),
                              QStringLiteral("Write the sleep record to the drain log"),
                              QStringLiteral("delay")}));
        QVERIFY(writerOpen(desktop.login1().readEnd(0)));
    }

    // Each cycle: the listeners hear of the sleep while the inhibitor still holds logind back, the
    // inhibitor is closed right after, and a new one is taken on wake.
    void releasesAfterTheListenersAndRetakesOnWake() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        Sentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        std::optional<bool> heldWhileAnnounced;
        connect(&events, &PowerEvents::systemWillSleep, &log, [&] {
            heldWhileAnnounced = events.holdsInhibitor() &&
                                 writerOpen(desktop.login1().readEnd(desktop.login1().pipesHandedOut() - 1));
        });
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);

        for (int cycle = 0; cycle < 2; ++cycle) {
            const int readEnd = desktop.login1().readEnd(cycle);
            heldWhileAnnounced.reset();
            QVERIFY(sleepSignal(desktop, sentinel, true));
            QCOMPARE(heldWhileAnnounced, std::optional<bool>(true));
            QVERIFY(!events.holdsInhibitor());
            QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(readEnd), 5000);

            QVERIFY(sleepSignal(desktop, sentinel, false));
            QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
            QCOMPARE(desktop.login1().calls(), cycle + 2);
            QVERIFY(writerOpen(desktop.login1().readEnd(cycle + 1)));
            QVERIFY(!writerOpen(readEnd));
        }
        QCOMPARE(log.entries, kSleepAndWake + kSleepAndWake);
    }

    void holdDelaysTheRelease_data() {
        QTest::addColumn<bool>("byCall");      // false: by dropping the last copy
        QTest::addColumn<bool>("otherThread"); // released on a worker thread
        QTest::newRow("called") << true << false;
        QTest::newRow("dropped") << false << false;
        QTest::newRow("called on a worker") << true << true;
        QTest::newRow("dropped on a worker") << false << true;
    }
    void holdDelaysTheRelease() {
        QFETCH(bool, byCall);
        QFETCH(bool, otherThread);
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        Sentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        PowerEvents::SleepHold hold;
        connect(&events, &PowerEvents::systemWillSleep, &log, [&] { hold = events.holdSleep(); });
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);

        QVERIFY(sleepSignal(desktop, sentinel, true));
        QVERIFY(hold);
        QVERIFY(events.holdsInhibitor());
        QVERIFY(writerOpen(desktop.login1().readEnd(0)));

        auto release = [byCall](PowerEvents::SleepHold h) {
            if (byCall) h();
        };
        if (otherThread) {
            std::thread worker([&release, h = std::move(hold)]() mutable { release(std::move(h)); });
            worker.join();
        } else {
            release(std::move(hold));
        }
        hold = nullptr;
        QVERIFY(!events.holdsInhibitor());
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.login1().readEnd(0)), 5000);
    }

    void everyHoldCounts() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        Sentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        PowerEvents::SleepHold first;
        PowerEvents::SleepHold second;
        connect(&events, &PowerEvents::systemWillSleep, &log, [&] {
            first = events.holdSleep();
            second = events.holdSleep();
        });
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        // Outside the announcement there is nothing to hold.
        events.holdSleep()();

        QVERIFY(sleepSignal(desktop, sentinel, true));
        const PowerEvents::SleepHold copyOfFirst = first;
        first();
        copyOfFirst(); // the same hold again: counts once
        QVERIFY(events.holdsInhibitor());
        second();
        QVERIFY(!events.holdsInhibitor());
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.login1().readEnd(0)), 5000);
    }

    // A listener that never lets go delays the sleep only until the wake; its hold then no longer
    // touches the new inhibitor.
    void holdLeftAfterWakeDoesNothing() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        Sentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        PowerEvents::SleepHold hold;
        connect(&events, &PowerEvents::systemWillSleep, &log, [&] { hold = events.holdSleep(); });
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);

        QVERIFY(sleepSignal(desktop, sentinel, true));
        QVERIFY(events.holdsInhibitor());
        QVERIFY(sleepSignal(desktop, sentinel, false));
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.login1().readEnd(0)), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QCOMPARE(desktop.login1().calls(), 2);

        hold();
        QVERIFY(events.holdsInhibitor());
        QVERIFY(writerOpen(desktop.login1().readEnd(1)));
    }

    // logind answers the first Inhibit only once the suspend has begun: that inhibitor is let go at
    // once, and the wake takes a new one.
    void inhibitorGrantedDuringSleepIsLetGo() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        desktop.login1().setAnswer(Answer::Defer);
        auto bus = clients();
        Sentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.login1().calls(), 1, 5000);

        QVERIFY(sleepSignal(desktop, sentinel, true));
        desktop.login1().setAnswer(Answer::Pipe);
        desktop.answerDeferred();
        desktop.systemSentinel();
        QTRY_COMPARE_WITH_TIMEOUT(sentinel.count, 2, 5000);
        QCOMPARE(desktop.login1().pipesHandedOut(), 1);
        QVERIFY(!events.holdsInhibitor());
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.login1().readEnd(0)), 5000);

        QVERIFY(sleepSignal(desktop, sentinel, false));
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QVERIFY(writerOpen(desktop.login1().readEnd(1)));
        QCOMPARE(log.entries, kSleepAndWake);
    }

    // The answer to the request made at start comes after the wake has asked again: only the
    // newer inhibitor is kept.
    void overtakenInhibitorIsLetGo() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        desktop.login1().setAnswer(Answer::Defer);
        auto bus = clients();
        Sentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        QVERIFY(sleepSignal(desktop, sentinel, true));
        QVERIFY(sleepSignal(desktop, sentinel, false));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.login1().calls(), 2, 5000);

        desktop.answerDeferred();
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QCOMPARE(desktop.login1().pipesHandedOut(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.login1().readEnd(0)), 5000);
        QVERIFY(writerOpen(desktop.login1().readEnd(1)));
    }

    void inhibitorRefused_data() {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("access denied") << Answer::Refuse;
        QTest::newRow("reply of the wrong type") << Answer::WrongType;
    }
    void inhibitorRefused() {
        QFETCH(Answer, answer);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        desktop.login1().setAnswer(answer);
        auto bus = clients();
        Sentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        QVERIFY(sleepSignal(desktop, sentinel, true));
        QVERIFY(sleepSignal(desktop, sentinel, false));
        QCOMPARE(log.entries, kSleepAndWake);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.login1().calls(), 2, 5000); // asked again after the wake
        QVERIFY(!events.holdsInhibitor());
    }

    void repeatedSleepStatesAreDeliveredOnce_data() {
        QTest::addColumn<QList<bool>>("starts"); // PrepareForSleep arguments in order
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("inhibitCalls");
        QTest::newRow("sleep twice, wake twice")
            << QList<bool>{true, true, false, false} << kSleepAndWake << 2;
        QTest::newRow("wake without a sleep") << QList<bool>{false} << QStringList{} << 1;
        QTest::newRow("two cycles") << QList<bool>{true, false, true, false} << kSleepAndWake + kSleepAndWake
                                    << 3;
    }
    void repeatedSleepStatesAreDeliveredOnce() {
        QFETCH(QList<bool>, starts);
        QFETCH(QStringList, expected);
        QFETCH(int, inhibitCalls);
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        Sentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        for (bool start : std::as_const(starts))
            desktop.prepareForSleep(start);
        desktop.systemSentinel();
        QTRY_COMPARE_WITH_TIMEOUT(sentinel.count, 1, 5000);
        QCOMPARE(log.entries, expected);
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QCOMPARE(desktop.login1().calls(), inhibitCalls);
    }

    void screens_data() {
        QTest::addColumn<QList<ScreenStep>>("steps");
        QTest::addColumn<QStringList>("expected");
        const QString fd = kFreedesktopSaver;
        const QString kde = QStringLiteral("/ScreenSaver");
        const QString fdPath = QStringLiteral("/org/freedesktop/ScreenSaver");
        const QString gnome = kGnomeSaver;
        const QString gnomePath = QStringLiteral("/org/gnome/ScreenSaver");
        QTest::newRow("lock and unlock")
            << QList<ScreenStep>{{fd, kde, true}, {fd, kde, false}} << kScreensSleepAndWake;
        QTest::newRow("one object under two paths")
            << QList<ScreenStep>{{fd, kde, true}, {fd, fdPath, true}, {fd, kde, false}, {fd, fdPath, false}}
            << kScreensSleepAndWake;
        QTest::newRow("gnome") << QList<ScreenStep>{{gnome, gnomePath, true}, {gnome, gnomePath, false}}
                               << kScreensSleepAndWake;
        QTest::newRow("both services") << QList<ScreenStep>{{fd, fdPath, true},
                                                            {gnome, gnomePath, true},
                                                            {gnome, gnomePath, false},
                                                            {fd, fdPath, false}}
                                       << kScreensSleepAndWake;
        QTest::newRow("twice") << QList<ScreenStep>{{fd, kde, true},
                                                    {fd, kde, false},
                                                    {fd, kde, true},
                                                    {fd, kde, false}}
                               << kScreensSleepAndWake + kScreensSleepAndWake;
        QTest::newRow("unlock first") << QList<ScreenStep>{{fd, kde, false}} << QStringList{};
        QTest::newRow("another interface")
            << QList<ScreenStep>{{QStringLiteral("org.example.ScreenSaver"), kde, true}} << QStringList{};
    }
    void screens() {
        QFETCH(QList<ScreenStep>, steps);
        QFETCH(QStringList, expected);
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        Sentinel sentinel(bus->session);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        for (const ScreenStep& step : std::as_const(steps))
            desktop.screenSaverActive(step.interface, step.path, step.active);
        desktop.sessionSentinel();
        QTRY_COMPARE_WITH_TIMEOUT(sentinel.count, 1, 5000);
        QCOMPARE(log.entries, expected);
    }

    void absentServicesGiveNothing() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        {
            auto bus = clients();
            LogindPowerEvents events(bus->system, bus->session);
            EventLog log(events);
            // A round trip to the bus, so the failed Inhibit has been answered and handled.
            bus->system.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
            QCoreApplication::processEvents();
            QVERIFY(!events.holdsInhibitor());
            events.holdSleep()();
            QVERIFY(log.entries.isEmpty());
        }
        const QString nowhere = QStringLiteral("logind-nowhere");
        {
            const QDBusConnection notConnected =
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), nowhere);
            LogindPowerEvents events(notConnected, notConnected);
            QCoreApplication::processEvents();
            QVERIFY(!events.holdsInhibitor());
        }
        QDBusConnection::disconnectFromBus(nowhere);
    }

    void fakeCountsHolds() {
        FakePowerEvents events;
        QList<PowerEvents::SleepHold> holds;
        connect(&events, &PowerEvents::systemWillSleep, &events,
                [&] { holds << events.holdSleep() << events.holdSleep(); });
        events.holdSleep()();
        QCOMPARE(events.holdsTaken(), 0);
        events.emitSystemWillSleep();
        QCOMPARE(events.holdsTaken(), 2);
        QCOMPARE(events.outstandingHolds(), 2);
        holds[0]();
        holds[0]();
        QCOMPARE(events.outstandingHolds(), 1);
        holds.clear();
        QCOMPARE(events.outstandingHolds(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLogindPowerEvents)
#include "tst_logindpowerevents.moc"
