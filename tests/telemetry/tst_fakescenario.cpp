/*
 * Turns short JSON scenarios into a fake platform and checks what callers then get from it.
 * Parsing comes first, since createPlatform takes the parsed object, and the backends are reached
 * through the Platform it returns. Battery scenarios go one step further, through readBattery into
 * a BatSnap. The location test waits for signals and so needs a running event loop, while the
 * process test needs two listings with some time between them.
 */
#include "platform/fake/FakeScenario.h"
#include "telemetry/BatteryCollection.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessal;
using tessal::platform::FakeScenario;

namespace {
// A broken scenario ends the run through qFatal, because QVERIFY contains a plain return and
// cannot be used in a function that returns a value. The platform stays in a local variable, as
// readBattery gets bare pointers into it that must live until the call is done.
BatSnap snapOf(const QByteArray& json) {
    QJsonObject scenario;
    QString error;
    if (!FakeScenario::parse(json, &scenario, &error)) qFatal("bad scenario: %s", qPrintable(error));
    const platform::Platform p = FakeScenario::createPlatform(scenario);
    return readBattery(BatteryInputs{p.powerSources.get(), p.registry.get(), p.tools.get()}, true);
}
} // namespace

// The fake-hardware run feeds the real readers and merge; what they make of a scenario is what the
// demo and the screenshots show.
class TestFakeScenario : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void batteryScenariosReadBackThroughTheRealReaders() {
        const BatSnap discharging = snapOf(R"({"battery": {"level": 57, "minutes": 143}})");
        QVERIFY(discharging.present);
        QCOMPARE(discharging.level, 57);
        QVERIFY(!discharging.onAC);
        QCOMPARE(discharging.minutes, std::optional<int>(143));

        const BatSnap charging = snapOf(R"({"battery": {"level": 80, "charging": true, "minutes": 40}})");
        QVERIFY(charging.charging && charging.onAC);
        QCOMPARE(charging.minutes, std::optional<int>(40));

        // A battery on AC that does not charge has no time to report, so minutes must be absent
        // here, not 0.
        const BatSnap full = snapOf(R"({"battery": {"level": 100, "onAC": true}})");
        QVERIFY(full.onAC && !full.charging);
        QCOMPARE(full.minutes, std::nullopt);

        const BatSnap desktop = snapOf(R"({"battery": null})");
        QVERIFY(!desktop.present);
    }

    void everyBackendIsAFake() {
        QJsonObject scenario;
        QString error;
        QVERIFY(FakeScenario::parse(R"({"battery": {"level": 50}})", &scenario, &error));
        const platform::Platform p = FakeScenario::createPlatform(scenario);
        QVERIFY(p.powerSources && p.registry && p.energy && p.sysctl && p.tools && p.processes);
        QVERIFY(p.systemBatteryItem && p.settingsLauncher && p.loginItem);
        QVERIFY(p.makeLowPowerMode && p.makePowerEvents && p.makeNotifier && p.makeColorScheme);
        QVERIFY(p.makeLocationSource);
        // The desktop's own battery item is not there to hide, and launching starts nothing.
        QVERIFY(!p.systemBatteryItem->isSupported());
        // False is expected even for a program that may well exist on the machine, so the result
        // cannot come from a failed lookup alone.
        QVERIFY(!p.settingsLauncher->open(QStringLiteral("/usr/bin/true"), {}));
    }

    // No location service unless the scenario gives a point (granted when asked) or "denied".
    void locationFromScenario_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<platform::LocationStatus>("status");
        QTest::newRow("absent") << QByteArray("{}") << platform::LocationStatus::unavailable;
        // Latitude is a string here and longitude is left out, which must count as no location at
        // all and not as a point at 0.
        QTest::newRow("not a point") << QByteArray(R"({"location": {"latitude": "48"}})")
                                     << platform::LocationStatus::unavailable;
        QTest::newRow("denied") << QByteArray(R"({"location": "denied"})")
                                << platform::LocationStatus::denied;
        QTest::newRow("a point") << QByteArray(R"({"location": {"latitude": 48.14, "longitude": 11.58}})")
                                 << platform::LocationStatus::notDetermined;
    }

    void locationFromScenario() {
        QFETCH(QByteArray, json);
        QFETCH(platform::LocationStatus, status);
        QJsonObject scenario;
        QString error;
        QVERIFY(FakeScenario::parse(json, &scenario, &error));
        const auto source = FakeScenario::createPlatform(scenario).makeLocationSource();
        QCOMPARE(source->status(), status);
        // Only the row with a point goes on to ask for permission and a fix; the other rows end
        // with their status.
        if (status != platform::LocationStatus::notDetermined) return;
        // Both spies are set up before the requests. wait() counts only signals that arrive while
        // it runs, so the source has to answer later from the event loop, not inside the request
        // call.
        QSignalSpy granted(source.get(), &platform::LocationSource::statusChanged);
        QSignalSpy fixed(source.get(), &platform::LocationSource::fixed);
        source->requestAuthorization();
        QVERIFY(granted.wait(10000));
        QCOMPARE(source->status(), platform::LocationStatus::authorized);
        source->requestFix();
        QVERIFY(fixed.wait(10000));
        QCOMPARE(fixed.first().at(0).toDouble(), 48.14);
        QCOMPARE(fixed.first().at(1).toDouble(), 11.58);
    }

    void processesAreTheScenariosOwn() {
        QJsonObject scenario;
        QString error;
        QVERIFY(FakeScenario::parse(R"({"processes": [{"name": "render-farm", "cpuPercent": 90},
                                                      {"name": "", "cpuPercent": 50},
                                                      {"name": "indexer", "cpuPercent": 20}]})",
                                    &scenario, &error));
        const platform::Platform p = FakeScenario::createPlatform(scenario);
        const QList<qint32> first = p.processes->listPids();
        QCOMPARE(first.size(), 2); // a nameless entry is left out
        QCOMPARE(p.processes->name(first[0]), std::optional<QString>(QStringLiteral("render-farm")));
        QCOMPARE(p.processes->name(first[1]), std::optional<QString>(QStringLiteral("indexer")));
        // The first reading follows a listing, and the second listing below is what moves the
        // counter on after the 50 ms pause.
        const quint64 before = p.processes->taskInfo(first[0])->cpuNanos;
        QTest::qWait(50);
        (void)p.processes->listPids();
        // CPU time grows at the scripted share between listings.
        QVERIFY(p.processes->taskInfo(first[0])->cpuNanos > before);
        // The scenario has two pids, and one far from the first must give no info instead of a
        // made-up entry.
        QVERIFY(!p.processes->taskInfo(first[0] + 100));

        const platform::Platform none = FakeScenario::createPlatform(QJsonObject{});
        QVERIFY(none.processes->listPids().isEmpty());
    }

    void badScenarioTextIsRefusedWithAReason() {
        QJsonObject out;
        QString error;
        QVERIFY(!FakeScenario::parse("{\"battery\": ", &out, &error));
        QVERIFY(!error.isEmpty());
        // Valid JSON with an array at the top is still refused. The error string is reused, so the
        // exact match also shows that the earlier reason was replaced.
        QVERIFY(!FakeScenario::parse("[1, 2]", &out, &error));
        QCOMPARE(error, QStringLiteral("not a JSON object"));
    }
};

QTEST_GUILESS_MAIN(TestFakeScenario)
#include "tst_fakescenario.moc"
