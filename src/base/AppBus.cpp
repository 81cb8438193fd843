/*
 * Maps notification names to strings and delivers posts to observers on the application's thread.
 * A post from that thread emits at once; one from elsewhere is queued through the bus object,
 * which is why the constructor moves the bus there.
 */
#include "base/AppBus.h"

#include <QCoreApplication>
#include <QThread>

namespace tessal {

QString rawValue(AppNotification name) {
    switch (name) {
    case AppNotification::tessalRebuildStatusItem:
        return QStringLiteral("tessalvorn.rebuildStatusItem");
    case AppNotification::tessalOpenDashboard:
        return QStringLiteral("tessalvorn.openDashboard");
    case AppNotification::tessalMenuBarDisplayChanged:
        return QStringLiteral("tessalvorn.menuBarDisplayChanged");
    case AppNotification::tessalDashboardPrefsChanged:
        return QStringLiteral("tessalvorn.dashboardPrefsChanged");
    case AppNotification::tessalToggleCustomize:
        return QStringLiteral("tessalvorn.toggleCustomize");
    case AppNotification::tessalCloseDashboard:
        return QStringLiteral("tessalvorn.closeDashboard");
    case AppNotification::tessalClosePopover:
        return QStringLiteral("tessalvorn.closePopover");
    }
    // Reached only by a value outside the enumerators; it yields a null string.
    return {};
}

AppBus::AppBus(QObject* parent) : QObject(parent) {
    // Deliveries belong on the main thread whichever thread happened to create the bus.
    if (!parent) {
        // Qt cannot move an object that has a parent, so a parented bus stays in the thread that
        // created it.
        if (auto* app = QCoreApplication::instance()) moveToThread(app->thread());
    }
}

void AppBus::post(AppNotification name) {
    // Without an application object, the bus's own thread stands in for the main one.
    QThread* mainThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : thread();
    if (QThread::currentThread() == mainThread) {
        Q_EMIT notified(name);
        return;
    }
    // The bus lives on the main thread, so a queued call runs there.
    QMetaObject::invokeMethod(
        this, [this, name] { Q_EMIT notified(name); }, Qt::QueuedConnection);
}

} // namespace tessal
