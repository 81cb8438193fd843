/*
 * Checks PanelSettings against a real settings file, bus, display preferences, battery hider and
 * alert monitor, with fakes for the clock, platform services and notifier. The init slot builds
 * these and services() bundles them for the panel each test creates. Setters are judged by what
 * lands in Settings and what the collaborators report, while bus posts are expected only for
 * actions and a changed chrome style. The why-last-hour analysis goes to one queue and its
 * completion to another, and tests drain both by hand in that order. The last tests cover panels
 * or contexts that end before the completion runs.
 */
#include "panel/PanelSettings.h"

#include "app/DisplayPrefs.h"
#include "app/SystemBatteryMenuHider.h"
#include "base/AppBus.h"
#include "base/Queue.h"
#include "base/Settings.h"
#include "history/DrainAlertMonitor.h"
#include "platform/Notifier.h"
#include "platform/fake/FakeDesktopIntegration.h"

#include "FakeClock.h"
#include "RecordingUpdates.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

#include <limits>
#include <memory>

using namespace tessal;
using tessal::test::FakeClock;

namespace {

// Counts authorization requests and drops posts. The completion callback is never called, so no
// test depends on an answer from the user.
class RecordingNotifier final : public platform::Notifier {
public:
    void requestAuthorization(bool, bool, std::function<void(bool)>) override { ++authorizationRequests; }
    void post(const QString&, const QString&, const QString&, bool) override {}
    int authorizationRequests = 0;
};

} // namespace

class TestPanelSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The hider, the monitor and the display preferences are built on references to this object,
    // so they have to be gone before init replaces it.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppBus> m_bus;
    std::unique_ptr<DisplayPrefs> m_display;
    // Records every notification on the bus from the start of a test. Many tests only need it to
    // stay empty.
    std::unique_ptr<QSignalSpy> m_posts;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<platform::FakeSystemBatteryItem> m_item;
    std::unique_ptr<SystemBatteryMenuHider> m_hider;
    std::unique_ptr<platform::FakeLoginItemService> m_login;
    std::unique_ptr<platform::FakeSettingsLauncher> m_launcher;
    std::unique_ptr<RecordingNotifier> m_notifier;
    std::unique_ptr<DrainAlertMonitor> m_monitor;
    // Work posted to these two runs only when a test drains them, on the test's own thread. That
    // makes each step between analysis and completion observable.
    std::shared_ptr<ManualExecutor> m_analysisQueue;
    std::shared_ptr<ManualExecutor> m_mainQueue;
    int m_analyses = 0;
    // Collects events as words in the order they happen, so a test can check that closing comes
    // before quitting.
    QStringList m_hooks;

    // Mostly raw pointers to the fixture's objects, so a panel built from this must end before
    // cleanup. No update checker is set, and tests that need one add it to the returned copy.
    PanelServices services() {
        PanelServices s;
        s.settings = m_settings.get();
        s.bus = m_bus.get();
        s.display = m_display.get();
        s.clock = m_clock.get();
        s.batteryItem = m_item.get();
        s.batteryHider = m_hider.get();
        s.loginService = m_login.get();
        s.settingsLauncher = m_launcher.get();
        s.alerts = m_monitor.get();
        // Stands in for the analysis itself by counting runs.
        s.whyLastHour = [this] { ++m_analyses; };
        s.analysisQueue = m_analysisQueue;
        s.mainQueue = m_mainQueue;
        s.quitApplication = [this] { m_hooks << QStringLiteral("quit"); };
        return s;
    }

    // The spy stores each emission as a list of variants. This takes the first argument of each
    // and keeps the order of posting.
    QList<AppNotification> posted() const {
        QList<AppNotification> out;
        for (const QList<QVariant>& args : *m_posts)
            out << args.at(0).value<AppNotification>();
        return out;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // A failure here ends init, and Qt Test then skips the test function instead of running it
        // without a settings file.
        QVERIFY(m_dir->isValid());
        // A new file in a new directory, so each test starts with every key absent. Several checks
        // of defaults depend on that.
        m_settings = std::make_unique<Settings>(m_dir->filePath(QStringLiteral("settings.json")));
        m_bus = std::make_unique<AppBus>();
        m_display = std::make_unique<DisplayPrefs>(*m_settings);
        m_posts = std::make_unique<QSignalSpy>(m_bus.get(), &AppBus::notified);
        m_clock = std::make_unique<FakeClock>();
        m_item = std::make_unique<platform::FakeSystemBatteryItem>();
        // Tests for the other case switch support on before or after building the panel, since the
        // panel asks the item each time.
        m_item->setSupported(false); // as on Linux
        m_hider = std::make_unique<SystemBatteryMenuHider>(*m_item, *m_settings, *m_clock);
        m_login = std::make_unique<platform::FakeLoginItemService>();
        m_launcher = std::make_unique<platform::FakeSettingsLauncher>();
        m_notifier = std::make_unique<RecordingNotifier>();
        m_monitor = std::make_unique<DrainAlertMonitor>(*m_clock, *m_settings, *m_notifier, nullptr);
        m_analysisQueue = std::make_shared<ManualExecutor>();
        m_mainQueue = std::make_shared<ManualExecutor>();
        m_analyses = 0;
        m_hooks.clear();
    }

    // The hider and the monitor refer to the clock, so they go before it. Together with the
    // display preferences they also refer to the settings, which the next init replaces.
    void cleanup() {
        m_hider.reset();
        m_monitor.reset();
        m_posts.reset();
        m_display.reset();
        m_clock.reset();
    }

    void batterySettingsOpenThroughTheLauncher() {
        m_launcher->setBatterySettingsCommands(
            {{QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("power")}}});
        // Listing a command is not enough: the fake also has to be told which program can start.
        // The launcher records the program and its arguments as one line.
        m_launcher->setStartable(QStringLiteral("/usr/bin/gnome-control-center"));
        PanelSettings settings(services());
        settings.openBatterySettings();
        QCOMPARE(m_launcher->opens(),
                 QStringList{QStringLiteral("open /usr/bin/gnome-control-center power")});
    }

    // The mode travels through the table as an int and is cast back in the test. The second column
    // is the word expected in the settings file.
    void displayModeStoredAndPosted_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("stored");
        QTest::newRow("% + W") << int(MenuBarDisplayMode::watts) << QStringLiteral("watts");
        QTest::newRow("% + Time") << int(MenuBarDisplayMode::percent) << QStringLiteral("percent");
    }

    void displayModeStoredAndPosted() {
        QFETCH(int, mode);
        QFETCH(QString, stored);
        PanelSettings panel(services());
        // The change must be announced by DisplayPrefs, so the spy listens there and not on the
        // bus.
        QSignalSpy announced(m_display.get(), &DisplayPrefs::displayModeChanged);
        panel.setDisplayMode(MenuBarDisplayMode::Value(mode));
        QCOMPARE(m_settings->stringValue(kMenuBarDisplayMode), stored);
        QCOMPARE(announced.count(), 1);
        QVERIFY(m_posts->isEmpty()); // a setting, not a command: nothing on the bus
        QCOMPARE(panel.read().displayMode, MenuBarDisplayMode::Value(mode));
    }

    void readsEachSettingAfresh() {
        PanelSettings panel(services());
        PanelSettingsValues v = panel.read();
        QCOMPARE(v.displayMode, MenuBarDisplayMode::percent);
        QCOMPARE(v.batteryIconSupported, false);
        QCOMPARE(v.batteryIconOn, false); // the switch claims nothing where nothing can be hidden
        QCOMPARE(v.launchAtLoginOn, false);
        QCOMPARE(v.drainAlertsOn, false);

        // These writes go around the panel. The second read() must still see them, which shows
        // that the panel keeps no copy of its own.
        m_settings->setString(kMenuBarDisplayMode, QStringLiteral("watts"));
        m_settings->setBool(kDrainAlertsEnabled, true);
        m_login->setStatus(platform::LoginItemStatus::enabled);
        m_item->setSupported(true);
        v = panel.read();
        QCOMPARE(v.displayMode, MenuBarDisplayMode::watts);
        QCOMPARE(v.batteryIconSupported, true);
        QCOMPARE(v.batteryIconOn, true); // never set counts as on
        QCOMPARE(v.launchAtLoginOn, true);
        QCOMPARE(v.drainAlertsOn, true);
    }

    void batteryIconUnsupportedDoesNothing() {
        PanelSettings panel(services());
        // Both directions are tried, because either of them could write the key or reach the item.
        panel.setBatteryIconEnabled(false);
        panel.setBatteryIconEnabled(true);
        // The key must stay absent and not be stored as false. An absent key counts as on once the
        // item is supported.
        QVERIFY(!m_settings->contains(kReplaceSystemBattery));
        QVERIFY(m_item->calls().isEmpty());
        QVERIFY(!m_hider->isEnforcing());
    }

    void batteryIconSupportedGoesThroughTheHider() {
        m_item->setSupported(true);
        PanelSettings panel(services());
        panel.setBatteryIconEnabled(true);
        // The fallback is the opposite of the expected value, so a missing key would fail the
        // check too.
        QCOMPARE(m_settings->boolValue(kReplaceSystemBattery, false), true);
        QVERIFY(m_hider->isEnforcing());
        QVERIFY(!m_item->calls().isEmpty());

        panel.setBatteryIconEnabled(false);
        QCOMPARE(m_settings->boolValue(kReplaceSystemBattery, true), false);
        QVERIFY(!m_hider->isEnforcing());
        QCOMPARE(panel.read().batteryIconOn, false);
    }

    // Each row gives the service's status, the requested switch position, an optional registration
    // error, the position to show, and the service calls expected.
    void launchAtLoginShowsTheServiceStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("registerError"); // empty: none
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("calls");

        const auto notRegistered = int(platform::LoginItemStatus::notRegistered);
        const auto enabled = int(platform::LoginItemStatus::enabled);
        QTest::newRow("registration fails")
            << notRegistered << true << QStringLiteral("cannot write the entry") << false
            << QStringList{"register"};
        QTest::newRow("registration works")
            << notRegistered << true << QString() << true << QStringList{"register"};
        // Waiting for approval still shows as on, although the service is not enabled yet.
        QTest::newRow("needs approval") << int(platform::LoginItemStatus::requiresApproval) << true
                                        << QString() << true << QStringList{"register"};
        // The service is already in the requested state, so it must not be called again.
        QTest::newRow("already on") << enabled << true << QString() << true << QStringList{};
        QTest::newRow("turned off") << enabled << false << QString() << false << QStringList{"unregister"};
    }

    void launchAtLoginShowsTheServiceStatus() {
        QFETCH(int, status);
        QFETCH(bool, on);
        QFETCH(QString, registerError);
        QFETCH(bool, shown);
        QFETCH(QStringList, calls);

        m_login->setStatus(platform::LoginItemStatus(status));
        if (!registerError.isEmpty()) m_login->setRegisterError(registerError);
        PanelSettings panel(services());
        // A failed registration logs a warning containing the error. Announcing it here keeps the
        // output quiet and also fails the test if the warning does not come.
        if (!registerError.isEmpty()) QTest::ignoreMessage(QtWarningMsg, QRegularExpression(registerError));
        // The return value is the position to show. When registration fails it is false although
        // true was asked for, so the caller can set the switch back.
        QCOMPARE(panel.setLaunchAtLogin(on), shown);
        QCOMPARE(panel.read().launchAtLoginOn, shown);
        QCOMPARE(m_settings->boolValue(kLaunchAtLogin, !on), on); // the stored switch is what was asked
        QCOMPARE(m_login->calls(), calls);
    }

    void drainAlertsAskEveryTimeTheyAreTurnedOn() {
        PanelSettings panel(services());
        panel.setDrainAlerts(true);
        // Turning the alerts on stores the switch and asks for permission, even though the
        // notifier never answers.
        QCOMPARE(m_settings->boolValue(kDrainAlertsEnabled), true);
        QCOMPARE(m_notifier->authorizationRequests, 1);

        // The switch is already on, yet permission is asked for again.
        panel.setDrainAlerts(true);
        QCOMPARE(m_notifier->authorizationRequests, 2);

        panel.setDrainAlerts(false);
        // Off is stored as a real false and the key is not removed, so a later read finds an
        // explicit choice.
        QCOMPARE(m_settings->type(kDrainAlertsEnabled), std::optional<Settings::Type>(Settings::Type::Bool));
        QCOMPARE(m_settings->boolValue(kDrainAlertsEnabled, true), false);
        QCOMPARE(m_notifier->authorizationRequests, 2);
        QCOMPARE(panel.read().drainAlertsOn, false);
        QVERIFY(m_posts->isEmpty());
    }

    // Values are rounded and kept within 5 to 50: 17.5 becomes 18, 80 becomes 50 and 0 becomes 5.
    // NaN gives the lower limit.
    void criticalPercentClampsStoresAndPosts_data() {
        QTest::addColumn<double>("pct");
        QTest::addColumn<int>("stored");
        QTest::newRow("slider at 50") << 50.0 << 50;
        QTest::newRow("slider at 5") << 5.0 << 5;
        QTest::newRow("0 gives 5") << 0.0 << 5;
        QTest::newRow("above 50") << 80.0 << 50;
        QTest::newRow("fraction rounds") << 17.5 << 18;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 5;
    }

    void criticalPercentClampsStoresAndPosts() {
        QFETCH(double, pct);
        QFETCH(int, stored);
        PanelSettings panel(services());
        QSignalSpy announced(m_display.get(), &DisplayPrefs::criticalPercentChanged);
        QCOMPARE(panel.setCriticalPercent(pct), stored);
        QCOMPARE(m_settings->intValue(kCriticalBatteryPercent), qint64(stored));
        // One call gives exactly one announcement, and it carries the clamped number rather than
        // the raw slider value.
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.first().at(0).toInt(), stored);
        QVERIFY(m_posts->isEmpty());
        // What the block shows for the same slider value agrees with what was stored.
        QCOMPARE(PanelViewBuilder::settingsBlock(panel.read(), pct).criticalValue, stored);
    }

    void actionRows() {
        m_launcher->setBatterySettingsCommands(
            {{QStringLiteral("/usr/bin/gnome-control-center"), {"power"}}});
        m_launcher->setStartable(QStringLiteral("/usr/bin/gnome-control-center"));
        PanelSettings panel(services());

        // Opening the window is a request on the bus. The panel does not hold the window itself.
        panel.perform(PanelAction::fullWindow);
        QCOMPARE(posted(), QList<AppNotification>{AppNotification::tessalOpenDashboard});
        panel.perform(PanelAction::toggleSettings); // the panel's own state: nothing here
        // Still the one post from the action before.
        QCOMPARE(m_posts->size(), 1);
        panel.perform(PanelAction::batterySettings);
        QCOMPARE(m_launcher->opens(), QStringList{"open /usr/bin/gnome-control-center power"});
    }

    void quitClosesThePopoverFirst() {
        PanelSettings panel(services());
        // The slot runs during perform(), so "close" is in the list before any time passes on the
        // fake clock.
        connect(m_bus.get(), &AppBus::notified, this, [this](AppNotification n) {
            if (n == AppNotification::tessalClosePopover) m_hooks << QStringLiteral("close");
        });
        panel.perform(PanelAction::quit);
        QCOMPARE(m_hooks, QStringList{"close"});
        // Quitting is delayed on the clock. After 0.04 s nothing more has happened, and at 0.05 s
        // in total the quit hook has run.
        m_clock->advance(0.04);
        QCOMPARE(m_hooks, QStringList{"close"});
        m_clock->advance(0.01);
        QCOMPARE(m_hooks, (QStringList{"close", "quit"}));
    }

    void updatesAndWebsiteHooks() {
        {
            // No update checker and no product page yet: the buttons do nothing.
            PanelServices s = services();
            PanelSettings panel(s);
            panel.checkForUpdates();
            panel.openWebsite();
            // With no update checker set, both calls must return quietly and must not fall back to
            // a bus post.
            QVERIFY(m_posts->isEmpty());
        }
        RecordingUpdates updates;
        PanelServices s = services();
        // The services keep a plain pointer, so this local is declared before the panel and
        // outlives it.
        s.updates = &updates;
        PanelSettings panel(s);
        panel.checkForUpdates();
        panel.openWebsite();
        // Both buttons reach the same object, in the order they were pressed.
        QCOMPARE(updates.calls, (QStringList{"checkManually", "website"}));
    }

    void appearanceStoresNewerChromeAndPosts() {
        m_settings->setString(kMenuChromeStyle, QStringLiteral("original"));
        PanelSettings panel(services());
        // The first argument says that the analysis is already loaded. The second is the context
        // object for the completion and the third the completion itself, empty here.
        panel.appeared(true, this, {});
        // Appearing replaces an older stored style, and the post tells others that the display
        // changed.
        QCOMPARE(m_settings->stringValue(kMenuChromeStyle), QStringLiteral("newer"));
        QCOMPARE(posted(), QList<AppNotification>{AppNotification::tessalMenuBarDisplayChanged});
        QCOMPARE(m_analysisQueue->pending(), size_t(0)); // already loaded: no analysis
    }

    void onboardingUntilSeen() {
        PanelSettings panel(services());
        // appeared() returns whether onboarding should be shown. An absent key and a stored false
        // both mean that it should.
        QCOMPARE(panel.appeared(true, this, {}), true); // absent
        m_settings->setBool(kOnboardingSeen, false);
        QCOMPARE(panel.appeared(true, this, {}), true);
        panel.markOnboardingSeen();
        QCOMPARE(m_settings->boolValue(kOnboardingSeen), true);
        QCOMPARE(panel.appeared(true, this, {}), false);
        // Another presenter's panel reads the same flag.
        PanelSettings other(services());
        // The flag lives in the settings and not in the panel object, so a second panel sees what
        // the first one stored.
        QCOMPARE(other.appeared(true, this, {}), false);
    }

    void analysisRunsOffTheMainQueueOnce() {
        PanelSettings panel(services());
        int loaded = 0;
        panel.appeared(false, this, [&loaded] { ++loaded; });
        QVERIFY(panel.analysisRunning());
        QCOMPARE(m_analyses, 0); // nothing runs on the calling thread
        QCOMPARE(m_analysisQueue->pending(), size_t(1));

        // Appearing again while it runs waits for the same analysis.
        panel.appeared(false, this, [&loaded] { ++loaded; });
        // The second call adds its completion to the run already queued and does not queue another
        // one.
        QCOMPARE(m_analysisQueue->pending(), size_t(1));

        QCOMPARE(m_analysisQueue->drain(), 1);
        QCOMPARE(m_analyses, 1);
        QCOMPARE(loaded, 0); // completion is handed back to the main queue
        // A single task on the main queue calls both completions, hence one drained task but two
        // loads.
        QCOMPARE(m_mainQueue->drain(), 1);
        QCOMPARE(loaded, 2);
        QVERIFY(!panel.analysisRunning());

        // A panel that never loaded it (rebuilt) starts a new one.
        panel.appeared(false, this, [&loaded] { ++loaded; });
        // The order matters: draining the analysis queue is what puts the completion on the main
        // queue.
        m_analysisQueue->drain();
        m_mainQueue->drain();
        QCOMPARE(m_analyses, 2);
        QCOMPARE(loaded, 3);
    }

    void defaultQueuesUseAWorkerAndTheMainThread() {
        PanelServices s = services();
        // Null queues make the panel use its own defaults, a worker thread and the main thread's
        // event loop.
        s.analysisQueue.reset();
        s.mainQueue.reset();
        // Written on the worker and read here, so it is atomic. The completion's thread is a plain
        // pointer because the main thread is expected to write it.
        std::atomic<QThread*> analysisThread = nullptr;
        s.whyLastHour = [&analysisThread] { analysisThread = QThread::currentThread(); };
        PanelSettings panel(s);
        QThread* doneThread = nullptr;
        panel.appeared(false, this, [&doneThread] { doneThread = QThread::currentThread(); });

        // Waits up to about 5 s without running the event loop. The completion therefore cannot
        // arrive yet, and doneThread must still be null below.
        for (int i = 0; i < 5000 && !analysisThread; ++i)
            QThread::msleep(1); // no events handled meanwhile
        QVERIFY(analysisThread);
        QVERIFY(analysisThread != QThread::currentThread());
        QVERIFY(!doneThread);
        // This macro handles events while it waits, which lets the completion through at last.
        QTRY_COMPARE(doneThread, QThread::currentThread());
        QVERIFY(!panel.analysisRunning());
    }

    // The panel going away waits for an analysis under way: that run reads the drain log and answers
    // through the panel, which must both still be there.
    void thePanelsEndWaitsForItsAnalysis() {
        PanelServices s = services();
        s.analysisQueue.reset();
        s.mainQueue.reset();
        std::atomic<bool> started = false;
        std::atomic<bool> finished = false;
        // Captures the two flags by reference. They are declared before the panel and so outlive
        // the worker's run.
        s.whyLastHour = [&] {
            started = true;
            // Keeps the run going long enough for the panel to be destroyed in the middle of it.
            // Without the wait in its destructor, finished would still be false afterwards.
            QThread::msleep(100);
            finished = true;
        };
        auto panel = std::make_unique<PanelSettings>(s);
        panel->appeared(false, this, [] {});
        for (int i = 0; i < 5000 && !started; ++i)
            QThread::msleep(1);
        QVERIFY(started);
        panel.reset();
        QVERIFY(finished);
        QCoreApplication::sendPostedEvents(); // nothing of the gone panel runs
    }

    void analysisCompletionSkipsAGoneContext() {
        PanelSettings panel(services());
        // Two contexts share one analysis, so the completion has to check each context separately.
        auto gone = std::make_unique<QObject>();
        auto kept = std::make_unique<QObject>();
        QStringList done;
        panel.appeared(false, gone.get(), [&done] { done << QStringLiteral("gone"); });
        panel.appeared(false, kept.get(), [&done] { done << QStringLiteral("kept"); });
        // Destroyed while the analysis is still queued. Its callback must be dropped without
        // holding back the other one or leaving the panel marked as running.
        gone.reset();
        m_analysisQueue->drain();
        m_mainQueue->drain();
        QCOMPARE(done, QStringList{"kept"});
        QVERIFY(!panel.analysisRunning());
    }

    void analysisCompletionAfterThePanelSettingsWentAway() {
        auto panel = std::make_unique<PanelSettings>(services());
        int loaded = 0;
        panel->appeared(false, this, [&loaded] { ++loaded; });
        // The analysis has run and its completion now waits on the main queue. That queue belongs
        // to the fixture too, so it outlives the panel with the task still in it.
        m_analysisQueue->drain();
        panel.reset();
        m_mainQueue->drain(); // must not touch the destroyed object
        // The context, this test object, is still alive. The callback is dropped because the panel
        // itself is gone.
        QCOMPARE(loaded, 0);
    }
};

// No widgets are created here, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestPanelSettings)
#include "tst_panelsettings.moc"
