// The composition root over a fake machine: the real stores, views and hand-offs that Application
// wires, on a scenario's fake backends, a fake clock and a recording status item. Each row follows
// one road through the wiring from one end to the other.

#include "app/DisplayPrefs.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "history/DrainLog.h"
#include "panel/MainRoot.h"
#include "panel/PanelSettings.h"
#include "panel/SettingsBlock.h"
#include "panel/UpdateProgressPanel.h"
#include "platform/fake/FakeBattery.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/fake/FakeScenario.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/FakeStatusItem.h"
#include "telemetry/PowerStore.h"
#include "update/UpdateChecker.h"

#include "FakeClock.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QNetworkProxy>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace tessal;
using Tint = BatteryMenuChrome::BatteryTint;

namespace {

// An unopenable fixture gives an empty object, and the parser's error text is not passed on, so a
// caller learns of a bad file only from what the scenario then lacks.
QJsonObject scenarioFile(const QString& name) {
    QFile f(QStringLiteral(TESSAL_FIXTURES "/scenarios/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QJsonObject scenario;
    QString error;
    platform::FakeScenario::parse(f.readAll(), &scenario, &error);
    return scenario;
}

// The whole application on the "discharging" fake machine (57 %, on battery), launched, with its
// first poll shown on the status item.
struct Harness {
    QTemporaryDir dir;
    test::FakeClock clock;
    QJsonObject scenario = scenarioFile(QStringLiteral("discharging.json"));
    // Built from `scenario`, so it has to stay declared after it.
    platform::Platform platform = platform::FakeScenario::createPlatform(scenario);
    // Borrowed from the notifier handed to the application. Null until the application asks for
    // one, or when the one made is not a FakeNotifier.
    platform::FakeNotifier* notifier = nullptr;
    // The application owns the item. The QPointer turns null when the item is destroyed, so a late
    // look finds null and not a dangling pointer.
    QPointer<FakeStatusItem> item;
    int itemsMade = 0;
    int quits = 0;
    QStringList trace;
    std::unique_ptr<Application> app;

    Harness() {
        // Whatever the application asks the platform for, the fakes the harness can reach.
        auto makeNotifier = platform.makeNotifier;
        // The factory is copied first because this lambda takes its place: calling
        // platform.makeNotifier from inside would call itself. The swap happens before Application
        // is built, so the application gets the wrapped factory.
        platform.makeNotifier = [this, makeNotifier] {
            std::unique_ptr<platform::Notifier> made = makeNotifier();
            notifier = dynamic_cast<platform::FakeNotifier*>(made.get());
            return made;
        };
        ApplicationHost host;
        host.clock = &clock;
        // Quitting only counts here, so the process and the application live on and a row can quit
        // more than once.
        host.quit = [this] { ++quits; };
        host.launch = LaunchOptions::fromEnvironment(); // the private folders the test case set
        // The raw pointer is noted before the move, since `made` is empty afterwards.
        host.makeStatusItem = [this] {
            auto made = std::make_unique<FakeStatusItem>();
            item = made.get();
            ++itemsMade;
            return std::unique_ptr<StatusItem>(std::move(made));
        };
        app = std::make_unique<Application>(platform, dir.filePath(QStringLiteral("settings.json")),
                                            std::move(host));
        // The flag and the trace are both set before start(), so the launch already runs with
        // onboarding seen and none of its steps goes unrecorded.
        app->settings().setBool(kOnboardingSeen, true);
        app->setTrace([this](const QString& step) { trace << step; });
        app->start();
    }

    ~Harness() {
        // Ends the application as a real exit would, then destroys it while the clock, the
        // platform and the trace that its callbacks use are still alive.
        app->delegate().applicationWillTerminate();
        app.reset();
    }

    // Spins the event loop until the label begins with the scenario's 57%. The prefix is enough,
    // because a time may follow the level. False means the wait timed out.
    bool launched() {
        return QTest::qWaitFor([this] { return item && item->lastLabel.startsWith(QStringLiteral("57%")); });
    }

    // The machine's battery now reads `level`; the store polls and applies it.
    bool pollAt(int level) {
        // JSON objects are values: `battery` is a copy, so the changed level counts only once it
        // is inserted back. The harness's own scenario keeps its 57.
        QJsonObject next = scenario;
        QJsonObject battery = next.value(QStringLiteral("battery")).toObject();
        battery.insert(QStringLiteral("level"), level);
        next.insert(QStringLiteral("battery"), battery);
        // A throwaway platform turns the JSON into readings, which are then put into the fakes the
        // application already holds. Both sources get the new level, so they do not contradict
        // each other.
        const platform::Platform reading = platform::FakeScenario::createPlatform(next);
        std::dynamic_pointer_cast<platform::FakePowerSources>(platform.powerSources)
            ->setResult(reading.powerSources->copyPowerSources());
        std::dynamic_pointer_cast<platform::FakeBatteryRegistry>(platform.registry)
            ->setResult(reading.registry->smartBattery());
        // A poll already under way may have read the old level, so it is let finish before the new
        // one starts. If it never finishes, the result is false whatever follows.
        const bool applied = QTest::qWaitFor([this] { return !app->power().pollInFlight(); });
        app->power().poll();
        return applied && QTest::qWaitFor([this, level] {
                   return !app->power().pollInFlight() && app->power().levelPercent() == level;
               });
    }

    // Gives null when the popover does not show in time, is missing, or holds something other than
    // a MainRoot, so callers check the result before they use it.
    MainRoot* openPanel() {
        app->delegate().forceShowPopover();
        if (!QTest::qWaitFor([this] { return app->delegate().isPopoverShown(); })) return nullptr;
        Popover* popover = app->delegate().popover();
        return popover ? qobject_cast<MainRoot*>(popover->content()) : nullptr;
    }

    // The power records in the drain log, by level.
    QList<int> loggedLevels() {
        app->drainLog().flush();
        QFile f(app->drainLog().filePath());
        QList<int> levels;
        if (!f.open(QIODevice::ReadOnly)) return levels;
        // The piece after the last newline is empty and parses to an empty object, which has no
        // kind and is skipped like a record of another kind.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("kind")).toString() == QStringLiteral("power"))
                levels << o.value(QStringLiteral("level")).toInt();
        }
        return levels;
    }
};

// The update's progress window, once it exists.
UpdateProgressPanel* updateProgressWindow() {
    // Hidden windows count too, since topLevelWidgets() lists them; a test has to ask isVisible()
    // itself.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("updateProgress")) return qobject_cast<UpdateProgressPanel*>(w);
    return nullptr;
}

// The whole label text must match: "57%" is not found in a label reading "57% 2h 23m". Visibility
// is not looked at.
bool showsText(const QWidget* root, const QString& text) {
    const QList<QLabel*> labels = root->findChildren<QLabel*>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&text](const QLabel* l) { return l->text() == text; });
}

using Road = std::function<void(Harness&)>;

} // namespace

Q_DECLARE_METATYPE(Road)

class TestApplication : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    // Runs once before the test functions, hence before a Harness reads the environment.
    // XDG_DATA_HOME, for one, becomes the folder xdg_data_home inside m_home.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // Every file the application keeps goes to a private folder.
        for (const char* dir : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(dir, QFile::encodeName(m_home.filePath(QString::fromLatin1(dir).toLower())));
        // Nothing may leave the machine: any web request would go to a closed port on loopback.
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
    }

    // Each row carries its test as a function. A failing check inside it returns from that
    // function alone, which is enough because roads() does nothing after the call.
    void roads_data() {
        QTest::addColumn<Road>("road");

        QTest::newRow("a poll writes a power record to the drain log")
            << Road([](Harness& h) { QTRY_COMPARE(h.loggedLevels(), QList<int>{57}); });

        QTest::newRow("a fast drain on battery raises one alert") << Road([](Harness& h) {
            h.app->settings().setBool(kDrainAlertsEnabled, true);
            QVERIFY(h.notifier);
            QVERIFY(h.pollAt(50)); // 7 points below the first poll
            QCOMPARE(h.notifier->posts.size(), 1);
            QVERIFY2(
                h.notifier->posts.first().body.startsWith(QStringLiteral("Battery dropped 7% in ~15 min")),
                qPrintable(h.notifier->posts.first().body));
            // The harness clock stands still unless a row advances it, so no time has passed since
            // the alert.
            QVERIFY(h.pollAt(49)); // within the cooldown
            QCOMPARE(h.notifier->posts.size(), 1);
        });

        QTest::newRow("a power change reaches the open dashboard and the open panel") << Road([](Harness& h) {
            h.app->delegate().openDashboard();
            QWidget* dashboard = h.app->delegate().dashboardWindow();
            QVERIFY(dashboard);
            QTRY_VERIFY(showsText(dashboard, QStringLiteral("57%")));
            MainRoot* panel = h.openPanel();
            QVERIFY(panel);
            // Opening the popover must not have hidden the dashboard; otherwise the next poll
            // would not be seen by both at once.
            QVERIFY(dashboard->isVisible());
            QTRY_VERIFY(panel->viewState().batteryRow.value.text.startsWith(QStringLiteral("57%")));

            QVERIFY(h.pollAt(44));
            QTRY_VERIFY(showsText(dashboard, QStringLiteral("44%")));
            QTRY_VERIFY2(panel->viewState().batteryRow.value.text.startsWith(QStringLiteral("44%")),
                         qPrintable(panel->viewState().batteryRow.value.text));
            // No retry here: by the time both windows read 44%, the status item must have
            // followed.
            QVERIFY(h.item->lastLabel.startsWith(QStringLiteral("44%")));
        });

        QTest::newRow("the update's progress window waits for an accepted offer") << Road([](Harness&) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            QVERIFY(std::none_of(windows.cbegin(), windows.cend(), [](const QWidget* w) {
                return w->objectName() == QLatin1String("updateProgress");
            }));
        });

        QTest::newRow("an accepted offer's install shows in the progress window, whose Cancel stops it")
            << Road([](Harness& h) {
                   // No turn of the event loop runs here, so the attempt's requests never answer.
                   const QString remote = QStringLiteral("v0.2.0-Vorn-Beta");
                   h.app->installUpdate(remote);
                   UpdateProgressPanel* window = updateProgressWindow();
                   QVERIFY(window);
                   QVERIFY(window->isVisible());
                   QCOMPARE(window->detailLabel()->text(), QStringLiteral("Fetching ") + remote +
                                                               QStringLiteral(" from ") +
                                                               update::UpdateHost::name());
                   QCOMPARE(window->bar()->maximum(), 0); // indeterminate until the download reports
                   QVERIFY(window->cancelButton()->isEnabled());
                   // click() runs its handlers before it returns, so the window has to be hidden
                   // by the next line without help from the event loop.
                   window->cancelButton()->click();
                   QVERIFY(!window->isVisible());
                   // The attempt ended: the next one starts, in the same window.
                   h.app->installUpdate(remote);
                   // The same pointer shows that the window is reused. The second Cancel leaves no
                   // attempt running when the harness is torn down.
                   QCOMPARE(updateProgressWindow(), window);
                   QVERIFY(window->isVisible());
                   window->cancelButton()->click();
                   QVERIFY(!window->isVisible());
               });

        QTest::newRow("moving the critical-percent slider re-tints the glyph") << Road([](Harness& h) {
            QVERIFY(h.pollAt(44));
            // pollAt() waits for the store alone, so the glyph gets time to follow.
            QTRY_COMPARE(h.item->lastGlyph.level, 44);
            QCOMPARE(h.item->lastGlyph.tint(), Tint::normal); // critical at 20 %
            MainRoot* panel = h.openPanel();
            QVERIFY(panel);
            panel->setShowMore(true);
            QSlider* slider = panel->settingsBlock()->criticalSlider();
            // At level 44 a threshold of 45 makes the battery critical, and 40 makes it normal
            // again. setValue() signals at once, so glyph and stored preference are compared
            // without waiting, which demands that the change passes through in the same call.
            slider->setValue(45);
            QCOMPARE(h.item->lastGlyph.criticalPercent, 45);
            QCOMPARE(h.item->lastGlyph.tint(), Tint::critical);
            QCOMPARE(h.app->display().criticalPercent(), 45);
            slider->setValue(40);
            QCOMPARE(h.item->lastGlyph.tint(), Tint::normal);
        });

        QTest::newRow("Quit ends the app") << Road([](Harness& h) {
            // From the status item's menu.
            QVERIFY(h.item && h.item->menu);
            const QList<QAction*> actions = h.item->menu->actions();
            const auto quit = std::find_if(actions.cbegin(), actions.cend(), [](const QAction* a) {
                return a->text() == QStringLiteral("Quit Tessal Vorn");
            });
            QVERIFY(quit != actions.cend());
            (*quit)->trigger();
            QCOMPARE(h.quits, 1);
            // From the panel's Quit row, once the popover has closed.
            MainRoot* panel = h.openPanel();
            QVERIFY(panel);
            panel->settings()->perform(PanelAction::quit);
            QTRY_VERIFY(!h.app->delegate().isPopoverShown());
            // The panel's quit waits on the fake clock, so it comes only when the clock is
            // advanced by the delay. The count reaches 2 because the menu's quit was the first.
            h.clock.advance(PanelSettings::kQuitDelay);
            QCOMPARE(h.quits, 2);
        });
    }

    void roads() {
        // A fresh harness for each row keeps settings, logs and alerts of one road out of the
        // next.
        QFETCH(Road, road);
        Harness h;
        QVERIFY(h.launched());
        road(h);
    }

    void startUpRunsInOrder() {
        Harness h;
        QVERIFY(h.launched());
        const QStringList expected{
            QStringLiteral("launchAtLogin false"),
            QStringLiteral("weather.start"),
            QStringLiteral("power.start"),
            QStringLiteral("processes.start"),
            QStringLiteral("observe.sleepWake"),
            QStringLiteral("mainMenu"),
            QStringLiteral("systemBattery.hide"),
            QStringLiteral("statusItem.create"),
            QStringLiteral("popover.warm"),
            QStringLiteral("keyMonitor"),
            QStringLiteral("observe.closePopover+lowPower"),
            QStringLiteral("subscribe.power"),
            QStringLiteral("titleTimer.start"),
            QStringLiteral("observe.notifications"),
            QStringLiteral("updates.schedule"),
        };
        QCOMPARE(h.trace, expected);

        // 1.2 s later: the previous update's result, then the check for a newer build.
        h.clock.advance(1.19);
        // 1.19 s falls just short of the 1.2 s delay and must add nothing; the further 0.02 s
        // makes 1.21 s and passes it. Staying off exactly 1.2 keeps floating-point rounding out of
        // the result.
        QCOMPARE(h.trace, expected);
        h.clock.advance(0.02);
        QCOMPARE(h.trace.mid(expected.size()), (QStringList{QStringLiteral("updates.reportPending"),
                                                            QStringLiteral("updates.checkOnLaunch")}));
    }

    void startsOnce() {
        Harness h;
        QVERIFY(h.launched());
        const qsizetype steps = h.trace.size();
        h.app->start();
        // Lets work that a second start() might have posted run before the steps are counted
        // again.
        QCoreApplication::processEvents();
        QCOMPARE(h.trace.size(), steps);
        QCOMPARE(h.itemsMade, 1);
    }
};

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
