#include "FakeClock.h"
#include "FakeNotifications.h"
#include "PrivateDBus.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "history/DrainAlertMonitor.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/linux/DBusNotifier.h"

#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

using namespace tessal;
using platform::FakeNotifier;

namespace {

constexpr double kWallStart = 1'790'000'000.75;

// A monitor over a fake clock, settings in a temporary folder and a recording notifier. Times are
// minutes since the rig was made.
struct Rig {
    explicit Rig(bool enabled = true, std::function<void(Settings&)> prepare = {}) {
        if (prepare) prepare(settings);
        settings.setBool(kDrainAlertsEnabled, enabled);
    }

    void at(double minute, int level, bool onBattery = true) {
        clock.advance(minute * 60 - (clock.monotonic() - kMonoStart));
        monitor.evaluate(level, onBattery);
    }
    // The machine sleeps until the given minute: both clocks move on, nothing is evaluated.
    void asleepUntil(double minute) { clock.suspend(minute * 60 - (clock.monotonic() - kMonoStart)); }
    double wallAt(double minute) const { return kWallStart + minute * 60; }

    static constexpr double kMonoStart = 1000;
    QTemporaryDir dir;
    test::FakeClock clock{kMonoStart, kWallStart};
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    FakeNotifier notifier;
    QString topName = QStringLiteral("firefox");
    DrainAlertMonitor monitor{clock, settings, notifier, [this] { return topName; }};
};

// One alert whose body begins with the given text, or none when it is empty.
void expectAlert(const Rig& rig, const QString& body) {
    if (body.isEmpty()) {
        QCOMPARE(rig.notifier.posts.size(), 0);
    } else {
        QCOMPARE(rig.notifier.posts.size(), 1);
        QVERIFY2(rig.notifier.posts.first().body.startsWith(body),
                 qPrintable(rig.notifier.posts.first().body));
    }
}

using Levels = QList<QPair<double, int>>; // (minute, level) on battery
using Settle = std::function<void(Settings&)>;

// A level seen on battery at a minute; asleepBefore: the time since the previous step passed in
// suspend.
struct Step {
    double minute;
    int level;
    bool asleepBefore = false;
};
using Steps = QList<Step>;

} // namespace

Q_DECLARE_METATYPE(Settle)
Q_DECLARE_METATYPE(Steps)

class TestDrainAlertMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstEvaluationNeverAlerts() {
        Rig rig;
        rig.at(0, 80);
        QCOMPARE(rig.notifier.posts.size(), 0);
        QCOMPARE(rig.monitor.trailSize(), 1);
        QVERIFY(!rig.settings.contains(kDrainAlertsLastFire));
    }

    void alertNamesTheTopProcess_data() {
        QTest::addColumn<QString>("topName");
        QTest::addColumn<QString>("body");
        QTest::newRow("top process") << QStringLiteral("firefox")
                                     << QStringLiteral("Battery dropped 6% in ~15 min. Top energy: firefox.");
        // The notifier escapes; the monitor passes the name as it is.
        QTest::newRow("markup in the name")
            << QStringLiteral("<b>x</b>&")
            << QStringLiteral("Battery dropped 6% in ~15 min. Top energy: <b>x</b>&.");
        QTest::newRow("no top process")
            << QString() << QStringLiteral("Battery dropped 6% in ~15 min while on battery.");
        QTest::newRow("blank name") << QStringLiteral("  ")
                                    << QStringLiteral("Battery dropped 6% in ~15 min while on battery.");
    }
    void alertNamesTheTopProcess() {
        QFETCH(QString, topName);
        QFETCH(QString, body);
        Rig rig;
        rig.topName = topName;
        rig.at(0, 80);
        rig.at(13, 74); // 13 min >= 0.85 x 15 min

        QCOMPARE(rig.notifier.posts.size(), 1);
        const auto& post = rig.notifier.posts.first();
        QCOMPARE(post.body, body);
        QCOMPARE(post.title, QStringLiteral("Tessal \u00B7 drain alert"));
        QVERIFY(post.sound);
        // Whole wall-clock seconds, the fraction dropped.
        QCOMPARE(post.identifier, QStringLiteral("tessalvorn.drain.1790000780"));
        QCOMPARE(rig.settings.dateValue(kDrainAlertsLastFire), std::optional<double>(rig.wallAt(13)));
    }

    void alertNeedsTheDrop_data() {
        QTest::addColumn<Settle>("settle");
        QTest::addColumn<Levels>("levels");
        QTest::addColumn<QString>("body"); // empty: no alert

        const Settle defaults = [](Settings&) {};
        QTest::newRow("drop 6 of 5 in 13 min")
            << defaults << Levels{{0, 80}, {13, 74}} << QStringLiteral("Battery dropped 6% in ~15 min");
        QTest::newRow("drop 4 of 5") << defaults << Levels{{0, 80}, {13, 76}} << QString();
        QTest::newRow("drop equal to the threshold")
            << defaults << Levels{{0, 80}, {13, 75}} << QStringLiteral("Battery dropped 5% in ~15 min");
        QTest::newRow("level rose") << defaults << Levels{{0, 70}, {13, 80}} << QString();
        // Nothing a window old yet: the oldest level is the reference.
        QTest::newRow("young trail uses the oldest") << defaults << Levels{{0, 80}, {4, 78}, {8, 74}}
                                                     << QStringLiteral("Battery dropped 6% in ~15 min");
        QTest::newRow("threshold 10") << Settle([](Settings& s) { s.setInt(kDrainAlertsDropPercent, 10); })
                                      << Levels{{0, 80}, {13, 74}} << QString();
        // Window 60 reads as 60; 90 is cut to 60, and the body names the window read.
        QTest::newRow("window 90 reads 60")
            << Settle([](Settings& s) { s.setInt(kDrainAlertsWindowMinutes, 90); })
            << Levels{{0, 90}, {30, 88}, {52, 70}} << QStringLiteral("Battery dropped 20% in ~60 min");
        QTest::newRow("window 3 reads 5")
            << Settle([](Settings& s) { s.setInt(kDrainAlertsWindowMinutes, 3); })
            << Levels{{0, 90}, {2, 88}, {5, 82}} << QStringLiteral("Battery dropped 8% in ~5 min");
    }
    void alertNeedsTheDrop() {
        QFETCH(Settle, settle);
        QFETCH(Levels, levels);
        QFETCH(QString, body);
        Rig rig(true, settle);
        for (const auto& [minute, level] : levels)
            rig.at(minute, level);
        expectAlert(rig, body);
    }

    // The reference is the newest level at least 0.85 of a window old, not simply the oldest one
    // the trail still holds.
    void referenceIsAboutOneWindowAgo_data() {
        QTest::addColumn<QList<bool>>("onBattery");
        QTest::addColumn<Levels>("levels");
        QTest::addColumn<QString>("body"); // empty: no alert

        // Charged from 60 to 80, unplugged, then fell 6 points: the oldest level (60) would hide it.
        QTest::newRow("rose by charging, then fell")
            << QList<bool>{false, false, true, true} << Levels{{0, 60}, {5, 80}, {12, 77}, {19, 74}}
            << QStringLiteral("Battery dropped 6% in ~15 min");
        // A slow fall: 3 points over the last window; only counted from 19 minutes back is it 5.
        QTest::newRow("slow fall") << QList<bool>{true, true, true, true}
                                   << Levels{{0, 86}, {6, 84}, {13, 83}, {19, 81}} << QString();
    }
    void referenceIsAboutOneWindowAgo() {
        QFETCH(QList<bool>, onBattery);
        QFETCH(Levels, levels);
        QFETCH(QString, body);
        Rig rig;
        for (qsizetype i = 0; i < levels.size(); ++i)
            rig.at(levels[i].first, levels[i].second, onBattery[i]);
        expectAlert(rig, body);
    }

    // Time asleep counts: levels from before a night in suspend are hours old after wake, not the
    // seconds the machine was awake since, so an ordinary overnight loss raises no alert.
    void timeAsleepCountsInTheTrail_data() {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QString>("body"); // empty: no alert
        QTest::newRow("awake 15 min, drop 9")
            << Steps{{0, 80}, {5, 79}, {10, 77}, {15, 71}} << QStringLiteral("Battery dropped 9% in ~15 min");
        QTest::newRow("asleep overnight, drop 9")
            << Steps{{0, 82}, {5, 81}, {10, 80}, {490, 71, true}} << QString();
        QTest::newRow("asleep overnight, then a normal quarter hour")
            << Steps{{0, 80}, {480, 71, true}, {481, 71}, {494, 70}} << QString();
        QTest::newRow("asleep overnight, then a fast fall")
            << Steps{{0, 80}, {480, 71, true}, {481, 71}, {494, 65}}
            << QStringLiteral("Battery dropped 6% in ~15 min");
    }
    void timeAsleepCountsInTheTrail() {
        QFETCH(Steps, steps);
        QFETCH(QString, body);
        Rig rig;
        for (const Step& step : steps) {
            if (step.asleepBefore) rig.asleepUntil(step.minute);
            rig.at(step.minute, step.level);
        }
        expectAlert(rig, body);
    }

    // The 30-minute cooldown counts time asleep too: after an alert and a sleep, a new fast fall
    // alerts once 30 minutes have passed in all.
    void cooldownCountsTimeAsleep_data() {
        QTest::addColumn<double>("sleepMinutes");
        QTest::addColumn<int>("alerts");
        QTest::newRow("asleep 15 min: 29 min after the alert") << 15.0 << 1;
        QTest::newRow("asleep 17 min: 31 min after the alert") << 17.0 << 2;
        QTest::newRow("asleep overnight") << 480.0 << 2;
    }
    void cooldownCountsTimeAsleep() {
        QFETCH(double, sleepMinutes);
        QFETCH(int, alerts);
        Rig rig;
        rig.at(0, 80);
        rig.at(13, 74);
        QCOMPARE(rig.notifier.posts.size(), 1);
        const double wake = 13 + sleepMinutes;
        rig.asleepUntil(wake);
        rig.at(wake, 70);
        rig.at(wake + 13, 64); // a drop of 6 over 13 minutes awake
        QCOMPARE(rig.notifier.posts.size(), alerts);
    }

    // With a 15-minute window the trail keeps 20 minutes: a level from before an unplug still
    // serves after a long gap between polls, but not one older than that.
    void trailKeepsTheWindowAndFiveMinutes_data() {
        QTest::addColumn<double>("gapMinutes");
        QTest::addColumn<int>("alerts");
        QTest::newRow("20 min") << 20.0 << 1;
        QTest::newRow("20 min and 1 s") << 20.0 + 1.0 / 60 << 0;
    }
    void trailKeepsTheWindowAndFiveMinutes() {
        QFETCH(double, gapMinutes);
        QFETCH(int, alerts);
        Rig rig;
        rig.at(0, 90, false); // on AC
        rig.at(gapMinutes, 84, true);
        QCOMPARE(rig.notifier.posts.size(), alerts);
        QCOMPARE(rig.monitor.trailSize(), 1 + alerts);
    }

    // Disabled or not on battery: no alert, but the trail is kept and pruned all the same.
    void trailIsPrunedWithoutAlerts_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("onBattery");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("kept");
        QTest::newRow("disabled") << false << true << 15 << 21;
        QTest::newRow("on AC") << true << false << 15 << 21;
        QTest::newRow("disabled, window 5") << false << true << 5 << 11;
        QTest::newRow("on AC, window 60") << true << false << 60 << 31;
    }
    void trailIsPrunedWithoutAlerts() {
        QFETCH(bool, enabled);
        QFETCH(bool, onBattery);
        QFETCH(int, window);
        QFETCH(int, kept);
        Rig rig(enabled, [window](Settings& s) { s.setInt(kDrainAlertsWindowMinutes, window); });
        for (int minute = 0; minute <= 30; ++minute)
            rig.at(minute, 100 - minute, onBattery);
        QCOMPARE(rig.notifier.posts.size(), 0);
        QCOMPARE(rig.monitor.trailSize(), kept); // one level a minute over window + 5 minutes
        QVERIFY(!rig.settings.contains(kDrainAlertsLastFire));
    }

    // Levels outside 1...100 (0 is "no level known") are no readings: they neither alert nor
    // enter the trail.
    void ignoresLevelsThatAreNoReading_data() {
        QTest::addColumn<int>("level");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("101") << 101;
        QTest::newRow("INT_MIN") << INT_MIN;
        QTest::newRow("INT_MAX") << INT_MAX;
    }
    void ignoresLevelsThatAreNoReading() {
        QFETCH(int, level);
        Rig rig;
        rig.at(0, 80);
        rig.at(13, level);
        QCOMPARE(rig.notifier.posts.size(), 0);
        QCOMPARE(rig.monitor.trailSize(), 1);
        rig.at(14, 74); // the real levels still count
        QCOMPARE(rig.notifier.posts.size(), 1);
        QVERIFY(rig.notifier.posts.first().body.startsWith(QStringLiteral("Battery dropped 6% ")));
    }

    // At most one alert per 30 minutes within a run, measured on the boot-time clock whatever the
    // wall clock does after the alert.
    void cooldownWithinARun_data() {
        QTest::addColumn<double>("wallStep");
        QTest::newRow("steady clock") << 0.0;
        QTest::newRow("clock set back an hour") << -3600.0;
        QTest::newRow("clock set forward an hour") << 3600.0;
    }
    void cooldownWithinARun() {
        QFETCH(double, wallStep);
        Rig rig;
        rig.at(0, 80);
        rig.at(13, 74);
        QCOMPARE(rig.notifier.posts.size(), 1);
        rig.clock.setWall(rig.clock.wall() + wallStep);

        rig.at(33, 68); // a drop of 6 again, 20 min after the alert
        QCOMPARE(rig.notifier.posts.size(), 1);
        rig.at(44, 62); // 31 min after the alert
        QCOMPARE(rig.notifier.posts.size(), 2);
        QCOMPARE(rig.settings.dateValue(kDrainAlertsLastFire),
                 std::optional<double>(rig.wallAt(44) + wallStep));
    }

    // The stored time of the last alert carries the cooldown over a restart; one in the future
    // (the clock was set back since) has expired instead of silencing alerts until that date.
    void cooldownAcrossRestarts_data() {
        QTest::addColumn<double>("storedAgo"); // seconds before the drop is seen; NaN: nothing stored
        QTest::addColumn<int>("alerts");
        QTest::newRow("never") << std::numeric_limits<double>::quiet_NaN() << 1;
        QTest::newRow("10 min ago") << 600.0 << 0;
        QTest::newRow("29 min 59 s ago") << 1799.0 << 0;
        QTest::newRow("30 min ago") << 1800.0 << 1;
        QTest::newRow("31 min ago") << 1860.0 << 1;
        QTest::newRow("in an hour") << -3600.0 << 1;
        QTest::newRow("in ten years") << -315'360'000.0 << 1;
    }
    void cooldownAcrossRestarts() {
        QFETCH(double, storedAgo);
        QFETCH(int, alerts);
        Rig rig(true, [storedAgo](Settings& s) {
            if (!std::isnan(storedAgo)) s.setDate(kDrainAlertsLastFire, kWallStart + 13 * 60 - storedAgo);
        });
        rig.at(0, 80);
        rig.at(13, 74);
        QCOMPARE(rig.notifier.posts.size(), alerts);
        if (alerts)
            QCOMPARE(rig.settings.dateValue(kDrainAlertsLastFire), std::optional<double>(rig.wallAt(13)));
    }

    void settingsAreClamped_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored"); // invalid: absent; a string: stored with another type
        QTest::addColumn<int>("expected");
        const QString drop = kDrainAlertsDropPercent;
        const QString window = kDrainAlertsWindowMinutes;
        QTest::newRow("drop 1") << drop << QVariant(1) << 2;
        QTest::newRow("drop 50") << drop << QVariant(50) << 30;
        QTest::newRow("drop 7") << drop << QVariant(7) << 7;
        QTest::newRow("drop absent") << drop << QVariant() << 5;
        QTest::newRow("drop as text") << drop << QVariant(QStringLiteral("8")) << 5;
        QTest::newRow("window 3") << window << QVariant(3) << 5;
        QTest::newRow("window 90") << window << QVariant(90) << 60;
        QTest::newRow("window 30") << window << QVariant(30) << 30;
        QTest::newRow("window absent") << window << QVariant() << 15;
        QTest::newRow("window huge") << window << QVariant(std::numeric_limits<qlonglong>::min()) << 5;
    }
    void settingsAreClamped() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        Rig rig;
        if (stored.typeId() == QMetaType::QString)
            rig.settings.setString(key, stored.toString());
        else if (stored.isValid())
            rig.settings.setInt(key, stored.toLongLong());
        const int value =
            key == QString(kDrainAlertsDropPercent) ? rig.monitor.dropPercent() : rig.monitor.windowMinutes();
        QCOMPARE(value, expected);
    }

    void switchAsksAuthorisationOnlyWhenTurnedOn() {
        Rig rig(false);
        QVERIFY(!rig.monitor.isEnabled());

        rig.monitor.setEnabled(true);
        QVERIFY(rig.monitor.isEnabled());
        QCOMPARE(rig.settings.boolValue(kDrainAlertsEnabled), true);
        QCOMPARE(rig.notifier.authorizations.size(), 1);
        QVERIFY(rig.notifier.authorizations.first().alert);
        QVERIFY(rig.notifier.authorizations.first().sound);

        rig.monitor.setEnabled(false);
        QVERIFY(!rig.monitor.isEnabled());
        QCOMPARE(rig.settings.type(kDrainAlertsEnabled), std::optional(Settings::Type::Bool));
        QCOMPARE(rig.notifier.authorizations.size(), 1);

        rig.monitor.setEnabled(true);
        QCOMPARE(rig.notifier.authorizations.size(), 2);
    }

    void identifierUsesWholeSeconds_data() {
        QTest::addColumn<double>("wall");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("fraction dropped")
            << 1'790'000'780.99 << QStringLiteral("tessalvorn.drain.1790000780");
        QTest::newRow("before 1970") << -5.0 << QStringLiteral("tessalvorn.drain.0");
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("tessalvorn.drain.0");
        QTest::newRow("beyond any date") << 1e300 << QStringLiteral("tessalvorn.drain.1000000000000000");
    }
    void identifierUsesWholeSeconds() {
        QFETCH(double, wall);
        QFETCH(QString, identifier);
        QCOMPARE(DrainAlertMonitor::requestIdentifier(wall), identifier);
    }

    // The whole road: a process name with markup reaches a markup-reading notification server
    // escaped.
    void hostileNameReachesTheServerEscaped() {
        if (!test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        test::PrivateDBus bus;
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));
        test::FakeNotifications fake(bus.address());
        QVERIFY(fake.ok());

        QTemporaryDir dir;
        test::FakeClock clock(1000, kWallStart);
        Settings settings(dir.filePath(QStringLiteral("settings.json")));
        settings.setBool(kDrainAlertsEnabled, true);
        platform::DBusNotifier notifier(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("monitor")));
        DrainAlertMonitor monitor(clock, settings, notifier, [] { return QStringLiteral("<b>x</b>&"); });

        monitor.evaluate(80, true);
        clock.advance(13 * 60);
        monitor.evaluate(74, true);
        QTRY_COMPARE(fake.server().notificationCount(), 1);
        const auto n = fake.server().notifications().first();
        QCOMPARE(n.body,
                 QStringLiteral("Battery dropped 6% in ~15 min. Top energy: &lt;b&gt;x&lt;/b&gt;&amp;."));
        QCOMPARE(n.summary, QStringLiteral("Tessal \u00B7 drain alert"));
        QCOMPARE(n.hints.value(QStringLiteral("sound-name")).toString(),
                 QStringLiteral("message-new-instant"));
    }
};

QTEST_GUILESS_MAIN(TestDrainAlertMonitor)
#include "tst_drainalertmonitor.moc"
