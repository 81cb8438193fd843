#include "platform/fake/FakeScenario.h"
#include "telemetry/BatteryCollection.h"

#include <QTest>

using namespace tessal;
using tessal::platform::FakeScenario;

namespace {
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
        // The desktop's own battery item is not there to hide, and launching starts nothing.
        QVERIFY(!p.systemBatteryItem->isSupported());
        QVERIFY(!p.settingsLauncher->open(QStringLiteral("/usr/bin/true"), {}));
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
        const quint64 before = p.processes->taskInfo(first[0])->cpuNanos;
        QTest::qWait(50);
        (void)p.processes->listPids();
        // CPU time grows at the scripted share between listings.
        QVERIFY(p.processes->taskInfo(first[0])->cpuNanos > before);
        QVERIFY(!p.processes->taskInfo(first[0] + 100));

        const platform::Platform none = FakeScenario::createPlatform(QJsonObject{});
        QVERIFY(none.processes->listPids().isEmpty());
    }

    void badScenarioTextIsRefusedWithAReason() {
        QJsonObject out;
        QString error;
        QVERIFY(!FakeScenario::parse("{\"battery\": ", &out, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!FakeScenario::parse("[1, 2]", &out, &error));
        QCOMPARE(error, QStringLiteral("not a JSON object"));
    }
};

QTEST_GUILESS_MAIN(TestFakeScenario)
#include "tst_fakescenario.moc"
