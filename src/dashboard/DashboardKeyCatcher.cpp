/*
 * Turns key presses on a root widget, or on the window that holds it, into two callbacks. attach()
 * puts the filter on the root and watchWindow() puts it on the window; eventFilter() calls
 * watchWindow() again when the root changes parent. Both widgets are held by QPointer, which goes
 * null when the widget is deleted.
 */
#include "dashboard/DashboardKeyCatcher.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace tessal::dashboard {

DashboardKey dashboardKeyFor(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Escape) return DashboardKey::escape;
    if (modifiers.testFlag(Qt::ControlModifier) && key == Qt::Key_Comma) return DashboardKey::comma;
    return DashboardKey::none;
}

DashboardKeyCatcher::DashboardKeyCatcher(QObject* parent) : QObject(parent) {}

void DashboardKeyCatcher::attach(QWidget* root) {
    if (m_root) m_root->removeEventFilter(this);
    if (m_window) m_window->removeEventFilter(this);
    // Cleared so that watchWindow() installs the filter anew even when the new root stands in the
    // same window as the old one.
    m_window = nullptr;
    m_root = root;
    if (!root) return;
    root->setFocusPolicy(Qt::StrongFocus);
    root->installEventFilter(this);
    watchWindow();
    // Asked once; a control that takes the focus later keeps it, and keys then reach the root only
    // when that control leaves them unhandled.
    QTimer::singleShot(0, root, [root] { root->setFocus(Qt::OtherFocusReason); });
}

void DashboardKeyCatcher::watchWindow() {
    QWidget* window = m_root ? m_root->window() : nullptr;
    // A root that is its own window already has the filter. Tracking it here as well would let a
    // later removal from m_window strip the root's own filter.
    if (window == m_root) window = nullptr;
    if (window == m_window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (window) window->installEventFilter(this);
}

bool DashboardKeyCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_root && event->type() == QEvent::ParentChange) watchWindow();
    const bool ours = watched == m_root || (m_window && watched == m_window);
    if (!ours || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    switch (dashboardKeyFor(keyEvent->key(), keyEvent->modifiers())) {
    case DashboardKey::escape:
        if (m_onEscape) m_onEscape();
        return true;
    case DashboardKey::comma:
        if (m_onComma) m_onComma();
        return true;
    case DashboardKey::none:
        break;
    }
    return false;
}

} // namespace tessal::dashboard
