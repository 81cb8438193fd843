#include "shell/AppDelegate.h"

#include "app/BatteryMenuChrome.h"
#include "app/LaunchAtLoginHelper.h"
#include "app/MenuBarPositionStore.h"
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

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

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

// Escape whatever the modifiers, or Ctrl with W (Shift or not).
bool closesPopover(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Escape) return true;
    return key.key() == Qt::Key_W && key.modifiers().testFlag(Qt::ControlModifier);
}

} // namespace

QColor AppDelegate::dashboardBackground() {
    return QColor::fromRgbF(0.05f, 0.05f, 0.08f, 1.0f);
}

AppDelegate::AppDelegate(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    Q_ASSERT(m_services.clock && m_services.settings && m_services.bus && m_services.power &&
             m_services.processes);
    m_title = std::make_unique<StatusTitle>(*m_services.clock, [this] {
        const platform::LowPowerMode* lowPower = m_services.lowPowerMode;
        return StatusInputs::from(*m_services.power, MenuBarDisplayMode::current(*m_services.settings),
                                  lowPower && lowPower->isEnabled(),
                                  BatteryMenuChrome::criticalBatteryPercent(*m_services.settings));
    });
}

AppDelegate::~AppDelegate() {
    if (m_keyMonitorInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    for (const QMetaObject::Connection& c : std::as_const(m_subscriptions))
        disconnect(c);
    if (m_popover) m_popover->disconnect(this);
    delete m_dashboard.data();
    delete m_statusMenu.data();
}

void AppDelegate::step(const QString& name) {
    if (m_trace) m_trace(name);
}

void AppDelegate::setPopoverContentFactory(Popover::ContentFactory factory) {
    m_popoverFactory = std::move(factory);
    if (m_popover) m_popover->setContentFactory(m_popoverFactory);
}

void AppDelegate::setDashboardContentFactory(DashboardContentFactory factory) {
    m_dashboardFactory = std::move(factory);
}

// ---- life cycle ----

void AppDelegate::applicationDidFinishLaunching() {
    const bool enabled = m_services.loginItem && LaunchAtLoginHelper::isEnabled(*m_services.loginItem);
    m_services.settings->setBool(kLaunchAtLogin, enabled);
    step(QStringLiteral("launchAtLogin ") + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    startMonitoring();
}

void AppDelegate::startMonitoring() {
    if (m_started) return;
    m_started = true;
    QPointer<AppDelegate> self(this);

    // 1. The weather store (not built yet: the hook does nothing).
    if (m_services.hooks.startWeather) m_services.hooks.startWeather();
    step(QStringLiteral("weather.start"));

    // 2., 3. The stores: a timer at the current interval and a poll at once; the process sampler.
    m_services.power->start();
    step(QStringLiteral("power.start"));
    m_services.processes->start();
    step(QStringLiteral("processes.start"));

    // 4. Sleep and wake, for the life of the process.
    observeSleepAndWake();
    step(QStringLiteral("observe.sleepWake"));

    // 5. The application menu and its key equivalents.
    buildMainMenu();
    step(QStringLiteral("mainMenu"));

    // 6. The system battery item.
    hideSystemBattery();
    step(QStringLiteral("systemBattery.hide"));

    // 7. The status item, drawn once.
    createStatusItem();
    step(QStringLiteral("statusItem.create"));

    // 8. The popover, sized and built ahead of the first click.
    createPopover();
    step(QStringLiteral("popover.warm"));

    // 9. Escape and Ctrl+W close the popover, whichever of our windows has the keyboard.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_keyMonitorInstalled = true;
    }
    step(QStringLiteral("keyMonitor"));

    // 10. The close-popover notice; Low Power Mode switched redraws at once.
    connect(m_services.bus, &AppBus::notified, this, [this](AppNotification name) {
        if (name == AppNotification::tessalClosePopover) closeMenubarPopover();
    });
    if (m_services.lowPowerMode)
        connect(m_services.lowPowerMode, &platform::LowPowerMode::changed, this,
                [this] { m_title->forceRedraw(); });
    step(QStringLiteral("observe.closePopover+lowPower"));

    // 11. The power store's four fields.
    subscribeToPowerStore();
    step(QStringLiteral("subscribe.power"));

    // 12. The periodic redraw.
    m_titleTimer = m_services.clock->createTimer();
    m_titleTimer->onTimeout = [self] {
        if (self) self->m_title->redrawNow();
    };
    m_titleTimer->start(kTitleTimerInterval, kTitleTimerTolerance);
    step(QStringLiteral("titleTimer.start"));

    // 13. The other internal notifications.
    connect(m_services.bus, &AppBus::notified, this,
            [this](AppNotification name) { onNotification(static_cast<int>(name)); });
    step(QStringLiteral("observe.notifications"));

    // 14. The launch-time update steps (the updater is not built yet: the hooks do nothing).
    m_services.clock->singleShot(kUpdateCheckDelay, this, [self] {
        if (!self) return;
        if (self->m_services.hooks.reportPendingUpdate) self->m_services.hooks.reportPendingUpdate();
        self->step(QStringLiteral("updates.reportPending"));
        if (self->m_services.hooks.checkForUpdateOnLaunch) self->m_services.hooks.checkForUpdateOnLaunch();
        self->step(QStringLiteral("updates.checkOnLaunch"));
    });
    step(QStringLiteral("updates.schedule"));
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
    if (m_services.systemBatteryItem)
        SystemBatteryMenuHider::restoreIfNeeded(*m_services.systemBatteryItem, *m_services.settings);
    step(QStringLiteral("systemBattery.restore"));
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) {
        openDashboard();
        return true;
    }
    if (m_dashboard) {
        m_dashboard->raise();
        m_dashboard->activateWindow();
    }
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
    if (!m_services.systemBatteryItem) return;
    SystemBatteryMenuHider::hideIfNeeded(true, *m_services.systemBatteryItem, *m_services.settings);
    SystemBatteryMenuHider::startEnforcing(*m_services.systemBatteryItem, *m_services.settings,
                                           *m_services.clock);
}

void AppDelegate::subscribeToPowerStore() {
    PowerStore* power = m_services.power;
    // Queued: each change is handled on a later turn, after the store has stored every field of
    // its apply, and the handler reads the store itself.
    m_subscriptions << connect(
        power, &PowerStore::packageWattsChanged, this, [this] { m_title->scheduleStatusTitleUpdate(); },
        Qt::QueuedConnection);
    for (auto signal :
         {&PowerStore::levelPercentChanged, &PowerStore::isOnACChanged, &PowerStore::isChargingChanged})
        m_subscriptions << connect(
            power, signal, this, [this] { m_title->redrawNow(); }, Qt::QueuedConnection);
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
        m_title->invalidate();
        m_title->updateStatusTitle();
        break;
    case AppNotification::tessalDashboardPrefsChanged:
        followDashboardWidth();
        break;
    case AppNotification::tessalCloseDashboard:
        closeDashboard();
        break;
    case AppNotification::tessalToggleCustomize: // the dashboard's own
    case AppNotification::tessalClosePopover:    // observed with the Low Power Mode switch
        break;
    }
}

bool AppDelegate::isTitleTimerActive() const {
    return m_titleTimer && m_titleTimer->isActive();
}

// ---- status item ----

void AppDelegate::createStatusItem() {
    if (m_statusItem) {
        // Removed at once from what the title draws; deleted once the current event is done with
        // it (a click on it may be what asked for the rebuild).
        m_title->setItem(nullptr);
        m_statusItem->disconnect(this);
        m_statusItem.release()->deleteLater();
    }
    if (!m_services.makeStatusItem) return;
    std::unique_ptr<StatusItem> item = m_services.makeStatusItem();
    if (!item) return;
    item->setObjectName(kMenuBarAutosaveName);
    connect(item.get(), &StatusItem::clicked, this, &AppDelegate::statusItemClicked);
    connect(item.get(), &StatusItem::doubleClicked, this, &AppDelegate::statusItemDoubleClicked);
    connect(item.get(), &StatusItem::rightClicked, this, &AppDelegate::statusItemRightClicked);
    if (m_services.systemBatteryItem)
        MenuBarPositionStore::applyPreferredPosition(*m_services.systemBatteryItem, *m_services.settings);
    m_statusItem = std::move(item);
    m_title->setItem(m_statusItem.get());
}

// ---- popover ----

QSize AppDelegate::adaptivePopoverSize() const {
    // The status item's screen; without an anchor the screen under the mouse.
    const QRect anchor = m_statusItem ? m_statusItem->anchorGeometry() : QRect();
    const QPoint at =
        anchor.isValid() ? anchor.center() : (m_services.cursorPos ? m_services.cursorPos() : QPoint());
    const QRect area = m_services.availableScreenArea ? m_services.availableScreenArea(at) : QRect();
    return Popover::adaptiveSize(area);
}

void AppDelegate::createPopover() {
    m_popover = std::make_unique<Popover>();
    if (m_popoverFactory) m_popover->setContentFactory(m_popoverFactory);
    // The adaptive size is taken before anything is built.
    m_popover->applySize(adaptivePopoverSize());
    connect(m_popover.get(), &Popover::closed, this, &AppDelegate::popoverDidClose);
    connect(m_popover.get(), &Popover::heightChanged, this, [this] {
        if (isPopoverShown()) placePopover();
    });
    connect(m_popover.get(), &Popover::pressedOutside, this, &AppDelegate::popoverPressedOutside);
    // The key equivalents of the application menu, but Ctrl+W: that one closes the panel.
    for (QAction* action : m_mainMenu->actions()) {
        if (action->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_W)) m_popover->addAction(action);
    }
    warmPopoverContent();
}

void AppDelegate::warmPopoverContent() {
    if (!m_popover) return;
    if (m_popover->lastSize().width() <= 0) m_popover->applySize(adaptivePopoverSize());
    if (m_popover->warm() && m_services.hooks.refreshPanelNow) m_services.hooks.refreshPanelNow();
}

void AppDelegate::applyPopoverSizeIfNeeded() {
    if (!m_popover) return;
    const QSize before = m_popover->size();
    limitPopoverHeight();
    m_popover->applySize(adaptivePopoverSize());
    if (m_popover->isShown() && m_popover->size() != before) placePopover();
}

QRect AppDelegate::popoverScreenArea() const {
    const QRect anchor = m_statusItem ? m_statusItem->anchorGeometry() : QRect();
    const QPoint cursor = m_services.cursorPos ? m_services.cursorPos() : QPoint();
    return m_services.availableScreenArea
               ? m_services.availableScreenArea(anchor.isValid() ? anchor.center() : cursor)
               : QRect();
}

void AppDelegate::limitPopoverHeight() {
    // The panel may grow to the screen's height, less the item it hangs from where that item sits
    // on the screen's free area (the strip), and the gaps.
    const QRect area = popoverScreenArea();
    if (!area.isValid()) {
        m_popover->setMaximumPanelHeight(Popover::kMaxHeight);
        return;
    }
    const QRect anchor = m_statusItem ? m_statusItem->anchorGeometry() : QRect();
    const int taken = anchor.isValid() && anchor.intersects(area) ? anchor.height() : 0;
    m_popover->setMaximumPanelHeight(area.height() - taken - 2 * Popover::kAnchorGap);
}

void AppDelegate::placePopover() {
    const QRect anchor = m_statusItem ? m_statusItem->anchorGeometry() : QRect();
    const QPoint cursor = m_services.cursorPos ? m_services.cursorPos() : QPoint();
    m_popover->move(Popover::placement(m_popover->size(), anchor, cursor, popoverScreenArea()));
}

void AppDelegate::popoverPressedOutside(QPoint globalPos, Qt::MouseButton button) {
    const QRect anchor = m_statusItem ? m_statusItem->anchorGeometry() : QRect();
    // The popover holds the pointer, so the status item never sees this press. Where the item's
    // place is unknown (most trays), a second left press soon after the one that opened the
    // popover can only be the second half of a double click.
    const bool onItem = anchor.isValid() ? anchor.contains(globalPos) : true;
    if (button == Qt::LeftButton && onItem && m_popoverOpenedByClickAt) {
        const double since = m_services.clock->monotonic() - *m_popoverOpenedByClickAt;
        const double interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
        if (since >= 0 && since < interval) {
            statusItemDoubleClicked();
            return;
        }
    }
    closeMenubarPopover();
    if (button == Qt::RightButton && anchor.isValid() && anchor.contains(globalPos))
        statusItemRightClicked(globalPos);
}

bool AppDelegate::isPopoverShown() const {
    return m_popover && m_popover->isShown();
}

void AppDelegate::statusItemClicked() {
    if (!m_statusItem || !m_popover) return;
    if (isPopoverShown()) {
        closeMenubarPopover();
        return;
    }
    // The press that closed the popover (a click on the item while it was open) must not reopen
    // it. Monotonic: a wall clock set back cannot hold clicks off.
    if (m_popoverClosedAt) {
        const double since = m_services.clock->monotonic() - *m_popoverClosedAt;
        if (since >= 0 && since < kReopenGuard) return;
    }
    showPopover(false);
    m_popoverOpenedByClickAt = m_services.clock->monotonic();
}

void AppDelegate::statusItemDoubleClicked() {
    if (!m_statusItem) return;
    if (isPopoverShown()) closeMenubarPopover();
    openDashboard();
}

void AppDelegate::statusItemRightClicked(QPoint globalPos) {
    if (!m_statusItem) return;
    if (m_statusMenu) m_statusMenu->deleteLater();
    m_statusMenu = buildStatusMenu().release();
    m_statusMenu->setAttribute(Qt::WA_DeleteOnClose, false);
    m_statusMenu->popup(globalPos);
}

std::unique_ptr<QMenu> AppDelegate::buildStatusMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("statusMenu"));
    addMenuAction(menu.get(), ui::TessalCopy::fullWindow(), &AppDelegate::openDashboard);
    addMenuAction(menu.get(), ui::TessalCopy::batteryMenu(), &AppDelegate::forceShowPopover);
    menu->addSeparator();
    addMenuAction(menu.get(), QStringLiteral("Check for Updates"), &AppDelegate::checkUpdates);
    addMenuAction(menu.get(), QStringLiteral("Website"), &AppDelegate::openWebsite);
    menu->addSeparator();
    QAction* quit = addMenuAction(menu.get(), QStringLiteral("Quit Tessal Vorn"), &AppDelegate::quitApp);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return menu;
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

void AppDelegate::showPopover(bool deferFollowUp) {
    m_popoverOpenedByClickAt.reset();
    warmPopoverContent();
    const QRect anchor = m_statusItem->anchorGeometry();
    const QPoint cursor = m_services.cursorPos ? m_services.cursorPos() : QPoint();
    const QRect area = popoverScreenArea();
    // Placed at the size it is about to take, so a resize cannot push it off the screen.
    limitPopoverHeight();
    QSize size = adaptivePopoverSize();
    size.setHeight(std::max(size.height(), m_popover->height()));
    m_popover->showAt(Popover::placement(size, anchor, cursor, area));
    installClickOffMonitors();
    if (!deferFollowUp) {
        popoverFollowUp();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isPopoverShown()) popoverFollowUp();
        },
        Qt::QueuedConnection);
}

void AppDelegate::popoverFollowUp() {
    if (m_services.hooks.startPanelTracking) m_services.hooks.startPanelTracking();
    enterFastMode();
    applyPopoverSizeIfNeeded();
}

void AppDelegate::forceShowPopover() {
    // From the menu: no reopen guard, the rest on the next turn.
    if (!m_statusItem || !m_popover || isPopoverShown()) return;
    showPopover(true);
}

void AppDelegate::closeMenubarPopover() {
    // The clean-up runs in popoverDidClose(), which every close reaches.
    if (isPopoverShown())
        m_popover->close();
    else
        removeClickOffMonitors();
}

void AppDelegate::popoverDidClose() {
    m_popoverClosedAt = m_services.clock->monotonic();
    removeClickOffMonitors();
    if (m_services.hooks.stopPanelTracking) m_services.hooks.stopPanelTracking();
    leaveFastMode();
}

void AppDelegate::enterFastMode() {
    m_services.power->setFastMode(true);
    m_services.processes->setFastMode(true);
}

void AppDelegate::leaveFastMode() {
    m_services.power->setFastMode(false);
    m_services.processes->setFastMode(false);
}

void AppDelegate::installClickOffMonitors() {
    removeClickOffMonitors();
    m_clickOffMonitors = true;
}

void AppDelegate::removeClickOffMonitors() {
    m_clickOffMonitors = false;
}

bool AppDelegate::clickPassesPopover(QObject* receiver, QPoint globalPos) const {
    // The popover's own window, or anywhere inside its frame.
    if (auto* widget = qobject_cast<QWidget*>(receiver); widget && widget->window() == m_popover.get())
        return true;
    if (receiver && receiver == static_cast<QObject*>(m_popover->windowHandle())) return true;
    if (m_popover->frameGeometry().contains(globalPos)) return true;
    // The status item: its own click handling decides.
    return m_statusItem && m_statusItem->anchorGeometry().contains(globalPos);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // While a menu is open it has the keyboard and the mouse to itself (Escape closes the menu).
    if (QApplication::activePopupWidget()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isPopoverShown() && closesPopover(*static_cast<QKeyEvent*>(event))) {
            closeMenubarPopover();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Passed on in every case.
        if (m_clickOffMonitors && isPopoverShown()) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (!clickPassesPopover(watched, at)) closeMenubarPopover();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- dashboard ----

void AppDelegate::openDashboard() {
    if (isPopoverShown()) m_popover->close();
    leaveFastMode();
    if (m_dashboard && m_dashboard->isVisible()) {
        m_dashboard->raise();
        m_dashboard->activateWindow();
        return;
    }
    // A hidden window is dropped: each opening after a close starts with a fresh view.
    if (m_dashboard) m_dashboard->deleteLater();
    m_dashboard = makeDashboardWindow();
    m_dashboard->show();
    m_dashboard->raise();
    m_dashboard->activateWindow();
}

QWidget* AppDelegate::makeDashboardWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("dashboardWindow"));
    window->setWindowTitle(QStringLiteral("Tessal Vorn"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, dashboardBackground());
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setMinimumSize(kDashboardMinimumSize);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = m_dashboardFactory ? m_dashboardFactory() : nullptr;
    if (!content) content = new QWidget;
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("dashboardContent")
                                                           : content->objectName());
    layout->addWidget(content);

    window->addActions(m_mainMenu->actions());

    const int prefsWidth = m_services.dashboardWidth ? m_services.dashboardWidth() : kDashboardMinWidth;
    const int width = std::max(prefsWidth, kDashboardMinWidth);
    window->resize(width, kDashboardHeight);
    const QRect area =
        m_services.availableScreenArea
            ? m_services.availableScreenArea(m_services.cursorPos ? m_services.cursorPos() : QPoint())
            : QRect();
    if (area.isValid()) {
        window->move(area.x() + (area.width() - width) / 2,
                     area.y() + (area.height() - kDashboardHeight) / 2);
    }
    return window;
}

void AppDelegate::closeDashboard() {
    if (m_dashboard) m_dashboard->hide();
}

void AppDelegate::toggleDashboardLayout() {
    openDashboard();
    m_services.bus->post(AppNotification::tessalToggleCustomize);
}

void AppDelegate::followDashboardWidth() {
    if (!m_dashboard) return;
    const int prefsWidth = m_services.dashboardWidth ? m_services.dashboardWidth() : kDashboardMinWidth;
    const int current = m_dashboard->width();
    const int target = std::max({prefsWidth, kDashboardFollowFloor, current});
    // It only ever grows here.
    if (std::abs(current - target) > kDashboardFollowThreshold)
        m_dashboard->resize(target, m_dashboard->height());
}

void AppDelegate::quitApp() {
    if (m_services.quit) m_services.quit();
}

void AppDelegate::checkUpdates() {
    if (m_services.hooks.checkForUpdatesManually) m_services.hooks.checkForUpdatesManually();
}

void AppDelegate::openWebsite() {
    if (m_services.hooks.openWebsite) m_services.hooks.openWebsite();
}

} // namespace tessal
