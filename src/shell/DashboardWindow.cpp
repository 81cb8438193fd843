/*
 * Builds, shows and hides one top-level window. open() either raises the visible window or builds
 * a new one through makeWindow(), which sets width and position before the first show;
 * followWidth() later widens that same window. The QPointer is the shared state: it turns null
 * when the widget dies, so the calls that use the window test it first.
 */
#include "shell/DashboardWindow.h"

#include "shell/AppServices.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace tessal {

QColor DashboardWindow::background() {
    return QColor::fromRgbF(0.05f, 0.05f, 0.08f, 1.0f);
}

DashboardWindow::DashboardWindow(const AppServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

DashboardWindow::~DashboardWindow() {
    // The window has no parent, so it is freed here; deleting a null pointer is harmless.
    delete m_window.data();
}

void DashboardWindow::open(const QList<QAction*>& keyEquivalents) {
    if (m_window && m_window->isVisible()) {
        bringToFront();
        return;
    }
    // A hidden window is dropped: each opening after a close starts with a fresh view.
    if (m_window) m_window->deleteLater();
    m_window = makeWindow(keyEquivalents);
    m_window->show();
    bringToFront();
}

void DashboardWindow::bringToFront() {
    if (!m_window) return;
    m_window->raise();
    m_window->activateWindow();
}

int DashboardWindow::preferredWidth() const {
    return m_services.dashboardWidth ? m_services.dashboardWidth() : kMinWidth;
}

QWidget* DashboardWindow::makeWindow(const QList<QAction*>& keyEquivalents) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("dashboardWindow"));
    window->setWindowTitle(QStringLiteral("Tessal Vorn"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, background());
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setMinimumSize(kMinimumSize);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // A missing factory and one that returns null both end in an empty widget.
    QWidget* content = m_factory ? m_factory() : nullptr;
    if (!content) content = new QWidget;
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("dashboardContent")
                                                           : content->objectName());
    layout->addWidget(content);

    window->addActions(keyEquivalents);

    // The floor is applied again because the service may report less than kMinWidth.
    const int width = std::max(preferredWidth(), kMinWidth);
    window->resize(width, kHeight);
    const QRect area =
        m_services.availableScreenArea
            ? m_services.availableScreenArea(m_services.cursorPos ? m_services.cursorPos() : QPoint())
            : QRect();
    // Without a screen area the rectangle is invalid and the position is left to the platform.
    if (area.isValid())
        window->move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - kHeight) / 2);
    return window;
}

void DashboardWindow::close() {
    if (m_window) m_window->hide();
}

void DashboardWindow::followWidth() {
    if (!m_window) return;
    const int current = m_window->width();
    // Including the current width keeps the window from shrinking. At 500 wide, a preferred 508
    // changes nothing and 509 resizes.
    const int target = std::max({preferredWidth(), kFollowFloor, current});
    // It only ever grows here.
    if (std::abs(current - target) > kFollowThreshold) m_window->resize(target, m_window->height());
}

} // namespace tessal
