#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace tessal {

// The app's internal notifications. They carry no object and no payload.
enum class AppNotification {
    tessalRebuildStatusItem,
    tessalOpenDashboard,
    tessalMenuBarDisplayChanged,
    tessalDashboardPrefsChanged,
    tessalToggleCustomize,
    tessalCloseDashboard,
    tessalClosePopover,
};

// "tessalvorn.rebuildStatusItem" and so on.
QString rawValue(AppNotification name);

// The process-wide notification centre for the names above. Observers connect to notified();
// it is always emitted on the main thread: a post from the main thread is delivered before post()
// returns, a post from another thread is queued to the main thread.
class AppBus final : public QObject {
    Q_OBJECT
public:
    explicit AppBus(QObject* parent = nullptr);

    void post(AppNotification name);

Q_SIGNALS:
    void notified(tessal::AppNotification name);
};

} // namespace tessal

Q_DECLARE_METATYPE(tessal::AppNotification)
