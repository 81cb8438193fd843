#include "shell/PopoverController.h"

#include "base/Clock.h"
#include "history/ProcessEnergyStore.h"
#include "panel/MenuPanelModel.h"
#include "shell/AppDelegate.h"
#include "shell/AppServices.h"
#include "shell/StatusItemController.h"
#include "shell/WindowHints.h"
#include "telemetry/PowerStore.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tessal {
namespace {

// Escape whatever the modifiers, or Ctrl with W (Shift or not).
bool closesPopover(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Escape) return true;
    return key.key() == Qt::Key_W && key.modifiers().testFlag(Qt::ControlModifier);
}

} // namespace

PopoverController::PopoverController(const AppServices& services, StatusItemController& items,
                                     AppDelegate& actions, QObject* parent)
    : QObject(parent), m_services(services), m_items(items), m_actions(actions) {}

PopoverController::~PopoverController() {
    if (m_keyMonitorInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (m_popover) m_popover->disconnect(this);
}

void PopoverController::setContentFactory(Popover::ContentFactory factory) {
    m_factory = std::move(factory);
    if (m_popover) m_popover->setContentFactory(m_factory);
}

void PopoverController::installKeyMonitor() {
    if (m_keyMonitorInstalled || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(this);
    m_keyMonitorInstalled = true;
}

void PopoverController::toggleFromClick() {
    if (!m_popover) return;
    if (isShown()) {
        close();
        return;
    }
    // The press that closed the popover (a click on the item while it was open) must not reopen
    // it. Monotonic: a wall clock set back cannot hold clicks off.
    if (m_closedAt) {
        const double since = m_services.clock->monotonic() - *m_closedAt;
        if (since >= 0 && since < kReopenGuard) return;
    }
    show(false);
    m_openedByClickAt = m_services.clock->monotonic();
}

QSize PopoverController::adaptiveSize() const {
    // The status item's screen; without an anchor the screen under the mouse.
    const QRect anchor = m_items.anchorGeometry();
    const QPoint at =
        anchor.isValid() ? anchor.center() : (m_services.cursorPos ? m_services.cursorPos() : QPoint());
    return Popover::adaptiveSize(areaAt(at));
}

QRect PopoverController::areaAt(QPoint at) const {
    const QRect area = m_services.availableScreenArea ? m_services.availableScreenArea(at) : QRect();
    // Sizing and placing one opening asks for the area several times; the panels' struts are read
    // from the X server once per opening (show() forgets them).
    if (!m_freeArea || m_freeArea->first != area) m_freeArea = std::pair(area, withoutPanelStruts(area));
    return m_freeArea->second;
}

void PopoverController::create(const QList<QAction*>& keyEquivalents) {
    m_popover = std::make_unique<Popover>();
    if (m_factory) m_popover->setContentFactory(m_factory);
    // The adaptive size is taken before anything is built.
    m_popover->applySize(adaptiveSize());
    connect(m_popover.get(), &Popover::closed, this, &PopoverController::didClose);
    connect(m_popover.get(), &Popover::heightChanged, this, [this] {
        if (isShown()) place();
    });
    connect(m_popover.get(), &Popover::pressedOutside, this, &PopoverController::pressedOutside);
    // The key equivalents of the application menu, but Ctrl+W: that one closes the panel.
    for (QAction* action : keyEquivalents) {
        if (action->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_W)) m_popover->addAction(action);
    }
    warmContent();
}

void PopoverController::warmContent() {
    if (!m_popover) return;
    if (m_popover->lastSize().width() <= 0) m_popover->applySize(adaptiveSize());
    if (m_popover->warm() && m_services.panelModel) m_services.panelModel->refreshNow();
}

void PopoverController::applySizeIfNeeded() {
    if (!m_popover) return;
    const QSize before = m_popover->size();
    limitHeight();
    m_popover->applySize(adaptiveSize());
    if (m_popover->isShown() && m_popover->size() != before) place();
}

QRect PopoverController::screenArea() const {
    // The screen of the item, else of the point the host named, else of the pointer.
    const QRect anchor = m_items.anchorGeometry();
    const std::optional<QPoint> hostPoint = m_items.clickPoint();
    const QPoint cursor = m_services.cursorPos ? m_services.cursorPos() : QPoint();
    const QPoint at = anchor.isValid() ? anchor.center() : hostPoint.value_or(cursor);
    return areaAt(at);
}

std::optional<QPoint> PopoverController::freshPointer() const {
    if (!m_services.cursorPos) return std::nullopt;
    const bool live = !m_services.pointerIsLive || m_services.pointerIsLive();
    bool recent = false;
    if (m_lastPointerEventAt) {
        const double since = m_services.clock->monotonic() - *m_lastPointerEventAt;
        recent = since >= 0 && since < kFreshPointer;
    }
    if (!live && !recent) return std::nullopt;
    return m_services.cursorPos();
}

QPoint PopoverController::openingPoint() const {
    const std::optional<QPoint> hostPoint = m_items.clickPoint();
    return Popover::openingPoint(hostPoint, freshPointer(), screenArea());
}

QPoint PopoverController::placement(QSize size) const {
    const QRect anchor = m_items.anchorGeometry();
    // Without the item's rectangle: under the point the host named, the current pointer, or the
    // area's top right corner.
    const QPoint at = anchor.isValid() ? QPoint() : openingPoint();
    return Popover::placement(size, anchor, at, screenArea());
}

void PopoverController::limitHeight() {
    // The panel may grow to the screen's height, less the item it hangs from where that item sits
    // on the screen's free area (the strip), and the gaps.
    const QRect area = screenArea();
    if (!area.isValid()) {
        m_popover->setMaximumPanelHeight(Popover::kMaxHeight);
        return;
    }
    const QRect anchor = m_items.anchorGeometry();
    const int taken = anchor.isValid() && anchor.intersects(area) ? anchor.height() : 0;
    m_popover->setMaximumPanelHeight(area.height() - taken - 2 * Popover::kAnchorGap);
}

void PopoverController::place() {
    m_popover->move(placement(m_popover->size()));
}

void PopoverController::pressedOutside(QPoint globalPos, Qt::MouseButton button) {
    const QRect anchor = m_items.anchorGeometry();
    // The popover holds the pointer, so the status item never sees this press. Where the item's
    // place is unknown (most trays), a second left press soon after the one that opened the
    // popover, near the point the host named (anywhere when it named none), can only be the second
    // half of a double click.
    bool onItem = true;
    if (anchor.isValid())
        onItem = anchor.contains(globalPos);
    else if (const std::optional<QPoint> hostPoint = m_items.clickPoint())
        onItem = (globalPos - *hostPoint).manhattanLength() <= kItemReach;
    if (button == Qt::LeftButton && onItem && m_openedByClickAt) {
        const double since = m_services.clock->monotonic() - *m_openedByClickAt;
        const double interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
        if (since >= 0 && since < interval) {
            m_actions.statusItemDoubleClicked();
            return;
        }
    }
    close();
    if (button == Qt::RightButton && anchor.isValid() && anchor.contains(globalPos))
        m_actions.statusItemRightClicked(globalPos);
}

bool PopoverController::isShown() const {
    return m_popover && m_popover->isShown();
}

void PopoverController::show(bool deferFollowUp) {
    m_openedByClickAt.reset();
    m_freeArea.reset();
    warmContent();
    // Placed at the size it is about to take, so a resize cannot push it off the screen.
    limitHeight();
    QSize size = adaptiveSize();
    size.setHeight(std::max(size.height(), m_popover->height()));
    m_popover->setPopupParent(m_items.anchorWindow());
    m_popover->showAt(placement(size));
    installClickOffMonitors();
    if (!deferFollowUp) {
        followUp();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isShown()) followUp();
        },
        Qt::QueuedConnection);
}

void PopoverController::followUp() {
    if (m_services.panelModel) m_services.panelModel->startTracking();
    enterFastMode();
    applySizeIfNeeded();
}

void PopoverController::forceShow() {
    // From the menu: no reopen guard, the rest on the next turn.
    if (!m_items.item() || !m_popover || isShown()) return;
    show(true);
}

void PopoverController::close() {
    // The clean-up runs in didClose(), which every close reaches.
    if (isShown())
        m_popover->close();
    else
        removeClickOffMonitors();
}

void PopoverController::didClose() {
    m_closedAt = m_services.clock->monotonic();
    removeClickOffMonitors();
    if (m_services.panelModel) m_services.panelModel->stopTracking();
    leaveFastMode();
}

void PopoverController::enterFastMode() {
    m_services.power->setFastMode(true);
    m_services.processes->setFastMode(true);
}

void PopoverController::leaveFastMode() {
    m_services.power->setFastMode(false);
    m_services.processes->setFastMode(false);
}

void PopoverController::installClickOffMonitors() {
    removeClickOffMonitors();
    m_clickOffMonitors = true;
}

void PopoverController::removeClickOffMonitors() {
    m_clickOffMonitors = false;
}

bool PopoverController::clickPasses(QObject* receiver, QPoint globalPos) const {
    // The popover's own window, or anywhere inside its frame.
    if (auto* widget = qobject_cast<QWidget*>(receiver); widget && widget->window() == m_popover.get())
        return true;
    if (m_popover->isOwnWindow(receiver)) return true;
    if (m_popover->frameGeometry().contains(globalPos)) return true;
    // The status item: its own click handling decides.
    return m_items.anchorGeometry().contains(globalPos);
}

bool PopoverController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Enter:
        // Where the pointer is only known from what our windows see, this is when it was current.
        m_lastPointerEventAt = m_services.clock->monotonic();
        break;
    default:
        break;
    }
    // While a menu is open it has the keyboard and the mouse to itself (Escape closes the menu);
    // the popover itself is a popup on Wayland.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != m_popover.get())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isShown() && closesPopover(*static_cast<QKeyEvent*>(event))) {
            close();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Passed on in every case.
        if (m_clickOffMonitors && isShown()) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (!clickPasses(watched, at)) close();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tessal
