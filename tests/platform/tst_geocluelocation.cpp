// The GeoClue location source through Qt Positioning's plugin, against a fake GeoClue2 service on
// a private system bus.

#include "platform/linux/GeoClueLocationSource.h"

#include "FakeGeoClue.h"
#include "PrivateDBus.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tessal;
using platform::GeoClueLocationSource;
using platform::LocationStatus;
using test::GeoClueState;

Q_DECLARE_METATYPE(tessal::test::GeoClueState)

class TestGeoClueLocation : public QObject {
    Q_OBJECT
    std::unique_ptr<test::PrivateDBus> m_bus;
    QTemporaryDir m_data;

private Q_SLOTS:
    void initTestCase() {
        if (!test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        m_bus = std::make_unique<test::PrivateDBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        // Before anything opens the system bus; the plugin also keeps its last position under the
        // data folder, which must not be the user's.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().toUtf8());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        // Qt Positioning hides the GeoClue plugin from programs it sees running under QtTest; this
        // test is the one that wants exactly that plugin (on a bus of its own).
        qunsetenv("QT_QTESTLIB_RUNNING");
    }

    // What one fix request comes to. A refusal is told apart from a service that is not there at
    // all: only the first blames the user's settings.
    void outcomes_data() {
        QTest::addColumn<bool>("serve");
        QTest::addColumn<GeoClueState>("state");
        QTest::addColumn<QString>("outcome"); // "fix", "denied", "unavailable" or "failed"
        QTest::newRow("a position") << true << found() << QStringLiteral("fix");
        GeoClueState refusedClient;
        refusedClient.refuseClient = true;
        QTest::newRow("client refused") << true << refusedClient << QStringLiteral("denied");
        GeoClueState refusedStart;
        refusedStart.refuseStart = true;
        QTest::newRow("start refused") << true << refusedStart << QStringLiteral("denied");
        GeoClueState nothing;
        nothing.hasLocation = false;
        QTest::newRow("no position in time") << true << nothing << QStringLiteral("failed");
        QTest::newRow("no service") << false << GeoClueState{} << QStringLiteral("unavailable");
    }

    void outcomes() {
        QFETCH(bool, serve);
        QFETCH(GeoClueState, state);
        QFETCH(QString, outcome);
        std::unique_ptr<test::FakeGeoClue> service;
        if (serve) {
            service = std::make_unique<test::FakeGeoClue>(m_bus->address(), state);
            QVERIFY(service->ok());
        }
        GeoClueLocationSource source(QStringLiteral("tessalvorn"), 1000);
        QCOMPARE(source.status(), LocationStatus::notDetermined);
        QSignalSpy status(&source, &GeoClueLocationSource::statusChanged);
        QSignalSpy fixed(&source, &GeoClueLocationSource::fixed);
        QSignalSpy failed(&source, &GeoClueLocationSource::failed);

        // Asking is answered later, and grants.
        source.requestAuthorization();
        QCOMPARE(status.size(), 0);
        QVERIFY(status.wait(10000));
        QCOMPARE(source.status(), LocationStatus::authorized);

        source.requestFix();
        QTRY_VERIFY_WITH_TIMEOUT(status.size() == 2 || !fixed.isEmpty() || !failed.isEmpty(), 20000);
        if (outcome == QLatin1String("fix")) {
            QCOMPARE(fixed.first().at(0).toDouble(), 48.1372);
            QCOMPARE(fixed.first().at(1).toDouble(), 11.5755);
            QCOMPARE(service->desktopId(), QStringLiteral("tessalvorn"));
            QCOMPARE(source.status(), LocationStatus::authorized);
        } else if (outcome == QLatin1String("failed")) {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first().at(0).toString(),
                     QStringLiteral("The location service did not find a position in time."));
            QCOMPARE(source.status(), LocationStatus::authorized);
        } else {
            const auto expected =
                outcome == QLatin1String("denied") ? LocationStatus::denied : LocationStatus::unavailable;
            QCOMPARE(source.status(), expected);
            QCOMPARE(status.last().at(0).value<LocationStatus>(), expected);
            QCOMPARE(source.unavailableReason(),
                     expected == LocationStatus::unavailable
                         ? QStringLiteral("The location service (GeoClue) is not running on this computer.")
                         : QString());
            // Past the fix timeout: the refused request does not come back later as a timeout
            // over the refusal.
            QVERIFY(!failed.wait(1500));
            QVERIFY(fixed.isEmpty());
            // Without access a fix fails at once, with the reason.
            source.requestFix();
            QVERIFY(failed.wait(10000));
        }
    }

    // After a refusal, or while no service was there, asking again asks GeoClue again: granted in
    // the desktop's settings since (or started since), the next fix arrives.
    void askingAgainCanSucceed_data() {
        QTest::addColumn<bool>("serve");
        QTest::addColumn<GeoClueState>("state");
        GeoClueState refusedClient;
        refusedClient.refuseClient = true;
        QTest::newRow("client refused") << true << refusedClient;
        GeoClueState refusedStart;
        refusedStart.refuseStart = true;
        QTest::newRow("start refused") << true << refusedStart;
        QTest::newRow("no service") << false << GeoClueState{};
    }

    void askingAgainCanSucceed() {
        QFETCH(bool, serve);
        QFETCH(GeoClueState, state);
        std::unique_ptr<test::FakeGeoClue> service;
        if (serve) service = std::make_unique<test::FakeGeoClue>(m_bus->address(), state);
        GeoClueLocationSource source(QStringLiteral("tessalvorn"), 1000);
        QSignalSpy status(&source, &GeoClueLocationSource::statusChanged);
        QSignalSpy fixed(&source, &GeoClueLocationSource::fixed);
        source.requestAuthorization();
        QVERIFY(status.wait(10000));
        source.requestFix();
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 2, 20000);
        QVERIFY(source.status() != LocationStatus::authorized);

        if (service)
            service->setState(found());
        else
            service = std::make_unique<test::FakeGeoClue>(m_bus->address(), found());
        QVERIFY(service->ok());
        source.requestAuthorization();
        QVERIFY(status.wait(10000));
        QCOMPARE(source.status(), LocationStatus::authorized);
        source.requestFix();
        QTRY_COMPARE_WITH_TIMEOUT(fixed.size(), 1, 20000);
        QCOMPARE(fixed.first().at(0).toDouble(), 48.1372);
        QCOMPARE(source.status(), LocationStatus::authorized);
    }

private:
    static GeoClueState found() {
        GeoClueState s;
        s.latitude = 48.1372;
        s.longitude = 11.5755;
        return s;
    }
};

QTEST_GUILESS_MAIN(TestGeoClueLocation)
#include "tst_geocluelocation.moc"
