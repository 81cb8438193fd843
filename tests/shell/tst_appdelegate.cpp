/*
 * Drives a real AppDelegate through start-up, clicks, menus, window sizes, sleep and shutdown,
 * with the platform behind it replaced by fakes. Rig owns all the parts and hands them over
 * through services(); a test then changes a rig field or emits a fake's signal and looks at the
 * delegate, the stores and the recorded trace. Time moves only when a test advances the fake
 * clock, and store work runs only when its queues are drained. Changes of the power store reach
 * the delegate on a later turn of the event loop, so tests call processEvents() to see the effect,
 * or leave it out to prove that something happens at once.
 */
#include "app/DisplayPrefs.h"
#include "app/SystemBatteryMenuHider.h"
#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Queue.h"
#include "base/Settings.h"
#include "history/DrainLog.h"
#include "history/ProcessEnergyStore.h"
#include "panel/MenuPanelModel.h"
#include "platform/fake/FakeDesktopIntegration.h"
#include "platform/fake/FakePowerEvents.h"
#include "platform/fake/FakeProcessTable.h"
#include "shell/AppDelegate.h"
#include "shell/DBusMenuExporter.h"
#include "shell/FakeStatusItem.h"
#include "shell/MenuBarBatteryIcon.h"
#include "shell/StatusNotifierItem.h"
#include "shell/StatusTitle.h"
#include "telemetry/PowerStore.h"
#include "update/UpdateChecker.h"

#include "FakeClock.h"
#include "FakeStatusNotifierWatcher.h"
#include "PrivateDBus.h"
#include "RecordingUpdates.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

using namespace tessal;
using platform::LoginItemStatus;

// Lets the status be a column of a data-driven test.
Q_DECLARE_METATYPE(platform::LoginItemStatus)

namespace {

// Holds the drain log's jobs until the test runs them, so a test can look at the moment between
// a record being handed in and its being written. Jobs may be posted from any thread.
class GateExecutor final : public Executor {
public:
    // The lock covers only the push. Notifying after it is released means a woken waiter does not
    // run straight into a held mutex.
    void post(std::function<void()> fn) override {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(fn));
        }
        m_posted.notify_all();
    }
    // True once n jobs wait; gives up after a generous bound rather than hang the suite.
    bool waitForJobs(size_t n) {
        // The condition is checked under the lock before the first sleep, so jobs posted earlier
        // count too and spurious wake-ups do no harm. On a timeout the result is false and the
        // calling QVERIFY fails.
        std::unique_lock lock(m_mutex);
        return m_posted.wait_for(lock, std::chrono::seconds(20), [&] { return m_jobs.size() >= n; });
    }
    void runAll() {
        // The jobs are swapped out under the lock and run without it, in the order they were
        // posted. A job that posts another would deadlock on the mutex otherwise; such a new job
        // waits for the next call.
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs)
            job();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
};

// The delegate over fakes: stores on manual queues, a fake clock, sleep and wake on demand, a
// recording status item, a temp settings file and drain log.
struct Rig {
    // The order of the members matters. They are built from top to bottom and destroyed in
    // reverse, so the directory comes before the settings file inside it, and the clock, settings
    // and bus come before the objects that keep pointers or references to them.
    QTemporaryDir dir;
    test::FakeClock clock;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    AppBus bus;
    DisplayPrefs display{settings};
    // Each store has a queue for its work and one for what belongs on the main thread. Nothing on
    // them runs by itself, so a test can look at a store while its poll is still waiting.
    std::shared_ptr<ManualExecutor> powerWork = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> powerMain = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> procWork = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> procMain = std::make_shared<ManualExecutor>();
    // The monotonic time of each battery read, noted when the queued work runs and not when the
    // poll was requested.
    QList<double> pollTimes;
    std::unique_ptr<PowerStore> power;
    std::shared_ptr<platform::FakeProcessTable> table = std::make_shared<platform::FakeProcessTable>();
    std::unique_ptr<ProcessEnergyStore> processes;
    std::unique_ptr<DrainLog> drainLog;
    platform::FakePowerEvents events;
    platform::FakeLowPowerMode lowPower;
    platform::FakeSystemBatteryItem batteryItem;
    SystemBatteryMenuHider hider{batteryItem, settings, clock};
    platform::FakeLoginItemService loginItem;
    // Points at the latest fake item, which the delegate owns. It turns null when that item is
    // deleted, and it stays null when makeItem supplies the item.
    QPointer<FakeStatusItem> item;
    int itemsMade = 0;
    // Copied into each fake item as it is made. Changing it after launch does not move an existing
    // item; for that a test sets the anchor of the item itself.
    QRect anchor{1200, 0, 24, 24};
    QRect screenArea{0, 0, 1280, 800};
    QPoint cursor{640, 400};
    // Whether the cursor position above can be taken as current; the placement tests switch it off
    // to reach the fallbacks.
    bool pointerLive = true;
    // Makes the status item instead of the recording one, when set.
    std::function<std::unique_ptr<StatusItem>()> makeItem;
    int dashboardWidth = 440;
    int quits = 0;
    // Names of the steps the delegate reports, in order. Tests compare them to prove one step came
    // before another.
    QStringList trace;
    RecordingUpdates updates;
    // The real menu panel model, over the rig's power store; panelReads counts its refreshes.
    int panelReads = 0;
    std::unique_ptr<MenuPanelModel> panelModel;
    QList<AppNotification> posted;
    std::unique_ptr<AppDelegate> delegate;

    // Null unless the test passes one in. When set, the drain log's jobs run only when the test,
    // or the destructor, calls runAll().
    std::shared_ptr<GateExecutor> gate;

    explicit Rig(std::shared_ptr<GateExecutor> drainGate = {}) : gate(std::move(drainGate)) {
        // Linux: the system battery item is not supported.
        batteryItem.setSupported(false);

        PowerStore::Deps deps;
        deps.clock = &clock;
        deps.workQueue = powerWork;
        deps.mainQueue = powerMain;
        // Each poll notes its time and returns a default snapshot, so polling brings in no battery
        // level. Tests that need one feed it to the store through apply().
        deps.readers.readBattery = [this](bool) {
            pollTimes << clock.monotonic();
            return BatSnap{};
        };
        power = std::make_unique<PowerStore>(std::move(deps));

        ProcessEnergyStore::Deps pdeps;
        pdeps.table = table;
        pdeps.clock = &clock;
        pdeps.workQueue = procWork;
        pdeps.mainQueue = procMain;
        // A fixed basis keeps the energy figures independent of the machine that runs the test.
        pdeps.powerBasis = [] { return 5.0; };
        processes = std::make_unique<ProcessEnergyStore>(std::move(pdeps));

        MenuPanelModel::Sources panel;
        panel.power = [this] {
            ++panelReads;
            return power->state();
        };
        panelModel = std::make_unique<MenuPanelModel>(std::move(panel));

        drainLog = std::make_unique<DrainLog>(dir.filePath(QStringLiteral("drain.jsonl")), clock, 14, gate);
        // A constant in place of the draw makes the log behave the same on every run.
        drainLog->setPruneDraw([] { return 1; });

        QObject::connect(&bus, &AppBus::notified, [this](AppNotification n) { posted << n; });
        // Comes last because services() takes raw pointers out of the unique_ptrs filled above;
        // called any earlier it would pass on nulls.
        delegate = std::make_unique<AppDelegate>(services());
        delegate->setTrace([this](const QString& step) { trace << step; });
    }

    ~Rig() {
        // The delegate goes first, while the stores, the bus and the fakes it points to still
        // exist.
        delegate.reset();
        // A test that stopped early may leave a wait for the gated log behind: let it finish.
        while (!QThreadPool::globalInstance()->waitForDone(20)) {
            // A pool thread may be waiting for a job that the gate still holds, and it may post
            // that job only after an earlier round. So the gate is emptied again every 20 ms until
            // the pool is idle.
            if (gate) gate->runAll();
        }
        hider.stopEnforcing();
    }

    // The pointers are borrowed and the rig must outlive whoever uses them. The callbacks read the
    // rig's fields at the moment of the call, which is why a test can change the cursor, the
    // screen or the dashboard width after launch.
    AppServices services() {
        AppServices s;
        s.clock = &clock;
        s.settings = &settings;
        s.bus = &bus;
        s.display = &display;
        s.power = power.get();
        s.processes = processes.get();
        s.drainLog = [this]() -> DrainLog& { return *drainLog; };
        s.powerEvents = &events;
        s.lowPowerMode = &lowPower;
        s.systemBatteryItem = &batteryItem;
        s.systemBatteryHider = &hider;
        s.loginItem = &loginItem;
        s.makeStatusItem = [this]() -> std::unique_ptr<StatusItem> {
            // A test's own factory bypasses everything below, so item and itemsMade stay as they
            // were.
            if (makeItem) return makeItem();
            auto made = std::make_unique<FakeStatusItem>();
            made->anchor = anchor;
            // Remembered before the ownership is moved to the caller.
            item = made.get();
            ++itemsMade;
            return std::unique_ptr<StatusItem>(std::move(made));
        };
        s.cursorPos = [this] { return cursor; };
        s.pointerIsLive = [this] { return pointerLive; };
        s.availableScreenArea = [this](QPoint) { return screenArea; };
        s.dashboardWidth = [this] { return dashboardWidth; };
        s.quit = [this] { ++quits; };
        s.panelModel = panelModel.get();
        s.updates = &updates;
        return s;
    }

    // Runs the stores' queued work until nothing is left.
    void drainStores() {
        // The sum drains all four queues in each round, where a logical "or" would stop at the
        // first busy one. Work on one queue may post to another, so it ends only after a round in
        // which none of them had anything to do.
        while (powerWork->drain() + powerMain->drain() + procWork->drain() + procMain->drain() > 0) {
        }
    }

    // The store applies a poll of a battery on battery power at `level`, and its news is delivered.
    void applyLevel(int level) {
        PowerPollResult result;
        result.snap.present = true;
        result.snap.level = level;
        power->apply(result);
        QCoreApplication::processEvents();
    }

    // The delegate's share of the start-up, with the stores it drives, as the application runs it.
    void start() {
        // The steps run straight after one another with no turn of the event loop between them. A
        // test that calls start() without launch() therefore sees what happens at once, before
        // queued deliveries arrive and with the first polls still on their queues.
        delegate->mirrorLaunchAtLogin();
        power->start();
        processes->start();
        delegate->observeSleepAndWake();
        delegate->buildMainMenu();
        delegate->hideSystemBattery();
        delegate->createStatusItem();
        delegate->createPopover();
        delegate->installKeyMonitor();
        delegate->observeClosePopoverAndLowPower();
        delegate->subscribeToPowerStore();
        delegate->startTitleTimer();
        delegate->observeNotifications();
    }

    // Launched, with the deliveries of the first turn done and the first poll applied.
    void launch() {
        start();
        QCoreApplication::processEvents();
        drainStores();
    }

    // The drain log's event names, in file order.
    QStringList loggedEvents() {
        // Records may still be on their way to the file, so they are flushed before it is read.
        drainLog->flush();
        QFile f(drainLog->filePath());
        QStringList names;
        if (!f.open(QIODevice::ReadOnly)) return names;
        // The piece after the last newline is empty and parses to an empty object, which the check
        // of the kind then skips, as it does records of other kinds.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("kind")).toString() == QStringLiteral("event"))
                names << o.value(QStringLiteral("name")).toString();
        }
        return names;
    }

    // Take trace.size() before the action under test; this then returns just the steps the action
    // added.
    QStringList traceFrom(qsizetype from) const { return trace.mid(from); }
};

// Panel content that knows its own height, as the menu panel does.
class TallContent final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int preferredHeight READ preferredHeight NOTIFY preferredHeightChanged)
public:
    int height = 300;
    int preferredHeight() const { return height; }
    // Only announces the wish and does not resize the widget, so any change of size a test sees
    // comes from the popover's answer to the signal.
    void grow(int h) {
        height = h;
        Q_EMIT preferredHeightChanged(h);
    }
Q_SIGNALS:
    void preferredHeightChanged(int height);
};

// Records the keys that reach it, modifier keys aside.
class KeyRecorder final : public QWidget {
public:
    QList<int> keys;

protected:
    // QTest sends a press of the modifier itself before the key, so without the filter Ctrl+W
    // would be recorded as two keys.
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys << key;
        // Accepted, so the press does not travel on to a parent widget.
        event->accept();
    }
};

// Separators show up as "---", so one comparison covers texts, order and grouping.
QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return texts;
}

// Returns the first exact match, or null. Callers trigger the result directly, so a renamed entry
// ends the test with a crash instead of a failed comparison.
QAction* actionNamed(const QList<QAction*>& actions, const QString& text) {
    for (QAction* a : actions)
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

using RigChange = std::function<void(Rig&)>;
// Lets a table row carry the change to make as a function, not as a name to be decoded by the
// test.
Q_DECLARE_METATYPE(RigChange)

class TestAppDelegate : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void startUpLeavesEverythingRunning() {
        Rig rig;
        rig.loginItem.setStatus(LoginItemStatus::notRegistered);
        rig.start();
        QCOMPARE(rig.trace, QStringList{QStringLiteral("launchAtLogin false")});

        // The power store polls at once and runs its timer at the idle interval.
        QCOMPARE(rig.power->timerInterval(), kPowerPollIdle);
        // The first poll sits on the work queue, which start() leaves alone, so it must still
        // count as in flight.
        QVERIFY(rig.power->pollInFlight());
        QCOMPARE(rig.processes->timerInterval(), kProcPollIdle);
        // The status item was drawn once, tooltip included, and named for its position.
        QCOMPARE(rig.itemsMade, 1);
        QCOMPARE(rig.item->imageCount, 1);
        QVERIFY(rig.item->lastToolTip.contains(QStringLiteral("Click: menu · Double-click: full window")));
        QCOMPARE(rig.item->objectName(), QString(kMenuBarAutosaveName));
        // The popover is built ahead of the first click at the screen's height, and not shown.
        QVERIFY(rig.delegate->popover()->isWarm());
        QVERIFY(!rig.delegate->isPopoverShown());
        // The rig's screen is 800 high, which leaves more than the panel's largest height of 520.
        QCOMPARE(rig.delegate->popover()->lastSize(), QSize(300, 520));
        // The warmed panel read the model once; the model stays idle while the popover is closed.
        QCOMPARE(rig.panelReads, 1);
        QVERIFY(!rig.panelModel->isTracking());
        // The redraw timer: 8 s with a tolerance of 2 s.
        QVERIFY(rig.delegate->isTitleTimerActive());
        // The clock holds the timers of the stores as well, so all of them are searched for one
        // with this interval and tolerance.
        bool titleTimer = false;
        for (const auto* t : rig.clock.timers())
            titleTimer = titleTimer || (t->active && t->interval() == 8.0 && t->tolerance() == 2.0);
        QVERIFY(titleTimer);
        QVERIFY(rig.settings.boolValue(kReplaceSystemBattery));
    }

    // In every row the stored value is the opposite of the expected one, so a launch that left the
    // setting untouched would fail each of them.
    void loginItemMirrored_data() {
        QTest::addColumn<LoginItemStatus>("status");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("expected");

        QTest::newRow("enabled") << LoginItemStatus::enabled << false << true;
        QTest::newRow("not registered, stored on") << LoginItemStatus::notRegistered << true << false;
        QTest::newRow("requires approval") << LoginItemStatus::requiresApproval << true << false;
        QTest::newRow("not found") << LoginItemStatus::notFound << true << false;
    }
    void loginItemMirrored() {
        QFETCH(LoginItemStatus, status);
        QFETCH(bool, stored);
        QFETCH(bool, expected);

        Rig rig;
        rig.settings.setBool(kLaunchAtLogin, stored);
        rig.loginItem.setStatus(status);
        rig.launch();
        QCOMPARE(rig.settings.type(kLaunchAtLogin), std::optional<Settings::Type>(Settings::Type::Bool));
        // The fallback is the opposite of the expected value, so a missing setting cannot pass as
        // a correct one.
        QCOMPARE(rig.settings.boolValue(kLaunchAtLogin, !expected), expected);
        // Mirrored, never registered or unregistered on the way.
        QVERIFY(rig.loginItem.calls().isEmpty());
    }

    void systemBatteryHiddenBeforeTheUserCanSwitchItOff() {
        Rig rig;
        // The rig turns support off, so a test of the hiding has to turn it on before start-up.
        rig.batteryItem.setSupported(true);
        rig.batteryItem.setBatteryValueReply(QStringLiteral("18\n"));
        rig.settings.setBool(kReplaceSystemBattery, false); // switched off in an earlier run
        rig.start();

        // Every launch turns the replacement on and hides the item before start-up goes on.
        QVERIFY(rig.settings.boolValue(kReplaceSystemBattery));
        QVERIFY(rig.batteryItem.calls().contains(
            QStringLiteral("defaults -currentHost write com.apple.controlcenter Battery -int 8")));
        QVERIFY(rig.batteryItem.calls().contains(QStringLiteral("killall ControlCenter")));
        QVERIFY(rig.hider.isEnforcing());

        // The user switches it off right away: nothing left over from start-up turns it back on.
        rig.hider.setEnabled(false);
        // From here on any recorded call would come from something left over. The event loop, the
        // queues and 60 s of timers all get their chance to produce one.
        rig.batteryItem.clearCalls();
        QCoreApplication::processEvents();
        rig.drainStores();
        rig.clock.advance(60);
        // With a fallback of true, only a stored false passes.
        QVERIFY(!rig.settings.boolValue(kReplaceSystemBattery, true));
        QVERIFY(!rig.hider.isEnforcing());
        QVERIFY(rig.batteryItem.calls().isEmpty());
    }

    void unsupportedSystemBatteryRunsNothing() {
        Rig rig;
        rig.launch();
        rig.delegate->applicationWillTerminate();
        QVERIFY(rig.batteryItem.calls().isEmpty());
        QVERIFY(!rig.hider.isEnforcing());
    }

    void termination() {
        Rig rig;
        rig.batteryItem.setSupported(true);
        rig.launch();
        rig.clock.advance(2); // past the launch-time update steps
        // Remembers where the trace stands, so that the comparison covers the steps of the
        // termination alone.
        const qsizetype from = rig.trace.size();
        rig.batteryItem.clearCalls();
        const int images = rig.item->imageCount;

        rig.delegate->applicationWillTerminate();
        // The timer and the subscriptions stop before the battery item is restored, so no redraw
        // can come in between.
        QCOMPARE(rig.traceFrom(from),
                 (QStringList{QStringLiteral("titleTimer.stop"), QStringLiteral("subscriptions.cancel"),
                              QStringLiteral("systemBattery.restore")}));
        QVERIFY(!rig.delegate->isTitleTimerActive());
        QCOMPARE(rig.delegate->subscriptionCount(), 0);
        // The item we had hidden is given back.
        QVERIFY(rig.batteryItem.calls().contains(
            QStringLiteral("defaults -currentHost write com.apple.controlcenter Battery -int 18")));
        QVERIFY(!rig.hider.isEnforcing());

        // Nothing redraws any more: neither the store's changes nor the timer.
        PowerPollResult result;
        result.snap.present = true;
        result.snap.level = 31;
        rig.power->apply(result);
        QCoreApplication::processEvents();
        // Long enough for the 8 s redraw timer to have fired twice, had it still been running.
        rig.clock.advance(20);
        QCOMPARE(rig.item->imageCount, images);

        // A second termination does nothing more.
        rig.delegate->applicationWillTerminate();
        // Three is the number of steps the first termination added; the second must add none.
        QCOMPARE(rig.trace.size(), from + 3);
    }

    // Watts change often and may wait for the throttle, while level and power source have to show
    // at once. When both arrive together the urgent one decides, and history alone does not touch
    // the title.
    void powerStoreSubscriptions_data() {
        QTest::addColumn<PowerChanges>("change");
        QTest::addColumn<QString>("redraw"); // "throttled", "now" or "none"

        QTest::newRow("packageWatts") << PowerChanges(PowerChange::packageWatts) << "throttled";
        QTest::newRow("levelPercent") << PowerChanges(PowerChange::levelPercent) << "now";
        QTest::newRow("isOnAC") << PowerChanges(PowerChange::isOnAC) << "now";
        QTest::newRow("isCharging") << PowerChanges(PowerChange::isCharging) << "now";
        QTest::newRow("level and watts together")
            << (PowerChange::levelPercent | PowerChange::packageWatts) << "now";
        QTest::newRow("history only") << (PowerChange::wattHistory | PowerChange::wattHistorySpark) << "none";
    }
    void powerStoreSubscriptions() {
        QFETCH(PowerChanges, change);
        QFETCH(QString, redraw);

        Rig rig;
        rig.launch();
        StatusTitle* title = rig.delegate->statusTitle();
        // A redraw has just happened; the change comes within the 0.2 s watts throttle.
        rig.clock.advance(1.0);
        title->redrawNow();
        // Well inside the throttle, and it also makes the current time differ from the last draw,
        // so that a redraw can be told from none.
        rig.clock.advance(0.05);
        const std::optional<double> drawnAt = title->lastStatusDrawAt();

        // Emitted by hand with the store's state unchanged, so only the set of changes decides
        // what happens.
        Q_EMIT rig.power->changed(rig.power->state(), change);
        // Delivered on a later turn, not inside the store's apply.
        QCOMPARE(title->lastStatusDrawAt(), drawnAt);
        QVERIFY(!title->statusDrawPending());

        QCoreApplication::processEvents();
        if (redraw == QLatin1String("now")) {
            QCOMPARE(title->lastStatusDrawAt(), std::optional<double>(rig.clock.monotonic()));
            QVERIFY(!title->statusDrawPending());
        } else {
            // The clock stands still, so a throttled redraw is still pending here. For "none"
            // nothing may be pending either.
            QCOMPARE(title->lastStatusDrawAt(), drawnAt);
            QCOMPARE(title->statusDrawPending(), redraw == QLatin1String("throttled"));
        }
    }

    void storeChangeRedrawsTheItem() {
        Rig rig;
        rig.launch();
        PowerPollResult result;
        result.snap.present = true;
        result.snap.level = 42;
        rig.power->apply(result);
        // apply() has returned but its change is still queued; the label may follow only after the
        // turn below.
        QVERIFY(!rig.item->lastLabel.startsWith(QStringLiteral("42%")));
        QCoreApplication::processEvents();
        QVERIFY2(rig.item->lastLabel.startsWith(QStringLiteral("42%")), qPrintable(rig.item->lastLabel));
    }

    void titleTimerRedraws() {
        Rig rig;
        rig.launch();
        // The timer was started during launch, which does not move the clock, so exactly 8 s
        // brings it to its first firing.
        rig.clock.advance(8.0);
        QCOMPARE(rig.delegate->statusTitle()->lastStatusDrawAt(),
                 std::optional<double>(rig.clock.monotonic()));
    }

    void lowPowerModeRedrawsAtOnce() {
        Rig rig;
        rig.launch();
        const int images = rig.item->imageCount;
        rig.lowPower.set(true);
        // Checked without a turn of the event loop: the redraw has to happen inside the signal,
        // and only once.
        QCOMPARE(rig.item->imageCount, images + 1);
        // The status key is a list of fields separated by "|", in which index 7 is the low power
        // flag.
        QCOMPARE(rig.delegate->statusTitle()->lastStatusKey().split(QLatin1Char('|')).value(7),
                 QStringLiteral("1"));
    }

    void displayChangedTwiceRedrawsTwice_data() {
        QTest::addColumn<RigChange>("change");
        QTest::newRow("the panel appears")
            << RigChange([](Rig& rig) { rig.bus.post(AppNotification::tessalMenuBarDisplayChanged); });
        QTest::newRow("the same display mode set")
            << RigChange([](Rig& rig) { rig.display.setDisplayMode(MenuBarDisplayMode::percent); });
        QTest::newRow("the same critical percent set")
            << RigChange([](Rig& rig) { rig.display.setCriticalPercent(20); });
    }
    // The second change brings nothing new and must still draw again, so the total rises by two.
    // Leaving out a redraw because the value is the same would break this.
    void displayChangedTwiceRedrawsTwice() {
        QFETCH(RigChange, change);
        Rig rig;
        rig.launch();
        const int images = rig.item->imageCount;
        change(rig);
        change(rig);
        QCOMPARE(rig.item->imageCount, images + 2);
    }

    void criticalPercentRetintsTheGlyph() {
        Rig rig;
        rig.launch();
        rig.applyLevel(25);
        QCOMPARE(rig.item->lastGlyph.tint(), BatteryMenuChrome::BatteryTint::normal);
        // The level stays at 25 and only the limit moves. At 30 it lies above the level, so the
        // tint turns critical without a new poll.
        rig.display.setCriticalPercent(30);
        QCOMPARE(rig.item->lastGlyph.criticalPercent, 30);
        QCOMPARE(rig.item->lastGlyph.tint(), BatteryMenuChrome::BatteryTint::critical);
    }

    void notifications() {
        Rig rig;
        rig.launch();

        rig.bus.post(AppNotification::tessalOpenDashboard);
        QVERIFY(rig.delegate->dashboardWindow() && rig.delegate->dashboardWindow()->isVisible());
        rig.bus.post(AppNotification::tessalCloseDashboard);
        // Closing hides the window and keeps the object, so the pointer is still there to ask.
        QVERIFY(rig.delegate->dashboardWindow() && !rig.delegate->dashboardWindow()->isVisible());

        Q_EMIT rig.item->clicked();
        QVERIFY(rig.delegate->isPopoverShown());
        rig.bus.post(AppNotification::tessalClosePopover);
        QVERIFY(!rig.delegate->isPopoverShown());

        // Watches the old item, since rig.item points to its successor after the rebuild.
        QPointer<FakeStatusItem> first = rig.item;
        rig.bus.post(AppNotification::tessalRebuildStatusItem);
        QCOMPARE(rig.itemsMade, 2);
        QVERIFY(rig.item != first);
        QCOMPARE(rig.item->imageCount, 1); // a new item is drawn at once
        // The old item is deleted with deleteLater(), and this carries out such pending deletions
        // at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        // The new item answers clicks.
        rig.clock.advance(1);
        // The popover was closed moments ago on the fake clock. The second that has passed keeps
        // the reopen guard from swallowing this click.
        Q_EMIT rig.item->clicked();
        QVERIFY(rig.delegate->isPopoverShown());
    }

    void sleepAndWake_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("transition");
        QTest::addColumn<bool>("extraPolls");

        QTest::newRow("screens sleep") << 0 << "display_sleep"
                                       << "power.transition sleep" << false;
        QTest::newRow("screens wake") << 1 << "display_wake"
                                      << "power.transition wake" << true;
        QTest::newRow("system sleeps") << 2 << "system_sleep"
                                       << "power.transition sleep" << false;
        QTest::newRow("system wakes") << 3 << "system_wake"
                                      << "power.transition wake" << true;
    }
    void sleepAndWake() {
        QFETCH(int, which);
        QFETCH(QString, event);
        QFETCH(QString, transition);
        QFETCH(bool, extraPolls);

        Rig rig;
        rig.launch();
        const qsizetype from = rig.trace.size();
        const double at = rig.clock.monotonic();
        // Forgets the reads made during launch, so that only those after the event count.
        rig.pollTimes.clear();

        switch (which) {
        case 0:
            rig.events.emitScreensDidSleep();
            break;
        case 1:
            rig.events.emitScreensDidWake();
            break;
        case 2:
            rig.events.emitSystemWillSleep();
            break;
        default:
            rig.events.emitSystemDidWake();
            break;
        }
        // The drain log first, then the power store.
        QCOMPARE(rig.traceFrom(from), (QStringList{QStringLiteral("drainLog.event ") + event, transition}));
        // Part of the logging runs on the thread pool, so it has to finish before the file is
        // read.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(rig.loggedEvents(), QStringList{event});

        // A wake polls twice more, 5 s and 15 s later, besides the timer's own polls.
        for (int i = 0; i < 34; ++i) {
            // Covers 17 s in steps of 0.5 s, draining after each one. Reads note the time at which
            // the queue is drained, so one big step would give them all the same late time. Halves
            // add up exactly in binary, which lets the checks below compare for equality.
            rig.clock.advance(0.5);
            rig.drainStores();
        }
        // The idle timer polls at 6 s and 12 s, so a read at 5 s or 15 s can come only from the
        // wake.
        QCOMPARE(rig.pollTimes.contains(at + 5.0), extraPolls);
        QCOMPARE(rig.pollTimes.contains(at + 15.0), extraPolls);
        QVERIFY(rig.pollTimes.contains(at + 6.0)); // the idle timer
    }

    // The four events follow one another without a pause, and the log must still hold them in the
    // order in which they happened.
    void sleepThenWakeInOrder() {
        Rig rig;
        rig.launch();
        rig.events.emitScreensDidSleep();
        rig.events.emitSystemWillSleep();
        rig.events.emitSystemDidWake();
        rig.events.emitScreensDidWake();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(rig.loggedEvents(),
                 (QStringList{QStringLiteral("display_sleep"), QStringLiteral("system_sleep"),
                              QStringLiteral("system_wake"), QStringLiteral("display_wake")}));
    }

    void systemSleepWaitsForItsRecord() {
        auto gate = std::make_shared<GateExecutor>();
        Rig rig(gate);
        rig.launch();
        gate->runAll(); // the log's own set-up

        rig.events.emitSystemWillSleep();
        QCOMPARE(rig.events.holdsTaken(), 1);
        // The record and the wait for it are queued; the hold stays until the record is written.
        QVERIFY(gate->waitForJobs(2));
        QCOMPARE(rig.events.outstandingHolds(), 1);
        // Writes the record and lets the waiting pool thread go on. The hold is released from
        // there, so the pool has to be idle before the count is checked.
        gate->runAll();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(rig.events.outstandingHolds(), 0);

        QFile f(rig.drainLog->filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("\"system_sleep\""));

        // Only the system's sleep is held.
        rig.events.emitScreensDidSleep();
        rig.events.emitSystemDidWake();
        QCOMPARE(rig.events.holdsTaken(), 1);
        // Runs the jobs of the two events above, so that none is left waiting when the rig is
        // taken down.
        gate->runAll();
    }

    void singleClickTogglesWithReopenGuard() {
        Rig rig;
        rig.launch();
        // Launch already read the model once to warm the panel; from here only reads caused by the
        // click count.
        rig.panelReads = 0;

        Q_EMIT rig.item->clicked();
        QVERIFY(rig.delegate->isPopoverShown());
        // Checked without a turn of the event loop: a click switches the stores to fast polling at
        // once, unlike the Battery Menu entry, which does so on the next turn.
        QVERIFY(rig.power->fastMode());
        QVERIFY(rig.processes->fastMode());
        QCOMPARE(rig.power->timerInterval(), kPowerPollUI);
        QCOMPARE(rig.processes->timerInterval(), kProcPollUI);
        // The model follows the stores, and read them once on the way.
        QVERIFY(rig.panelModel->isTracking());
        QCOMPARE(rig.panelReads, 1);

        Q_EMIT rig.item->clicked();
        QVERIFY(!rig.delegate->isPopoverShown());
        QVERIFY(!rig.power->fastMode());
        QVERIFY(!rig.processes->fastMode());
        QCOMPARE(rig.power->timerInterval(), kPowerPollIdle);
        QCOMPARE(rig.processes->timerInterval(), kProcPollIdle);
        QVERIFY(!rig.panelModel->isTracking());
        QCOMPARE(rig.delegate->popoverClosedAt(), std::optional<double>(rig.clock.monotonic()));

        // Within 0.35 s of the close a click does nothing; from 0.35 s on it opens again.
        Q_EMIT rig.item->clicked();
        QVERIFY(!rig.delegate->isPopoverShown());
        rig.clock.advance(0.34);
        Q_EMIT rig.item->clicked();
        QVERIFY(!rig.delegate->isPopoverShown());
        rig.clock.advance(0.01);
        Q_EMIT rig.item->clicked();
        QVERIFY(rig.delegate->isPopoverShown());
    }

    // The guard has to measure with the monotonic clock. By the wall clock, set back an hour, only
    // -3599.6 s would have passed since the close, and clicks would be refused for about an hour.
    void wallClockSetBackDoesNotBlockClicks() {
        Rig rig;
        rig.launch();
        Q_EMIT rig.item->clicked();
        Q_EMIT rig.item->clicked();
        QVERIFY(!rig.delegate->isPopoverShown());
        rig.clock.setWall(rig.clock.wall() - 3600);
        rig.clock.advance(0.4);
        Q_EMIT rig.item->clicked();
        QVERIFY(rig.delegate->isPopoverShown());
    }

    void popoverPlacedUnderTheItem() {
        Rig rig;
        rig.screenArea = QRect(0, 0, 1280, 560); // 460 high
        rig.launch();
        Q_EMIT rig.item->clicked();
        Popover* popover = rig.delegate->popover();
        QCOMPARE(popover->lastSize(), QSize(300, 460));
        QCOMPARE(popover->size(), QSize(300, 460));
        // Centred under the item the panel would reach past the right edge, so it is pushed in to
        // x = 980. Its top is the item's bottom at 24 plus the gap of 4.
        QCOMPARE(popover->pos(), QPoint(1280 - 300, 28));
        Q_EMIT rig.item->clicked();

        // Without an anchor (a tray that does not say where it is): at the cursor.
        rig.item->anchor = QRect();
        rig.clock.advance(1);
        Q_EMIT rig.item->clicked();
        // From the cursor at y = 400 a panel 460 high would end at 864 below and start at -64
        // above, so it is set against the bottom edge of the 560-high screen, at 100.
        QCOMPARE(popover->pos(), QPoint(640 - 150, 560 - 460)); // fits neither above nor below
    }

    // Where the popover opens when the item's rectangle is unknown: "host" the point the host
    // passed, "live" a pointer asked of the display server, "seen <s>" our windows saw the
    // pointer that long ago.
    void popoverPlacedWithoutTheItemsRectangle_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QPoint>("hostPoint");
        QTest::addColumn<QPoint>("topLeft");
        const QPoint none;
        // A 1280 x 800 screen, a 520-high panel, the cursor at (640, 100).
        QTest::newRow("host point given") << "live" << QPoint(300, 30) << QPoint(150, 34);
        // Below the point there is no room, so the panel goes above it: 799 - 4 - 520 = 275. To
        // the right it is held at 1280 - 300 = 980.
        QTest::newRow("host point near the corner: inside the screen")
            << "stale" << QPoint(1279, 799) << QPoint(980, 275);
        // Centred on the cursor: 640 - 150 = 490, and 100 + 4 = 104 for the top.
        QTest::newRow("live pointer") << "live" << none << QPoint(490, 104);
        QTest::newRow("pointer just seen") << "seen 0.5" << none << QPoint(490, 104);
        QTest::newRow("pointer seen long ago: top right") << "seen 3" << none << QPoint(980, 4);
        // With no position to trust, the panel takes the top right corner of the screen, 4 below
        // the edge, and the cursor value is ignored.
        QTest::newRow("pointer never seen: top right") << "stale" << none << QPoint(980, 4);
    }

    void popoverPlacedWithoutTheItemsRectangle() {
        QFETCH(QString, pointer);
        QFETCH(QPoint, hostPoint);
        QFETCH(QPoint, topLeft);
        Rig rig;
        // Set before launch, because the fake item copies the anchor when it is made.
        rig.anchor = QRect();
        rig.cursor = QPoint(640, 100);
        rig.screenArea = QRect(0, 0, 1280, 800);
        rig.pointerLive = pointer == QLatin1String("live");
        rig.launch();
        if (pointer.startsWith(QLatin1String("seen"))) {
            QWidget somewhere;
            // Sent to a widget that has nothing to do with the popover, because a move over any of
            // the application's windows should count as having seen the pointer.
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(640, 100), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(&somewhere, &move);
            // Skips the five characters of "seen " and waits the number of seconds that follows:
            // 0.5 is still recent, 3 is too old.
            rig.clock.advance(pointer.mid(5).toDouble());
        }
        // QPoint(0, 0) is what isNull() reports, so the table uses it for "no point" and cannot
        // name the corner itself as the host's point.
        rig.item->clickAt(hostPoint.isNull() ? std::nullopt : std::optional<QPoint>(hostPoint));
        Popover* popover = rig.delegate->popover();
        QVERIFY(popover->isShown());
        QCOMPARE(popover->pos(), topLeft);
        QVERIFY(rig.screenArea.contains(popover->frameGeometry()));
    }

    // The status item as a StatusNotifierItem on a private bus, read and driven as a host would.
    void statusNotifierItemThroughTheDelegate() {
        test::PrivateDBus dbus;
        if (!dbus.isRunning()) QSKIP(qPrintable(dbus.errorString()));
        // The item and the host have a connection each, so the calls really cross the bus and are
        // not answered within one connection.
        QDBusConnection itemBus = dbus.newConnection(QStringLiteral("item"));
        QDBusConnection hostBus = dbus.newConnection(QStringLiteral("host"));
        test::FakeStatusNotifierWatcher watcher(dbus.address());
        QVERIFY(watcher.ok());
        Rig rig;
        QPointer<SniStatusItem> sni;
        // Replaces the fake with the real D-Bus item. The pointer is renewed on every call, so
        // after a rebuild it refers to the new item.
        rig.makeItem = [&] {
            auto made = std::make_unique<SniStatusItem>(itemBus, rig.clock);
            sni = made.get();
            return std::unique_ptr<StatusItem>(std::move(made));
        };
        rig.launch();
        QVERIFY(sni);
        const QString service = sni->serviceName();
        const QString registration = test::FakeStatusNotifierWatcher::entryOf(itemBus);
        QTRY_COMPARE(watcher.registrations(), QStringList{registration});
        // The call is asynchronous because the item lives in this same thread: a blocking call
        // would stop the event loop that has to serve the answer.
        auto call = [&](const QString& path, const QString& interface, const QString& member,
                        const QVariantList& args) {
            QDBusMessage msg = QDBusMessage::createMethodCall(service, path, interface, member);
            msg.setArguments(args);
            return test::awaitReply(hostBus.asyncCall(msg));
        };
        auto label = [&] {
            return test::readProperty(hostBus, service, QStringLiteral("/StatusNotifierItem"),
                                      QStringLiteral("org.kde.StatusNotifierItem"),
                                      QStringLiteral("XAyatanaLabel"))
                .toString();
        };
        const QString menuIf = QStringLiteral("com.canonical.dbusmenu");

        // The menu as the host shows it.
        const QDBusMessage reply =
            call(QStringLiteral("/MenuBar"), menuIf, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The reply holds the layout's revision first and the root item second.
        const auto root = qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1).value<QDBusArgument>());
        QStringList entries;
        QHash<QString, int> ids;
        for (const DBusMenuLayoutItem& child : root.children) {
            const bool separator = child.properties.value(QStringLiteral("type")).toString() == "separator";
            const QString text =
                separator ? QStringLiteral("---") : child.properties.value("label").toString();
            // The menu protocol lets properties with default values be left out, so a missing
            // "enabled" counts as true.
            QVERIFY(child.properties.value(QStringLiteral("enabled"), true).toBool());
            entries << text;
            ids.insert(text, child.id);
        }
        QCOMPARE(entries, (QStringList{QStringLiteral("Full Window"), QStringLiteral("Battery Menu"),
                                       QStringLiteral("---"), QStringLiteral("Check for Updates"),
                                       QStringLiteral("Website"), QStringLiteral("---"),
                                       QStringLiteral("Quit Tessal Vorn")}));
        // Drops what start-up recorded, so that the comparison below sees only the menu's own
        // call.
        rig.updates.calls.clear();
        for (const QString& entry : {QStringLiteral("Website"), QStringLiteral("Quit Tessal Vorn")})
            call(QStringLiteral("/MenuBar"), menuIf, QStringLiteral("Event"),
                 {ids.value(entry), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QTRY_COMPARE(rig.quits, 1);
        QCOMPARE(rig.updates.calls, QStringList{QStringLiteral("website")});

        // The label is the status title, in the display mode the user chose.
        auto expectedLabel = [&](MenuBarDisplayMode::Value mode) {
            return MenuBarBatteryIcon::label(rig.power->levelPercent(), rig.power->isCharging(),
                                             rig.power->isOnAC(), rig.power->batteryPresent(),
                                             rig.power->packageWatts(), rig.power->remainingMinutes(), mode);
        };
        PowerPollResult result;
        result.snap.present = true;
        result.snap.level = 88;
        rig.power->apply(result);
        QCoreApplication::processEvents();
        // Guards the comparison that follows: two labels that are equal but lack the level would
        // pass it otherwise.
        QVERIFY(expectedLabel(MenuBarDisplayMode::percent).startsWith(QLatin1String("88%")));
        QTRY_COMPARE(label(), expectedLabel(MenuBarDisplayMode::percent));
        rig.display.setDisplayMode(MenuBarDisplayMode::watts);
        QVERIFY(expectedLabel(MenuBarDisplayMode::watts).endsWith(QLatin1Char('W')));
        QTRY_COMPARE(label(), expectedLabel(MenuBarDisplayMode::watts));

        // Activate opens the popover at the host's point; a second one at once is the double
        // click, which opens the dashboard instead.
        const QString itemIf = QStringLiteral("org.kde.StatusNotifierItem");
        const QString itemPath = QStringLiteral("/StatusNotifierItem");
        call(itemPath, itemIf, QStringLiteral("Activate"), {1000, 790});
        QTRY_VERIFY(rig.delegate->isPopoverShown());
        Popover* popover = rig.delegate->popover();
        QVERIFY(rig.screenArea.contains(popover->frameGeometry()));
        // x is 1000 - 150 = 850. Below the point there is no room on the 800-high screen, so the
        // panel ends 4 above y = 790.
        QCOMPARE(popover->pos(), QPoint(850, 790 - 4 - popover->height()));
        // The fake clock has not moved since the first call, which makes this one part of a double
        // click.
        call(itemPath, itemIf, QStringLiteral("Activate"), {1000, 790});
        QTRY_VERIFY(rig.delegate->dashboardWindow() && rig.delegate->dashboardWindow()->isVisible());
        QVERIFY(!rig.delegate->isPopoverShown());
        rig.delegate->closeDashboard();
        QVERIFY(!rig.delegate->dashboardWindow()->isVisible());
        call(itemPath, itemIf, QStringLiteral("SecondaryActivate"), {1000, 790});
        QTRY_VERIFY(rig.delegate->dashboardWindow()->isVisible());

        // ContextMenu pops our own menu (hosts that do not draw it).
        call(itemPath, itemIf, QStringLiteral("ContextMenu"), {0, 0});
        QTRY_VERIFY(rig.delegate->statusMenu() && rig.delegate->statusMenu()->isVisible());
        // An open popup menu takes the input of the whole application, so it is closed before the
        // test goes on.
        rig.delegate->statusMenu()->close();

        // Rebuilt, the item leaves at once: its successor takes the objects and registers.
        rig.bus.post(AppNotification::tessalRebuildStatusItem);
        QVERIFY(sni && sni->serviceName() != service);
        QVERIFY(sni->isServed());
        // Both items use the same connection, so the watcher has the same entry twice: once for
        // each registration.
        QTRY_COMPARE(watcher.registrations(), QStringList(2, registration));
    }

    // The expected height is the screen's less 100, held between 400 and 520: 560 gives 460, 450
    // would give 350 and is raised to 400, and 1000 is cut to 520. Without a screen the largest
    // height is used.
    void adaptivePopoverSize_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("height");
        QTest::newRow("1000") << QRect(0, 0, 1600, 1000) << 520;
        QTest::newRow("560") << QRect(0, 0, 1280, 560) << 460;
        QTest::newRow("450") << QRect(0, 0, 800, 450) << 400;
        QTest::newRow("no screen") << QRect() << 520;
    }
    void adaptivePopoverSize() {
        QFETCH(QRect, area);
        QFETCH(int, height);
        Rig rig;
        rig.screenArea = area;
        rig.launch();
        QCOMPARE(rig.delegate->adaptivePopoverSize(), QSize(300, height));
    }

    void openingFollowsTheScreen() {
        Rig rig;
        rig.screenArea = QRect(0, 0, 1280, 620); // 520
        rig.launch();
        Popover* popover = rig.delegate->popover();
        // Counts how often the content has been built. A changed size means a new build, so the
        // count shows whether the warmed panel was reused.
        const int builds = popover->contentBuilds();

        rig.screenArea = QRect(0, 0, 1280, 612); // 512: within 8 of 520, kept
        Q_EMIT rig.item->clicked();
        QCOMPARE(popover->lastSize(), QSize(300, 520));
        QCOMPARE(popover->contentBuilds(), builds);
        Q_EMIT rig.item->clicked();

        rig.screenArea = QRect(0, 0, 1280, 611); // 511: 9 off, rebuilt
        // Lets the reopen guard run out after the close above, or the next click would be ignored.
        rig.clock.advance(1);
        Q_EMIT rig.item->clicked();
        QCOMPARE(popover->lastSize(), QSize(300, 511));
        QCOMPARE(popover->contentBuilds(), builds + 1);
    }

    void doubleClickOpensTheDashboard() {
        Rig rig;
        rig.launch();
        // A tray reports the first press as a click, then the double click.
        Q_EMIT rig.item->clicked();
        QVERIFY(rig.delegate->isPopoverShown());
        Q_EMIT rig.item->doubleClicked();
        QVERIFY(!rig.delegate->isPopoverShown());
        QWidget* dashboard = rig.delegate->dashboardWindow();
        QVERIFY(dashboard && dashboard->isVisible());
        // The short-lived popover put both stores into fast mode; opening the dashboard has to
        // take them out again.
        QVERIFY(!rig.power->fastMode());
        QVERIFY(!rig.processes->fastMode());
        QCOMPARE(rig.power->timerInterval(), kPowerPollIdle);
        QCOMPARE(rig.processes->timerInterval(), kProcPollIdle);
    }

    void dashboardWindow() {
        Rig rig;
        rig.launch();
        rig.delegate->openDashboard();
        QPointer<QWidget> window = rig.delegate->dashboardWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Tessal Vorn"));
        QCOMPARE(window->size(), QSize(440, 560));
        QCOMPARE(window->minimumSize(), QSize(360, 420));
        QCOMPARE(window->palette().color(QPalette::Window), DashboardWindow::background());
        QCOMPARE(DashboardWindow::background(), QColor::fromRgbF(0.05f, 0.05f, 0.08f));
        QCOMPARE(window->windowType(), Qt::Window);
        // Centred on the screen.
        QCOMPARE(window->pos(), QPoint((1280 - 440) / 2, (800 - 560) / 2));

        // Open while visible: the same window. Closed: hidden, kept, and the next opening builds
        // a fresh one.
        rig.delegate->openDashboard();
        QCOMPARE(rig.delegate->dashboardWindow(), window.data());
        window->close();
        // The tracked pointer is still set, so closing has hidden the window without deleting it.
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        rig.delegate->openDashboard();
        QVERIFY(rig.delegate->dashboardWindow() != window.data());
        // The window that was replaced is deleted by deleteLater(), so the pending deletion is
        // carried out before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    }

    void dashboardContentFactory() {
        Rig rig;
        int made = 0;
        rig.delegate->setDashboardContentFactory([&made] {
            ++made;
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("mine"));
            return w;
        });
        rig.launch();
        rig.delegate->openDashboard();
        QVERIFY(rig.delegate->dashboardWindow()->findChild<QWidget*>(QStringLiteral("mine")));
        // Contents are not reused: a closed window is replaced at the next opening, and the
        // factory is asked again, which gives two calls.
        rig.delegate->closeDashboard();
        rig.delegate->openDashboard();
        QCOMPARE(made, 2);
    }

    // A window opens at least 420 wide. Later changes only widen it, and only by more than 8: from
    // 440, a wish for 448 is ignored and 449 is followed.
    void dashboardWidth_data() {
        QTest::addColumn<int>("atOpen");
        QTest::addColumn<int>("later");
        QTest::addColumn<int>("width");

        QTest::newRow("narrow opens 420 wide") << 360 << 360 << 420;
        QTest::newRow("wide opens 520 wide") << 520 << 520 << 520;
        QTest::newRow("regular to narrow stays") << 440 << 360 << 440;
        QTest::newRow("regular to wide grows") << 440 << 520 << 520;
        QTest::newRow("8 wider: left alone") << 440 << 448 << 440;
        QTest::newRow("9 wider: follows") << 440 << 449 << 449;
    }
    void dashboardWidth() {
        QFETCH(int, atOpen);
        QFETCH(int, later);
        QFETCH(int, width);

        Rig rig;
        rig.launch();
        // Set after launch, which works because the delegate asks for the width through a callback
        // when the window opens.
        rig.dashboardWidth = atOpen;
        rig.delegate->openDashboard();
        rig.dashboardWidth = later;
        rig.bus.post(AppNotification::tessalDashboardPrefsChanged);
        QCOMPARE(rig.delegate->dashboardWindow()->width(), width);
        QCOMPARE(rig.delegate->dashboardWindow()->height(), 560);
    }

    void dashboardKeyEquivalents() {
        Rig rig;
        rig.launch();
        QMenu* menu = rig.delegate->mainMenu();
        QCOMPARE(menu->title(), QStringLiteral("Tessal"));
        QCOMPARE(actionTexts(*menu), (QStringList{QStringLiteral("Full Window"), QStringLiteral("Layout…"),
                                                  QStringLiteral("Close Window"), QStringLiteral("---"),
                                                  QStringLiteral("Quit Tessal Vorn")}));
        // Addressed by position below, where index 3 is the separator; a new entry shifts the
        // indices.
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        QCOMPARE(actions[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
        QCOMPARE(actions[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
        QCOMPARE(actions[4]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

        rig.delegate->openDashboard();
        QWidget* window = rig.delegate->dashboardWindow();
        // A shortcut works in a window only if its action belongs to that window, so the dashboard
        // has to carry them itself.
        for (QAction* a : actions)
            QVERIFY(window->actions().contains(a));
        // The popover has them too, but Ctrl+W: there it closes the popover.
        QVERIFY(!rig.delegate->popover()->actions().contains(actions[2]));
        QVERIFY(rig.delegate->popover()->actions().contains(actions[4]));

        // Opening and closing may have posted notifications already; only those of the entries
        // triggered next should be compared.
        rig.posted.clear();
        actions[2]->trigger(); // Close Window
        QVERIFY(!window->isVisible());
        actions[1]->trigger(); // Layout…: open, then ask the dashboard for its layout panel
        QVERIFY(rig.delegate->dashboardWindow()->isVisible());
        QCOMPARE(rig.posted, QList<AppNotification>{AppNotification::tessalToggleCustomize});
        actions[4]->trigger();
        QCOMPARE(rig.quits, 1);
    }

    void rightClickMenu() {
        Rig rig;
        rig.launch();
        Q_EMIT rig.item->rightClicked(QPoint(1210, 12));
        QMenu* menu = rig.delegate->statusMenu();
        QVERIFY(menu);
        QVERIFY(menu->isVisible());
        QCOMPARE(
            actionTexts(*menu),
            (QStringList{QStringLiteral("Full Window"), QStringLiteral("Battery Menu"), QStringLiteral("---"),
                         QStringLiteral("Check for Updates"), QStringLiteral("Website"),
                         QStringLiteral("---"), QStringLiteral("Quit Tessal Vorn")}));
        // Only the quit entry shows a shortcut. The others are compared with an empty sequence, so
        // one added by accident fails.
        for (QAction* a : menu->actions()) {
            const QKeySequence expected = a->text() == QStringLiteral("Quit Tessal Vorn")
                                              ? QKeySequence(QStringLiteral("Ctrl+Q"))
                                              : QKeySequence();
            QCOMPARE(a->shortcut(), expected);
        }
        menu->close();
    }

    void rightClickMenuActions() {
        Rig rig;
        rig.launch();
        rig.updates.calls.clear();
        // Builds the menu without showing it and passes it to the caller, so the entries can be
        // triggered with no popup open.
        std::unique_ptr<QMenu> menu = rig.delegate->buildStatusMenu();
        const QList<QAction*> actions = menu->actions();

        actionNamed(actions, QStringLiteral("Check for Updates"))->trigger();
        actionNamed(actions, QStringLiteral("Website"))->trigger();
        QCOMPARE(rig.updates.calls,
                 (QStringList{QStringLiteral("checkManually"), QStringLiteral("website")}));
        actionNamed(actions, QStringLiteral("Full Window"))->trigger();
        QVERIFY(rig.delegate->dashboardWindow()->isVisible());
        actionNamed(actions, QStringLiteral("Quit Tessal Vorn"))->trigger();
        QCOMPARE(rig.quits, 1);
    }

    void batteryMenuIgnoresTheReopenGuard() {
        Rig rig;
        rig.launch();
        Q_EMIT rig.item->clicked();
        // Leaves the popover closed at the current time, so a click would be refused now while the
        // menu entry must still open it.
        Q_EMIT rig.item->clicked(); // closed just now
        QVERIFY(!rig.delegate->isPopoverShown());
        rig.panelReads = 0;

        std::unique_ptr<QMenu> menu = rig.delegate->buildStatusMenu();
        actionNamed(menu->actions(), QStringLiteral("Battery Menu"))->trigger();
        QVERIFY(rig.delegate->isPopoverShown());
        // Tracking and fast mode follow on the next turn.
        QVERIFY(!rig.power->fastMode());
        QVERIFY(!rig.panelModel->isTracking());
        QCOMPARE(rig.panelReads, 0);
        // The one turn the delegate waits for; after it the stores and the model have to be in the
        // same state as after a click.
        QCoreApplication::processEvents();
        QVERIFY(rig.power->fastMode());
        QVERIFY(rig.processes->fastMode());
        QVERIFY(rig.panelModel->isTracking());
        QCOMPARE(rig.panelReads, 1);

        // Shown already: nothing happens.
        actionNamed(menu->actions(), QStringLiteral("Battery Menu"))->trigger();
        QCoreApplication::processEvents();
        QVERIFY(rig.delegate->isPopoverShown());
        // Still one read: choosing the entry again must not refresh a panel that is already open.
        QCOMPARE(rig.panelReads, 1);
    }

    void rightClickWhileThePopoverIsShown() {
        Rig rig;
        rig.launch();
        Q_EMIT rig.item->clicked();
        Q_EMIT rig.item->rightClicked(QPoint(1210, 12));
        QMenu* menu = rig.delegate->statusMenu();
        QVERIFY(menu && menu->isVisible());
        QVERIFY(rig.delegate->isPopoverShown());

        // The open menu has the keys and the clicks: Escape closes the menu, not the popover.
        QCOMPARE(QApplication::activePopupWidget(), menu);
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(!menu->isVisible());
        QVERIFY(rig.delegate->isPopoverShown());
        // The menu is gone, so the same key now reaches the popover and closes it.
        QTest::keyClick(rig.delegate->popover(), Qt::Key_Escape);
        QVERIFY(!rig.delegate->isPopoverShown());
    }

    // Escape closes even with Shift held, and W does so with Ctrl, with or without Shift. Any
    // other key has to pass through.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");

        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Shift+W")
            << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
        QTest::newRow("W alone") << int(Qt::Key_W) << int(Qt::NoModifier) << false;
        QTest::newRow("Alt+W") << int(Qt::Key_W) << int(Qt::AltModifier) << false;
        QTest::newRow("Ctrl+E") << int(Qt::Key_E) << int(Qt::ControlModifier) << false;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);

        Rig rig;
        rig.launch();
        // A widget outside the popover, standing for whatever has the focus. The popover still has
        // to notice the key, so the keys must be watched for the whole application.
        KeyRecorder focused;
        const auto k = static_cast<Qt::Key>(key);
        const auto m = Qt::KeyboardModifiers(modifiers);

        // Popover closed: every key reaches the focused view unchanged.
        QTest::keyClick(&focused, k, m);
        QCOMPARE(focused.keys, QList<int>{key});

        // Popover shown: a closing key closes it and goes no further.
        focused.keys.clear();
        Q_EMIT rig.item->clicked();
        QVERIFY(rig.delegate->isPopoverShown());
        QTest::keyClick(&focused, k, m);
        QCOMPARE(rig.delegate->isPopoverShown(), !closes);
        // A closing key is swallowed, so the focused view must not see it. Any other key has to
        // arrive exactly once.
        QCOMPARE(focused.keys, closes ? QList<int>{} : QList<int>{key});
    }

    void clickOff_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("closes");

        QTest::newRow("inside the popover") << "popover" << false;
        QTest::newRow("on the status item") << "item" << false;
        QTest::newRow("in the dashboard window") << "dashboard" << true;
        QTest::newRow("anywhere else") << "elsewhere" << true;
    }
    void clickOff() {
        QFETCH(QString, where);
        QFETCH(bool, closes);

        Rig rig;
        rig.launch();
        rig.delegate->openDashboard();
        QWidget* dashboard = rig.delegate->dashboardWindow();
        Q_EMIT rig.item->clicked();
        Popover* popover = rig.delegate->popover();
        QVERIFY(popover->isShown());

        QWidget* receiver = dashboard;
        // Lies outside the popover, the item and the centred dashboard. The event is still handed
        // to the dashboard, because a test can deliver it only to one of its own widgets.
        QPoint global(20, 700);
        if (where == QLatin1String("popover")) {
            receiver = popover->content();
            global = popover->geometry().center();
        } else if (where == QLatin1String("item")) {
            global = rig.anchor.center();
        } else if (where == QLatin1String("dashboard")) {
            global = dashboard->geometry().center();
        }
        // Any of the three buttons may close the popover. After a close it is opened again, with a
        // second in between for the reopen guard, so each button starts from a shown popover.
        for (auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            const QPointF local = receiver->mapFromGlobal(QPointF(global));
            QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), button, button,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(receiver, &press);
            QCOMPARE(popover->isShown(), !closes);
            if (!popover->isShown()) {
                rig.clock.advance(1);
                Q_EMIT rig.item->clicked();
            }
        }
        // Closed, the monitors are gone: presses elsewhere change nothing.
        Q_EMIT rig.item->clicked();
        // The click just before closed the popover, since every pass of the loop leaves it open.
        QVERIFY(!popover->isShown());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(20, 700), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dashboard, &press);
        QVERIFY(!popover->isShown());
    }

    // The outcome depends on place and time. A left press soon after the opening click counts as
    // its second half when it is on the item, near the point the host gave, or when neither is
    // known. A right press on the item brings up the menu, and everything else just closes.
    void pressOutsideTheHeldPopover_data() {
        QTest::addColumn<bool>("anchorKnown");
        QTest::addColumn<bool>("hostPoint"); // the host named the item's centre with the click
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("button");
        QTest::addColumn<double>("after"); // seconds after the click that opened the popover
        QTest::addColumn<QString>("outcome");
        const int left = Qt::LeftButton;
        QTest::newRow("elsewhere") << true << false << "elsewhere" << left << 1.0 << "closed";
        QTest::newRow("elsewhere, soon") << true << false << "elsewhere" << left << 0.1 << "closed";
        QTest::newRow("on the item later") << true << false << "item" << left << 1.0 << "closed";
        QTest::newRow("on the item soon: double click")
            << true << false << "item" << left << 0.1 << "dashboard";
        QTest::newRow("right on the item")
            << true << false << "item" << int(Qt::RightButton) << 1.0 << "menu";
        QTest::newRow("right elsewhere")
            << true << false << "elsewhere" << int(Qt::RightButton) << 1.0 << "closed";
        QTest::newRow("item unknown, soon: double click")
            << false << false << "elsewhere" << left << 0.1 << "dashboard";
        QTest::newRow("item unknown, later") << false << false << "elsewhere" << left << 1.0 << "closed";
        QTest::newRow("host's point, near it soon: double click")
            << false << true << "item" << left << 0.1 << "dashboard";
        QTest::newRow("host's point, far from it soon")
            << false << true << "elsewhere" << left << 0.1 << "closed";
    }

    void pressOutsideTheHeldPopover() {
        // A desktop that never activates the popover: the press arrives at the popover, which
        // holds the pointer, and nowhere else.
        QFETCH(bool, anchorKnown);
        QFETCH(bool, hostPoint);
        QFETCH(QString, where);
        QFETCH(int, button);
        QFETCH(double, after);
        QFETCH(QString, outcome);
        Rig rig;
        rig.launch();
        // Changed on the item itself, which already took its copy of the anchor at launch.
        if (!anchorKnown) rig.item->anchor = QRect();
        rig.item->clickAt(hostPoint ? std::optional<QPoint>(rig.anchor.center()) : std::nullopt);
        Popover* popover = rig.delegate->popover();
        QVERIFY(popover->isShown());
        QVERIFY(rig.power->fastMode());
        rig.clock.advance(after);

        // The item covers x 1200 to 1223 and y 0 to 23, so its centre is (1211, 11); the other
        // point is far from it, near the bottom left.
        const QPoint global = where == QLatin1String("item") ? rig.anchor.center() : QPoint(20, 700);
        const auto b = Qt::MouseButton(button);
        // The local position is derived from the global one and lies outside the popover's
        // rectangle, as it does when a widget holding the pointer receives a press made elsewhere.
        QMouseEvent press(QEvent::MouseButtonPress, popover->mapFromGlobal(QPointF(global)), QPointF(global),
                          b, b, Qt::NoModifier);
        QSignalSpy outside(popover, &Popover::pressedOutside);
        QVERIFY(QCoreApplication::sendEvent(popover, &press));
        QCOMPARE(outside.count(), 1);
        QVERIFY(press.isAccepted());

        // Holds for every row: the popover closes and the stores slow down, whatever else the
        // press opens.
        QVERIFY(!popover->isShown());
        QVERIFY(!rig.power->fastMode());
        QVERIFY(!rig.processes->fastMode());
        QWidget* dashboard = rig.delegate->dashboardWindow();
        QCOMPARE(dashboard && dashboard->isVisible(), outcome == QLatin1String("dashboard"));
        QMenu* menu = rig.delegate->statusMenu();
        QCOMPARE(menu && menu->isVisible(), outcome == QLatin1String("menu"));
        // Closed here so that no popup keeps the input and disturbs the next row.
        if (menu) menu->close();
    }

    void pressInsideThePopoverIsItsOwn() {
        Rig rig;
        rig.launch();
        Q_EMIT rig.item->clicked();
        Popover* popover = rig.delegate->popover();
        QSignalSpy outside(popover, &Popover::pressedOutside);
        // Position (10, 10) is inside the popover, so the press must not be reported as one
        // outside and must not close it.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), popover->mapToGlobal(QPointF(10, 10)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(popover, &press);
        QCOMPARE(outside.count(), 0);
        QVERIFY(popover->isShown());
    }

    void popoverGrowsWithItsContent() {
        Rig rig;
        rig.screenArea = QRect(0, 0, 1280, 800);
        QPointer<TallContent> content;
        // Set before launch, since launch already builds the content. The tracked pointer gives
        // access to the latest widget made, which the popover then holds.
        rig.delegate->setPopoverContentFactory([&content](int w, int h) {
            auto* c = new TallContent;
            c->resize(w, h);
            content = c;
            return c;
        });
        rig.launch();
        Q_EMIT rig.item->clicked();
        Popover* popover = rig.delegate->popover();
        QVERIFY(content);
        // Shorter content keeps the panel's own height.
        QCOMPARE(popover->size(), QSize(300, 520));

        // The settings opened: the panel grows to show it all, still under the item.
        QSignalSpy grown(popover, &Popover::heightChanged);
        content->grow(700);
        QCOMPARE(grown.count(), 1);
        // 700 fits: from the top at 28 the panel ends at 728 on a screen 800 high.
        QCOMPARE(popover->size(), QSize(300, 700));
        QCOMPARE(content->size(), QSize(300, 700));
        QCOMPARE(popover->pos(), QPoint(1280 - 300, 28));

        // Taller than the screen: as tall as the screen lets it be below the item (then it scrolls).
        content->grow(5000);
        // 800 less the item's 24 and a gap of 4 above and below leaves 768, far less than the 5000
        // asked for.
        QCOMPARE(popover->height(), 800 - 24 - 2 * Popover::kAnchorGap);
        QVERIFY(QRect(0, 0, 1280, 800).contains(popover->geometry()));

        // Closed again: back to the panel's height.
        content->grow(300);
        // 300 is less than the panel's own 520, so the panel falls back to that and not to the
        // content's height.
        QCOMPARE(popover->size(), QSize(300, 520));
    }

    void reopenOpensTheDashboard() {
        Rig rig;
        rig.launch();
        QVERIFY(rig.delegate->applicationShouldHandleReopen(false));
        QWidget* window = rig.delegate->dashboardWindow();
        QVERIFY(window && window->isVisible());
        QVERIFY(rig.delegate->applicationShouldHandleReopen(true));
        // The window is visible already, so a second request must show the same one and not build
        // another.
        QCOMPARE(rig.delegate->dashboardWindow(), window);
        // The application lives on in its status item, so closing the last window must not end it.
        QVERIFY(!rig.delegate->applicationShouldTerminateAfterLastWindowClosed());
    }
};

// The tests use real widgets and menus, so they need a QApplication, which this macro creates.
QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
