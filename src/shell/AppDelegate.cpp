// The application delegate: the operations of the start-up, termination, sleep and wake, and the
// app bus.

#include "shell/AppDelegate.h"

#include "app/DisplayPrefs.h"
#include "app/LaunchAtLoginHelper.h"
#include "app/SystemBatteryMenuHider.h"
#include "base/AppBus.h"
#include "base/Clock.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "history/DrainLog.h"
#include "history/ProcessEnergyStore.h"
#include "platform/LowPowerMode.h"
#include "platform/PowerEvents.h"
#include "shell/StatusItem.h"
#include "shell/StatusTitle.h"
#include "telemetry/PowerStore.h"
#include "ui/TessalCopy.h"
#include "update/UpdateChecker.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QThreadPool>

namespace tessal {
namespace {

using platform::PowerEvents;

// The sleep and wake observations: the signal, the drain log's event name, whether it is a wake.
struct SleepWakeObservation {
    void (PowerEvents::*signal)();
    QLatin1String eventName;
    bool wake;
};

const SleepWakeObservation kSleepWakeObservations[] = {
    {&PowerEvents::screensDidSleep, QLatin1String("display_sleep"), false},
    {&PowerEvents::screensDidWake, QLatin1String("display_wake"), true},
    {&PowerEvents::systemWillSleep, QLatin1String("system_sleep"), false},
    {&PowerEvents::systemDidWake, QLatin1String("system_wake"), true},
};

} // namespace

AppDelegate::AppDelegate(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_title(std::make_unique<StatusTitle>(
          *m_services.clock,
          [this] {
              const platform::LowPowerMode* lowPower = m_services.lowPowerMode;
              const DisplayPrefs& display = *m_services.display;
              return StatusInputs::from(*m_services.power, display.displayMode(),
                                        lowPower && lowPower->isEnabled(), display.criticalPercent());
          })),
      m_statusItems(m_services, *m_title, *this), m_popover(m_services, m_statusItems, *this),
      m_dashboard(m_services) {
    Q_ASSERT(m_services.clock && m_services.settings && m_services.bus && m_services.display &&
             m_services.power && m_services.processes);
}

AppDelegate::~AppDelegate() {
    for (const QMetaObject::Connection& c : std::as_const(m_subscriptions))
        disconnect(c);
}

void AppDelegate::step(const QString& name) const {
    if (m_trace) m_trace(name);
}

void AppDelegate::setPopoverContentFactory(Popover::ContentFactory factory) {
    m_popover.setContentFactory(std::move(factory));
}

void AppDelegate::setDashboardContentFactory(DashboardContentFactory factory) {
    m_dashboard.setContentFactory(std::move(factory));
}

// ---- life cycle ----

void AppDelegate::mirrorLaunchAtLogin() {
    const bool enabled = m_services.loginItem && LaunchAtLoginHelper::isEnabled(*m_services.loginItem);
    m_services.settings->setBool(kLaunchAtLogin, enabled);
    step(QStringLiteral("launchAtLogin ") + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
}

void AppDelegate::installKeyMonitor() {
    m_popover.installKeyMonitor();
}

void AppDelegate::observeClosePopoverAndLowPower() {
    connect(m_services.bus, &AppBus::notified, this, [this](AppNotification name) {
        if (name == AppNotification::tessalClosePopover) closeMenubarPopover();
    });
    if (m_services.lowPowerMode)
        connect(m_services.lowPowerMode, &platform::LowPowerMode::changed, this,
                [this] { m_title->forceRedraw(); });
}

void AppDelegate::startTitleTimer() {
    QPointer<AppDelegate> self(this);
    m_titleTimer = m_services.clock->createTimer();
    m_titleTimer->onTimeout = [self] {
        if (self) self->m_title->redrawNow();
    };
    m_titleTimer->start(kTitleTimerInterval, kTitleTimerTolerance);
}

void AppDelegate::observeNotifications() {
    // The display settings redraw the item whether or not they changed.
    connect(m_services.bus, &AppBus::notified, this,
            [this](AppNotification name) { onNotification(static_cast<int>(name)); });
    connect(m_services.display, &DisplayPrefs::displayModeChanged, this, [this] { redrawForDisplay(); });
    connect(m_services.display, &DisplayPrefs::criticalPercentChanged, this, [this] { redrawForDisplay(); });
}

void AppDelegate::applicationWillTerminate() {
    if (m_terminated) return;
    m_terminated = true;
    if (m_titleTimer) m_titleTimer->stop();
    m_titleTimer.reset();
    step(QStringLiteral("titleTimer.stop"));
    for (const QMetaObject::Connection& c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    m_subscribed = false;
    step(QStringLiteral("subscriptions.cancel"));
    if (m_services.systemBatteryHider) m_services.systemBatteryHider->restoreIfNeeded();
    step(QStringLiteral("systemBattery.restore"));
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) {
        openDashboard();
        return true;
    }
    m_dashboard.bringToFront();
    return true;
}

void AppDelegate::observeSleepAndWake() {
    if (!m_services.powerEvents) return;
    for (const SleepWakeObservation& o : kSleepWakeObservations) {
        const QString name = o.eventName;
        const bool wake = o.wake;
        const bool holdSleep = o.signal == &PowerEvents::systemWillSleep;
        // Direct: a sleep hold can only be taken while the announcement is being delivered.
        connect(
            m_services.powerEvents, o.signal, this,
            [this, name, wake, holdSleep] { onPowerEvent(name, wake, holdSleep); }, Qt::DirectConnection);
    }
}

void AppDelegate::onPowerEvent(const QString& eventName, bool wake, bool holdSleep) {
    // The system waits for the record of its sleep: the hold goes once the drain log has written it.
    PowerEvents::SleepHold hold = holdSleep ? m_services.powerEvents->holdSleep() : PowerEvents::SleepHold();
    DrainLog* log = m_services.drainLog ? &m_services.drainLog() : nullptr;
    if (log) log->recordEvent(eventName);
    step(QStringLiteral("drainLog.event ") + eventName);
    m_services.power->notePowerTransition(wake);
    step(QStringLiteral("power.transition ") + (wake ? QStringLiteral("wake") : QStringLiteral("sleep")));
    if (!hold) return;
    if (!log) {
        hold();
        return;
    }
    // The drain log is never destroyed before the process ends; the pool is waited for at exit.
    QThreadPool::globalInstance()->start([log, hold] {
        log->flush();
        hold();
    });
}

void AppDelegate::hideSystemBattery() {
    // The hide runs here, on the main thread, before anything can change the setting: done on a
    // worker, it could store "on" after the user had already switched the replacement off. On
    // this desktop the item is unsupported and the hider returns at once, so nothing blocks.
    m_services.settings->setBool(kReplaceSystemBattery, true);
    SystemBatteryMenuHider* hider = m_services.systemBatteryHider;
    if (!hider) return;
    hider->hideIfNeeded(true);
    hider->startEnforcing();
}

void AppDelegate::subscribeToPowerStore() {
    // Queued: each change is handled on a later turn of the event loop, as the store's values are
    // delivered, and the title reads the store itself then. Watts alone redraw at most every
    // 0.2 s; the level, the charger and charging redraw at once.
    m_subscriptions << connect(
        m_services.power, &PowerStore::changed, this,
        [this](const PowerState&, PowerChanges what) {
            if (what & (PowerChange::levelPercent | PowerChange::isOnAC | PowerChange::isCharging))
                m_title->redrawNow();
            else if (what & PowerChange::packageWatts)
                m_title->scheduleStatusTitleUpdate();
        },
        Qt::QueuedConnection);
    m_subscribed = true;

    // A subscription delivers the current value first, on a later turn as well.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_subscribed) return;
            m_title->scheduleStatusTitleUpdate();
            m_title->redrawNow();
        },
        Qt::QueuedConnection);
}

void AppDelegate::onNotification(int name) {
    switch (static_cast<AppNotification>(name)) {
    case AppNotification::tessalRebuildStatusItem:
        createStatusItem();
        break;
    case AppNotification::tessalOpenDashboard:
        openDashboard();
        break;
    case AppNotification::tessalMenuBarDisplayChanged:
        redrawForDisplay();
        break;
    case AppNotification::tessalDashboardPrefsChanged:
        m_dashboard.followWidth();
        break;
    case AppNotification::tessalCloseDashboard:
        closeDashboard();
        break;
    case AppNotification::tessalToggleCustomize: // the dashboard's own
    case AppNotification::tessalClosePopover:    // observed with the Low Power Mode switch
        break;
    }
}

void AppDelegate::redrawForDisplay() {
    m_title->invalidate();
    m_title->updateStatusTitle();
}

bool AppDelegate::isTitleTimerActive() const {
    return m_titleTimer && m_titleTimer->isActive();
}

// ---- the status item, the popover and the dashboard window ----

void AppDelegate::createStatusItem() {
    m_statusItems.createStatusItem();
}

void AppDelegate::createPopover() {
    m_popover.create(keyEquivalents());
}

void AppDelegate::statusItemClicked() {
    if (!m_statusItems.item()) return;
    m_popover.toggleFromClick();
}

void AppDelegate::statusItemDoubleClicked() {
    if (!m_statusItems.item()) return;
    if (m_popover.isShown()) m_popover.close();
    openDashboard();
}

void AppDelegate::statusItemRightClicked(QPoint globalPos) {
    if (!m_statusItems.item()) return;
    // A host that names no point: where the popover would open.
    m_statusItems.popUpStatusMenu(globalPos.isNull() ? m_popover.openingPoint() : globalPos);
}

void AppDelegate::forceShowPopover() {
    m_popover.forceShow();
}

void AppDelegate::closeMenubarPopover() {
    m_popover.close();
}

void AppDelegate::openDashboard() {
    // The popover's own clean-up leaves fast mode as well.
    if (m_popover.isShown()) m_popover.popover()->close();
    m_popover.leaveFastMode();
    m_dashboard.open(keyEquivalents());
}

void AppDelegate::closeDashboard() {
    m_dashboard.close();
}

void AppDelegate::toggleDashboardLayout() {
    openDashboard();
    m_services.bus->post(AppNotification::tessalToggleCustomize);
}

// ---- menus ----

QList<QAction*> AppDelegate::keyEquivalents() const {
    return m_mainMenu ? m_mainMenu->actions() : QList<QAction*>();
}

QAction* AppDelegate::addMenuAction(QMenu* menu, const QString& text, void (AppDelegate::*slot)()) {
    QAction* action = menu->addAction(text);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void AppDelegate::buildMainMenu() {
    if (m_mainMenu) return;
    m_mainMenu = std::make_unique<QMenu>(QStringLiteral("Tessal"));
    m_mainMenu->setObjectName(QStringLiteral("mainMenu"));
    const struct {
        QString text;
        QKeySequence keys;
        void (AppDelegate::*slot)();
    } items[] = {
        {ui::TessalCopy::fullWindow(), QKeySequence(Qt::CTRL | Qt::Key_D), &AppDelegate::openDashboard},
        {QStringLiteral("Layout…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
         &AppDelegate::toggleDashboardLayout},
        {QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), &AppDelegate::closeDashboard},
    };
    for (const auto& item : items) {
        QAction* action = addMenuAction(m_mainMenu.get(), item.text, item.slot);
        action->setShortcut(item.keys);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    m_mainMenu->addSeparator();
    QAction* quit =
        addMenuAction(m_mainMenu.get(), QStringLiteral("Quit Tessal Vorn"), &AppDelegate::quitApp);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
}

// ---- actions ----

void AppDelegate::quitApp() {
    if (m_services.quit) m_services.quit();
}

void AppDelegate::checkUpdates() {
    if (m_services.updates) m_services.updates->checkManually();
}

void AppDelegate::openWebsite() {
    if (m_services.updates) m_services.updates->openWebsite();
}

} // namespace tessal
