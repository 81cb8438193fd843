// The popover: its size and place on the screen, showing and closing it, and the clicks outside it.

#include "shell/AppDelegate.h"

#include "base/Clock.h"
#include "base/Constants.h"
#include "history/ProcessEnergyStore.h"
#include "shell/StatusItem.h"
#include "telemetry/PowerStore.h"

#include <QAction>
#include <QApplication>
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
    // The screen of the item, else of the point the host named, else of the pointer.
    const QRect anchor = m_statusItem ? m_statusItem->anchorGeometry() : QRect();
    const std::optional<QPoint> hostPoint = m_statusItem ? m_statusItem->clickPoint() : std::nullopt;
    const QPoint cursor = m_services.cursorPos ? m_services.cursorPos() : QPoint();
    const QPoint at = anchor.isValid() ? anchor.center() : hostPoint.value_or(cursor);
    return m_services.availableScreenArea ? m_services.availableScreenArea(at) : QRect();
}

std::optional<QPoint> AppDelegate::freshPointer() const {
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

QPoint AppDelegate::openingPoint() const {
    const std::optional<QPoint> hostPoint = m_statusItem ? m_statusItem->clickPoint() : std::nullopt;
    return Popover::openingPoint(hostPoint, freshPointer(), popoverScreenArea());
}

QPoint AppDelegate::popoverPlacement(QSize size) const {
    const QRect anchor = m_statusItem ? m_statusItem->anchorGeometry() : QRect();
    // Without the item's rectangle: under the point the host named, the current pointer, or the
    // area's top right corner.
    const QPoint at = anchor.isValid() ? QPoint() : openingPoint();
    return Popover::placement(size, anchor, at, popoverScreenArea());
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
    m_popover->move(popoverPlacement(m_popover->size()));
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

void AppDelegate::showPopover(bool deferFollowUp) {
    m_popoverOpenedByClickAt.reset();
    warmPopoverContent();
    // Placed at the size it is about to take, so a resize cannot push it off the screen.
    limitPopoverHeight();
    QSize size = adaptivePopoverSize();
    size.setHeight(std::max(size.height(), m_popover->height()));
    m_popover->setPopupParent(m_statusItem->anchorWindow());
    m_popover->showAt(popoverPlacement(size));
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

} // namespace tessal
