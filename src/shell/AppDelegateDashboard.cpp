// The dashboard window: opening, closing and following the card width.

#include "shell/AppDelegate.h"

#include "base/AppBus.h"
#include "base/Constants.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace tessal {

// Builds the dashboard window on demand, hides it, and widens it to follow the preferred width.
// Opening first closes a shown popover and ends fast mode, then either raises the visible window
// or builds a new one around the factory's content. Closing only hides the window, so m_dashboard
// can point to a hidden one until the next opening replaces it.
QColor AppDelegate::dashboardBackground() {
    return QColor::fromRgbF(0.05f, 0.05f, 0.08f, 1.0f);
}

// ---- dashboard ----

void AppDelegate::openDashboard() {
    if (isPopoverShown()) m_popover->close();
    // Ahead of the early return and unconditional: popoverDidClose() does the same, but only when
    // a popover was shown.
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

    // The actions stay owned by the menu side; m_mainMenu must exist by now, so buildMainMenu()
    // has to come first.
    window->addActions(m_mainMenu->actions());

    const int prefsWidth = m_services.dashboardWidth ? m_services.dashboardWidth() : kDashboardMinWidth;
    const int width = std::max(prefsWidth, kDashboardMinWidth);
    window->resize(width, kDashboardHeight);
    const QRect area =
        m_services.availableScreenArea
            ? m_services.availableScreenArea(m_services.cursorPos ? m_services.cursorPos() : QPoint())
            : QRect();
    // Centred: 420 wide in a 1920 by 1040 area at the origin gives x 750, y 240. Without a valid
    // area no position is set.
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
    // Opened first, so the window exists when the notice is posted.
    openDashboard();
    m_services.bus->post(AppNotification::tessalToggleCustomize);
}

void AppDelegate::followDashboardWidth() {
    if (!m_dashboard) return;
    const int prefsWidth = m_services.dashboardWidth ? m_services.dashboardWidth() : kDashboardMinWidth;
    const int current = m_dashboard->width();
    // Counting the current width keeps the target from falling below it: at 420, a preference of
    // 425 changes nothing, while 430 differs by 10 and resizes.
    const int target = std::max({prefsWidth, kDashboardFollowFloor, current});
    // It only ever grows here.
    if (std::abs(current - target) > kDashboardFollowThreshold)
        m_dashboard->resize(target, m_dashboard->height());
}

} // namespace tessal
