#pragma once

#include "shell/AppServices.h"
#include "shell/Popover.h"

#include <QColor>
#include <QList>
#include <QMenu>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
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

// The application's life cycle and its one permanent surface: the steps of the start-up that
// Application runs, keeps the status item in step with the power store, answers clicks, keys and the internal
// notifications, owns the popover, the menus and the dashboard window, and winds down on quit.
// An accessory application: no taskbar entry of its own, closing windows never quits. Main thread
// only; every timer, observer and queued job is tied to the delegate's lifetime.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // Receives the name of each step as it runs (start-up, sleep and wake, termination).
    using Trace = std::function<void(const QString& step)>;
    using DashboardContentFactory = std::function<QWidget*()>;

    static constexpr double kReopenGuard = 0.35;
    // How long after our windows last saw the pointer its position still counts as current.
    static constexpr double kFreshPointer = 2.0;
    static constexpr double kTitleTimerInterval = 8.0;
    static constexpr double kTitleTimerTolerance = 2.0;
    static constexpr double kUpdateCheckDelay = 1.2;
    static constexpr int kDashboardHeight = 560;
    static constexpr int kDashboardMinWidth = 420;
    static constexpr QSize kDashboardMinimumSize{360, 420};
    static constexpr int kDashboardFollowFloor = 400;
    static constexpr int kDashboardFollowThreshold = 8;

    static QColor dashboardBackground();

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
    // 300 by the height the status item's screen allows.
    QSize adaptivePopoverSize() const;

    // The status item's short menu, built anew: "Full Window", "Battery Menu", a separator, "Check
    // for Updates", "Website", a separator, "Quit Tessal Vorn" (Ctrl+Q). The caller owns it.
    std::unique_ptr<QMenu> buildStatusMenu();

    StatusItem* statusItem() const { return m_statusItem.get(); }
    StatusTitle* statusTitle() const { return m_title.get(); }
    Popover* popover() const { return m_popover.get(); }
    QWidget* dashboardWindow() const { return m_dashboard.data(); }
    // The application menu "Tessal"; its actions are the key equivalents of the dashboard window.
    QMenu* mainMenu() const { return m_mainMenu.get(); }
    // The menu of the last right click, while it exists.
    QMenu* statusMenu() const { return m_statusMenu.data(); }
    // The status menu the item publishes to hosts that draw it themselves.
    QMenu* itemMenu() const { return m_itemMenu.get(); }
    // Where the popover or the menu opens when the item's rectangle is unknown.
    QPoint openingPoint() const;
    bool isPopoverShown() const;
    std::optional<double> popoverClosedAt() const { return m_popoverClosedAt; }
    bool isTitleTimerActive() const;
    int subscriptionCount() const { return static_cast<int>(m_subscriptions.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onPowerEvent(const QString& eventName, bool wake, bool holdSleep);
    void warmPopoverContent();
    void applyPopoverSizeIfNeeded();
    QRect popoverScreenArea() const;
    void limitPopoverHeight();
    void placePopover();
    QPoint popoverPlacement(QSize size) const;
    std::optional<QPoint> freshPointer() const;
    void popoverPressedOutside(QPoint globalPos, Qt::MouseButton button);
    void onNotification(int name);
    // Forgets the drawn key and redraws (a display setting was set, the panel appeared).
    void redrawForDisplay();
    void showPopover(bool deferFollowUp);
    void popoverFollowUp();
    void popoverDidClose();
    void installClickOffMonitors();
    void removeClickOffMonitors();
    bool clickPassesPopover(QObject* receiver, QPoint globalPos) const;
    void enterFastMode();
    void leaveFastMode();
    void followDashboardWidth();
    QWidget* makeDashboardWindow();
    QAction* addMenuAction(QMenu* menu, const QString& text, void (AppDelegate::*slot)());

    AppServices m_services;
    Trace m_trace;
    Popover::ContentFactory m_popoverFactory;
    DashboardContentFactory m_dashboardFactory;

    std::unique_ptr<StatusTitle> m_title;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<Popover> m_popover;
    QPointer<QWidget> m_dashboard;
    std::unique_ptr<QMenu> m_mainMenu;
    QPointer<QMenu> m_statusMenu;
    std::unique_ptr<QMenu> m_itemMenu;
    std::unique_ptr<Timer> m_titleTimer;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_subscribed = false;
    bool m_terminated = false;
    bool m_keyMonitorInstalled = false;
    // Presses anywhere in the application outside the popover and the status item close it.
    bool m_clickOffMonitors = false;
    // Monotonic seconds of the popover's last close; absent means never.
    std::optional<double> m_popoverClosedAt;
    // Monotonic seconds of the last mouse event any of our windows saw.
    std::optional<double> m_lastPointerEventAt;
    // Monotonic seconds of the click on the status item that opened the shown popover.
    std::optional<double> m_popoverOpenedByClickAt;
};

} // namespace tessal
