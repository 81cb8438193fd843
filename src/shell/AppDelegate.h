#pragma once

#include "shell/AppServices.h"
#include "shell/DashboardWindow.h"
#include "shell/Popover.h"
#include "shell/PopoverController.h"
#include "shell/StatusItemController.h"

#include <QList>
#include <QMenu>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace tessal {

class StatusItem;
class StatusTitle;
class Timer;

// The application's life cycle and the glue between its surfaces: the steps of the start-up that
// Application runs, keeps the status item in step with the power store, routes the status item's
// clicks, the menus' actions and the internal notifications to the status item, the popover and
// the dashboard window (each a class of its own), answers sleep and wake, and winds down on quit.
// An accessory application: no taskbar entry of its own, closing windows never quits. Main thread
// only; every timer, observer and queued job is tied to the delegate's lifetime.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // Receives the name of each step as it runs (start-up, sleep and wake, termination).
    using Trace = std::function<void(const QString& step)>;
    using DashboardContentFactory = DashboardWindow::ContentFactory;

    static constexpr double kTitleTimerInterval = 8.0;
    static constexpr double kTitleTimerTolerance = 2.0;
    static constexpr double kUpdateCheckDelay = 1.2;

    explicit AppDelegate(AppServices services, QObject* parent = nullptr);
    ~AppDelegate() override;

    void setTrace(Trace trace) { m_trace = std::move(trace); }
    // What the popover and the dashboard window show; the defaults are empty dark panels.
    void setPopoverContentFactory(Popover::ContentFactory factory);
    void setDashboardContentFactory(DashboardContentFactory factory);

    // Names a step of the start-up, sleep and wake or termination to the trace.
    void step(const QString& name) const;

    // What the start-up asks of the delegate, each once, in the order Application::start() runs
    // them.
    // Mirrors the login item into "tessalvorn.launchAtLogin".
    void mirrorLaunchAtLogin();
    // Sleep and wake go to the drain log and the power store, for the life of the process.
    void observeSleepAndWake();
    // The application menu and its key equivalents.
    void buildMainMenu();
    // Turns the replacement of the system battery item on, hides the item and keeps it hidden.
    void hideSystemBattery();
    // The popover, sized and built ahead of the first click.
    void createPopover();
    // Escape and Ctrl+W close the popover, whichever of our windows has the keyboard.
    void installKeyMonitor();
    // The close-popover notice; Low Power Mode switched redraws at once.
    void observeClosePopoverAndLowPower();
    // The power store's four fields redraw the item.
    void subscribeToPowerStore();
    // The periodic redraw.
    void startTitleTimer();
    // The other internal notifications and the display settings.
    void observeNotifications();
    // Stops the redraw timer, drops the power-store subscriptions, gives the system battery item
    // back. Runs once.
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // Brings the dashboard to the front when a window is visible, else opens it. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // The status item's clicks. A press anywhere outside the shown popover closes it: the popover
    // holds the pointer, so such presses reach it even where it never has the focus; a second
    // left press within the double-click interval of the click that opened it is the double
    // click. A press elsewhere in the application, or the loss of focus, closes it too.
    void statusItemClicked();
    void statusItemDoubleClicked();
    void statusItemRightClicked(QPoint globalPos);

    // Actions of the menus.
    void forceShowPopover();
    void closeMenubarPopover();
    void openDashboard();
    void closeDashboard();
    void toggleDashboardLayout();
    void quitApp();
    void checkUpdates();
    void openWebsite();

    // Replaces the status item with a new one, drawn at once.
    void createStatusItem();
    // An entry of a menu that runs one of the actions above.
    QAction* addMenuAction(QMenu* menu, const QString& text, void (AppDelegate::*slot)());
    // 300 by the height the status item's screen allows.
    QSize adaptivePopoverSize() const { return m_popover.adaptiveSize(); }

    // The status item's short menu, built anew (the caller owns it).
    std::unique_ptr<QMenu> buildStatusMenu() { return m_statusItems.buildStatusMenu(); }

    StatusItem* statusItem() const { return m_statusItems.item(); }
    StatusTitle* statusTitle() const { return m_title.get(); }
    Popover* popover() const { return m_popover.popover(); }
    QWidget* dashboardWindow() const { return m_dashboard.window(); }
    // The application menu "Tessal"; its actions are the key equivalents of the dashboard window.
    QMenu* mainMenu() const { return m_mainMenu.get(); }
    // The menu of the last right click, while it exists.
    QMenu* statusMenu() const { return m_statusItems.statusMenu(); }
    // The status menu the item publishes to hosts that draw it themselves.
    QMenu* itemMenu() const { return m_statusItems.itemMenu(); }
    // Where the popover or the menu opens when the item's rectangle is unknown.
    QPoint openingPoint() const { return m_popover.openingPoint(); }
    bool isPopoverShown() const { return m_popover.isShown(); }
    std::optional<double> popoverClosedAt() const { return m_popover.closedAt(); }
    bool isTitleTimerActive() const;
    int subscriptionCount() const { return static_cast<int>(m_subscriptions.size()); }

private:
    void onPowerEvent(const QString& eventName, bool wake, bool holdSleep);
    void onNotification(int name);
    // Forgets the drawn key and redraws (a display setting was set, the panel appeared).
    void redrawForDisplay();
    QList<QAction*> keyEquivalents() const;

    AppServices m_services;
    Trace m_trace;
    // Declared in the order they depend on each other: the popover places itself under the status
    // item, the dashboard and both of them stand on the services and the title.
    std::unique_ptr<StatusTitle> m_title;
    std::unique_ptr<QMenu> m_mainMenu;
    StatusItemController m_statusItems;
    PopoverController m_popover;
    DashboardWindow m_dashboard;
    std::unique_ptr<Timer> m_titleTimer;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_subscribed = false;
    bool m_terminated = false;
};

} // namespace tessal
