/*
 * Drives LogindPowerEvents with fake logind and screen saver services on two private D-Bus
 * daemons, and checks which power signals it emits and when it holds or drops its sleep inhibitor.
 * Tests that need the services create a FakeDesktop first, then fresh client connections, then the
 * object under test, which asks for its inhibitor at once. The fake logind grants an inhibitor as
 * one end of a pipe, so a test can see whether the lock has really been closed. Sentinel messages
 * sent behind the signals show when those have been handled. The last test checks the hold
 * counting of FakePowerEvents without a bus.
 */
#include "BusSentinel.h"
#include "FakeLogin1.h"
#include "FakeScreenSaver.h"
#include "PrivateDBus.h"
#include "platform/fake/FakePowerEvents.h"
#include "platform/linux/LogindPowerEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace tessal;
using namespace tessal::platform;
using tessal::test::BusSentinel;
using tessal::test::InhibitAnswer;

namespace {

const QString kFreedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");

// True while some write end of the pipe is still open somewhere (nobody ever writes to it).
bool writerOpen(int readEnd) {
    // The read end has to be non-blocking, or this call would hang while a writer exists. In the
    // empty pipe a read fails with EAGAIN as long as a write end is open, and returns 0 (end of
    // file) once the last copy is closed. A different error also counts as closed.
    char c = 0;
    const ssize_t n = ::read(readEnd, &c, 1);
    return n < 0 && errno == EAGAIN;
}

// The desktop's services on two private buses: logind on the "system" bus, both screen savers on
// the "session" bus.
struct FakeDesktop {
    FakeDesktop(const QString& systemAddress, const QString& sessionAddress)
        : login1(systemAddress), screenSaver(sessionAddress) {}
    // Tests check this before creating a client, since a fake that did not come up would otherwise
    // show up later as an unexplained timeout.
    bool ok() const { return login1.ok() && screenSaver.ok(); }
    test::FakeLogin1Manager& manager() { return login1.manager(); }

    test::FakeLogin1 login1;
    test::FakeScreenSaver screenSaver;
};

// The four signals in the order they came.
class EventLog : public QObject {
    Q_OBJECT
public:
    // Connects on construction, so these slots run before the ones a test connects afterwards. The
    // log also serves as context object for the tests' own lambdas, which are disconnected when it
    // is destroyed.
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
    // Tests compare the whole list, so an extra, missing or swapped signal fails them.
    QStringList entries;
};

// One screen saver signal to send: the interface and object path it comes from, and its argument.
struct ScreenStep {
    QString interface;
    QString path;
    bool active = false;
};

// The log of one full cycle; two cycles are expected as this list added to itself.
const QStringList kSleepAndWake{QStringLiteral("systemWillSleep"), QStringLiteral("systemDidWake")};
const QStringList kScreensSleepAndWake{QStringLiteral("screensDidSleep"), QStringLiteral("screensDidWake")};

} // namespace

// The data tables carry these types as QVariant values. The macro specializes a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<ScreenStep>)
Q_DECLARE_METATYPE(InhibitAnswer)

class TestLogindPowerEvents : public QObject {
    Q_OBJECT
private:
    // Both daemons live for the whole run and are shared, while services and client connections
    // are made anew in each test that uses them.
    std::unique_ptr<test::PrivateDBus> m_systemBus;
    std::unique_ptr<test::PrivateDBus> m_sessionBus;
    int m_connections = 0;

    // A pair of client connections, disconnected when the test's objects are gone.
    struct Clients {
        QString systemName;
        QString sessionName;
        QDBusConnection system;
        QDBusConnection session;
        // Frees the names while system and session still refer to the connections; a connection
        // closes once the last QDBusConnection object for it is gone. Tests declare the object
        // under test after its Clients, so it is destroyed first.
        ~Clients() {
            QDBusConnection::disconnectFromBus(systemName);
            QDBusConnection::disconnectFromBus(sessionName);
        }
    };
    std::unique_ptr<Clients> clients() {
        // Names must not repeat, because connectToBus() with a name still in use returns the
        // existing connection. The first call gives logind-client-system-1 and
        // logind-client-session-1.
        const int n = ++m_connections;
        const QString systemName = QStringLiteral("logind-client-system-%1").arg(n);
        const QString sessionName = QStringLiteral("logind-client-session-%1").arg(n);
        return std::unique_ptr<Clients>(new Clients{
            systemName, sessionName, QDBusConnection::connectToBus(m_systemBus->address(), systemName),
            QDBusConnection::connectToBus(m_sessionBus->address(), sessionName)});
    }

    // Sends one sleep signal and waits until it has been handled.
    static bool sleepSignal(FakeDesktop& desktop, BusSentinel& sentinel, bool start) {
        // Read before sending, so sentinels from earlier steps cannot satisfy the wait. The
        // sentinel follows the signal over the same bus; once it is counted, the signal has gone
        // through too. For this the BusSentinel must sit on the system connection that the object
        // under test listens on.
        const int before = sentinel.count();
        desktop.login1.prepareForSleep(start);
        desktop.login1.sentinel();
        // Runs the event loop while waiting, which is what lets the signals be delivered; gives
        // false after 5 seconds.
        return QTest::qWaitFor([&] { return sentinel.count() > before; }, 5000);
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip here skips the test functions too, so a machine without the daemon reports no
        // failures.
        if (!test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        m_systemBus = std::make_unique<test::PrivateDBus>();
        m_sessionBus = std::make_unique<test::PrivateDBus>();
        if (!m_systemBus->isRunning()) QSKIP(qPrintable(m_systemBus->errorString()));
        if (!m_sessionBus->isRunning()) QSKIP(qPrintable(m_sessionBus->errorString()));
        // The inhibitor travels as a file descriptor in the Inhibit reply, so without this support
        // it could not reach the client.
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
        // The reply to Inhibit is handled in the event loop, so the inhibitor is not there yet
        // when the constructor returns.
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QCOMPARE(desktop.manager().calls(), 1);
        // In the order of logind's Inhibit: what, who, why and mode. In "delay" mode logind waits
        // a limited time before sleeping; "block" would prevent the sleep.
        QCOMPARE(desktop.manager().arguments(0),
                 (QStringList{QStringLiteral("sleep"), QStringLiteral("TessalVorn"),
                              QStringLiteral("Write the sleep record to the drain log"),
                              QStringLiteral("delay")}));
        QVERIFY(writerOpen(desktop.manager().readEnd(0)));
    }

    // Each cycle: the listeners hear of the sleep while the inhibitor still holds logind back, the
    // inhibitor is closed right after, and a new one is taken on wake.
    void releasesAfterTheListenersAndRetakesOnWake() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        BusSentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        // Empty means the signal did not come, which the comparison below tells apart from an
        // announcement made without an inhibitor.
        std::optional<bool> heldWhileAnnounced;
        connect(&events, &PowerEvents::systemWillSleep, &log, [&] {
            // Evaluated during the emission, so it records the state before the release. The
            // newest pipe is the last one handed out: pipe 0 in the first cycle, pipe 1 in the
            // second.
            heldWhileAnnounced =
                events.holdsInhibitor() &&
                writerOpen(desktop.manager().readEnd(desktop.manager().pipesHandedOut() - 1));
        });
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);

        // Cycle 0 closes pipe 0 and gets pipe 1 with call 2; cycle 1 closes pipe 1 and gets pipe 2
        // with call 3. The second pass shows that a wake restores the full starting state.
        for (int cycle = 0; cycle < 2; ++cycle) {
            const int readEnd = desktop.manager().readEnd(cycle);
            // Clears the first cycle's true, which would hide a missing announcement in the
            // second.
            heldWhileAnnounced.reset();
            QVERIFY(sleepSignal(desktop, sentinel, true));
            QCOMPARE(heldWhileAnnounced, std::optional<bool>(true));
            QVERIFY(!events.holdsInhibitor());
            // Polled, because end of file appears only when the last copy of the write end is
            // closed, which can be a moment later.
            QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(readEnd), 5000);

            QVERIFY(sleepSignal(desktop, sentinel, false));
            QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
            QCOMPARE(desktop.manager().calls(), cycle + 2);
            QVERIFY(writerOpen(desktop.manager().readEnd(cycle + 1)));
            QVERIFY(!writerOpen(readEnd));
        }
        QCOMPARE(log.entries, kSleepAndWake + kSleepAndWake);
    }

    // Two ways of letting go, each on the main thread and on a worker.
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
        BusSentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        PowerEvents::SleepHold hold;
        // The hold has to be taken inside the slot, since holdSleep() counts only during the
        // announcement.
        connect(&events, &PowerEvents::systemWillSleep, &log, [&] { hold = events.holdSleep(); });
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);

        QVERIFY(sleepSignal(desktop, sentinel, true));
        QVERIFY(hold);
        // The announcement is over by now, so it is the open hold that keeps the inhibitor.
        QVERIFY(events.holdsInhibitor());
        QVERIFY(writerOpen(desktop.manager().readEnd(0)));

        // Takes the hold by value, so it is destroyed once the call is over. Without byCall that
        // destruction alone has to release the inhibitor.
        auto release = [byCall](PowerEvents::SleepHold h) {
            if (byCall) h();
        };
        if (otherThread) {
            // The join comes before the checks, so the release has finished by then. The lambda is
            // mutable because it moves its captured hold onward.
            std::thread worker([&release, h = std::move(hold)]() mutable { release(std::move(h)); });
            worker.join();
        } else {
            release(std::move(hold));
        }
        // A move may leave some value behind; clearing it makes sure that no copy survives here
        // when the "dropped" rows are checked.
        hold = nullptr;
        // No event loop has run since the release, so it must show at once, even when it came from
        // the worker.
        QVERIFY(!events.holdsInhibitor());
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.manager().readEnd(0)), 5000);
    }

    void everyHoldCounts() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        BusSentinel sentinel(bus->system);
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
        // Copies share one hold. Two were taken; calling first and its copy ends one of them, so
        // second still keeps the inhibitor.
        const PowerEvents::SleepHold copyOfFirst = first;
        first();
        copyOfFirst(); // the same hold again: counts once
        QVERIFY(events.holdsInhibitor());
        second();
        QVERIFY(!events.holdsInhibitor());
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.manager().readEnd(0)), 5000);
    }

    // A listener that never lets go delays the sleep only until the wake; its hold then no longer
    // touches the new inhibitor.
    void holdLeftAfterWakeDoesNothing() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        BusSentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        PowerEvents::SleepHold hold;
        connect(&events, &PowerEvents::systemWillSleep, &log, [&] { hold = events.holdSleep(); });
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);

        QVERIFY(sleepSignal(desktop, sentinel, true));
        QVERIFY(events.holdsInhibitor());
        QVERIFY(sleepSignal(desktop, sentinel, false));
        // The hold has not been called at this point: the wake itself closes pipe 0.
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.manager().readEnd(0)), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QCOMPARE(desktop.manager().calls(), 2);

        // A late release from the previous cycle. Applied to the current one, it would close pipe
        // 1.
        hold();
        QVERIFY(events.holdsInhibitor());
        QVERIFY(writerOpen(desktop.manager().readEnd(1)));
    }

    // logind answers the first Inhibit only once the suspend has begun: that inhibitor is let go at
    // once, and the wake takes a new one.
    void inhibitorGrantedDuringSleepIsLetGo() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        // Set before the object exists, since it sends its first request on construction.
        desktop.manager().setAnswer(InhibitAnswer::Defer);
        auto bus = clients();
        BusSentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        // The request must have reached logind before the sleep is announced, or the late answer
        // would not be what is tested.
        QTRY_COMPARE_WITH_TIMEOUT(desktop.manager().calls(), 1, 5000);

        QVERIFY(sleepSignal(desktop, sentinel, true));
        // Lets the request made on wake be answered without another answerDeferred().
        desktop.manager().setAnswer(InhibitAnswer::Pipe);
        desktop.login1.answerDeferred();
        desktop.login1.sentinel();
        // The first sentinel came from sleepSignal(); the second follows the late reply, so that
        // reply has been processed once it is counted.
        QTRY_COMPARE_WITH_TIMEOUT(sentinel.count(), 2, 5000);
        // Proves that a pipe was granted, so the missing inhibitor below is a release and not a
        // failed request.
        QCOMPARE(desktop.manager().pipesHandedOut(), 1);
        QVERIFY(!events.holdsInhibitor());
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.manager().readEnd(0)), 5000);

        QVERIFY(sleepSignal(desktop, sentinel, false));
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QVERIFY(writerOpen(desktop.manager().readEnd(1)));
        QCOMPARE(log.entries, kSleepAndWake);
    }

    // The answer to the request made at start comes after the wake has asked again: only the
    // newer inhibitor is kept.
    void overtakenInhibitorIsLetGo() {
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        // Stays in force for both requests, so the one from the start and the one from the wake
        // wait side by side.
        desktop.manager().setAnswer(InhibitAnswer::Defer);
        auto bus = clients();
        BusSentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        QVERIFY(sleepSignal(desktop, sentinel, true));
        QVERIFY(sleepSignal(desktop, sentinel, false));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.manager().calls(), 2, 5000);

        desktop.login1.answerDeferred();
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QCOMPARE(desktop.manager().pipesHandedOut(), 2);
        // Pipe 0 answers the older request. If it stayed open, logind would go on waiting for a
        // lock that is no longer tracked.
        QTRY_VERIFY_WITH_TIMEOUT(!writerOpen(desktop.manager().readEnd(0)), 5000);
        QVERIFY(writerOpen(desktop.manager().readEnd(1)));
    }

    void inhibitorRefused_data() {
        QTest::addColumn<InhibitAnswer>("answer");
        QTest::newRow("access denied") << InhibitAnswer::Refuse;
        QTest::newRow("reply of the wrong type") << InhibitAnswer::WrongType;
    }
    void inhibitorRefused() {
        QFETCH(InhibitAnswer, answer);
        // A refused inhibitor has to be handled without a warning. Set before the object is
        // created, so that warnings from its constructor count too.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        desktop.manager().setAnswer(answer);
        auto bus = clients();
        BusSentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        QVERIFY(sleepSignal(desktop, sentinel, true));
        QVERIFY(sleepSignal(desktop, sentinel, false));
        // Sleep and wake are announced even though no inhibitor was granted.
        QCOMPARE(log.entries, kSleepAndWake);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.manager().calls(), 2, 5000); // asked again after the wake
        QVERIFY(!events.holdsInhibitor());
    }

    // inhibitCalls is one for the start plus one for each wake that follows a sleep: two cycles
    // give 1 + 2 = 3, and a wake without a sleep adds none.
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
        BusSentinel sentinel(bus->system);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        // Settles the first request before the signals start, so each row begins from the same
        // state.
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        // Sent back to back with one sentinel behind the last, unlike sleepSignal(), so repeats
        // arrive without a pause.
        for (bool start : std::as_const(starts))
            desktop.login1.prepareForSleep(start);
        desktop.login1.sentinel();
        QTRY_COMPARE_WITH_TIMEOUT(sentinel.count(), 1, 5000);
        QCOMPARE(log.entries, expected);
        QTRY_VERIFY_WITH_TIMEOUT(events.holdsInhibitor(), 5000);
        QCOMPARE(desktop.manager().calls(), inhibitCalls);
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
        // The same state arrives once per path, so the second true and the second false must be
        // dropped as repeats.
        QTest::newRow("one object under two paths")
            << QList<ScreenStep>{{fd, kde, true}, {fd, fdPath, true}, {fd, kde, false}, {fd, fdPath, false}}
            << kScreensSleepAndWake;
        QTest::newRow("gnome") << QList<ScreenStep>{{gnome, gnomePath, true}, {gnome, gnomePath, false}}
                               << kScreensSleepAndWake;
        // The two savers overlap, and together they must still give one sleep and one wake.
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
        // The screens count as awake at the start, so this changes nothing.
        QTest::newRow("unlock first") << QList<ScreenStep>{{fd, kde, false}} << QStringList{};
        // The path matches but the interface does not, so the path alone must not be enough.
        QTest::newRow("another interface")
            << QList<ScreenStep>{{QStringLiteral("org.example.ScreenSaver"), kde, true}} << QStringList{};
    }
    void screens() {
        QFETCH(QList<ScreenStep>, steps);
        QFETCH(QStringList, expected);
        FakeDesktop desktop(m_systemBus->address(), m_sessionBus->address());
        QVERIFY(desktop.ok());
        auto bus = clients();
        // On the session connection here, because that is where the savers' signals arrive.
        BusSentinel sentinel(bus->session);
        LogindPowerEvents events(bus->system, bus->session);
        EventLog log(events);
        for (const ScreenStep& step : std::as_const(steps))
            desktop.screenSaver.activeChanged(step.interface, step.path, step.active);
        desktop.screenSaver.sentinel();
        QTRY_COMPARE_WITH_TIMEOUT(sentinel.count(), 1, 5000);
        QCOMPARE(log.entries, expected);
    }

    void absentServicesGiveNothing() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        {
            // The daemons run without a FakeDesktop on them, so nobody owns the logind name and
            // Inhibit fails.
            auto bus = clients();
            LogindPowerEvents events(bus->system, bus->session);
            EventLog log(events);
            // A round trip to the bus, so the failed Inhibit has been answered and handled.
            bus->system.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
            QCoreApplication::processEvents();
            QVERIFY(!events.holdsInhibitor());
            // Even without an inhibitor, holdSleep() has to return something that can be called.
            events.holdSleep()();
            QVERIFY(log.entries.isEmpty());
        }
        const QString nowhere = QStringLiteral("logind-nowhere");
        {
            // Nothing listens at this path, so the connection is never made and the object has to
            // cope without a bus.
            const QDBusConnection notConnected =
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), nowhere);
            LogindPowerEvents events(notConnected, notConnected);
            QCoreApplication::processEvents();
            QVERIFY(!events.holdsInhibitor());
        }
        // Comes after the inner block, when the local QDBusConnection objects using this name are
        // gone.
        QDBusConnection::disconnectFromBus(nowhere);
    }

    void fakeCountsHolds() {
        FakePowerEvents events;
        QList<PowerEvents::SleepHold> holds;
        connect(&events, &PowerEvents::systemWillSleep, &events,
                [&] { holds << events.holdSleep() << events.holdSleep(); });
        // Taken outside an announcement, so it must not be counted.
        events.holdSleep()();
        QCOMPARE(events.holdsTaken(), 0);
        events.emitSystemWillSleep();
        QCOMPARE(events.holdsTaken(), 2);
        QCOMPARE(events.outstandingHolds(), 2);
        // Calling the same hold twice releases it once: 2 - 1 = 1. Clearing the list then drops
        // the other hold, which releases it without a call.
        holds[0]();
        holds[0]();
        QCOMPARE(events.outstandingHolds(), 1);
        holds.clear();
        QCOMPARE(events.outstandingHolds(), 0);
    }
};

// D-Bus delivery needs an event loop but no display, so no GUI application is created. The moc
// output is included below because the Q_OBJECT classes are defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLogindPowerEvents)
#include "tst_logindpowerevents.moc"
