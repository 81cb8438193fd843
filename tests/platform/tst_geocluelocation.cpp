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

    void outcomes_data() {
        QTest::addColumn<bool>("serve");
        QTest::addColumn<GeoClueState>("state");
        QTest::addColumn<QString>("outcome"); // "fix", "denied" or "failed"
        GeoClueState found;
        found.latitude = 48.1372;
        found.longitude = 11.5755;
        QTest::newRow("a position") << true << found << QStringLiteral("fix");
        GeoClueState refusedClient;
        refusedClient.refuseClient = true;
        QTest::newRow("client refused") << true << refusedClient << QStringLiteral("denied");
        GeoClueState refusedStart;
        refusedStart.refuseStart = true;
        QTest::newRow("start refused") << true << refusedStart << QStringLiteral("denied");
        GeoClueState nothing;
        nothing.hasLocation = false;
        QTest::newRow("no position in time") << true << nothing << QStringLiteral("failed");
        QTest::newRow("no service") << false << GeoClueState{} << QStringLiteral("denied");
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
        } else if (outcome == QLatin1String("denied")) {
            QCOMPARE(source.status(), LocationStatus::denied);
            QCOMPARE(status.last().at(0).value<LocationStatus>(), LocationStatus::denied);
            QVERIFY(fixed.isEmpty() && failed.isEmpty());
            // A denied source does not ask the service again; it fails at once instead.
            source.requestFix();
            QVERIFY(failed.wait(10000));
        } else {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first().at(0).toString(),
                     QStringLiteral("The location service did not find a position in time."));
            QCOMPARE(source.status(), LocationStatus::authorized);
        }
    }
};

QTEST_GUILESS_MAIN(TestGeoClueLocation)
#include "tst_geocluelocation.moc"
