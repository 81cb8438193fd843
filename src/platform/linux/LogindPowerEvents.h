#pragma once

#include "platform/PowerEvents.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

class QDBusPendingCallWatcher;

namespace tessal::platform {

// Sleep and wake from the desktop's own services:
// - the system: logind's PrepareForSleep(bool) on the system bus. While awake we hold a "delay"
//   sleep inhibitor, so logind waits for us before suspending: on PrepareForSleep(true) the object
//   emits systemWillSleep(), then closes the inhibitor once the handlers have returned and every
//   hold is released; on PrepareForSleep(false) it emits systemDidWake() and takes a new one.
// - the screens: ActiveChanged(bool) of org.freedesktop.ScreenSaver and of org.gnome.ScreenSaver
//   on the session bus (true: the screens sleep). The screens are taken to be awake at start.
// Each side emits only on a change of state: a repeated announcement (several services, or one
// object under several paths) is delivered once. A service that is absent, refuses the inhibitor
// or goes away gives no signals and no errors. Nothing waits on the services themselves (only the
// bus is asked, once, who owns their names).
class LogindPowerEvents final : public PowerEvents {
    Q_OBJECT
public:
    static constexpr int kInhibitTimeoutMs = 2000;

    LogindPowerEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);
    ~LogindPowerEvents() override;

    SleepHold holdSleep() override;

    // The delay inhibitor is held right now.
    bool holdsInhibitor() const;

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onScreenSaverActiveChanged(bool active);

private:
    struct Gate;

    void requestInhibitor();
    void onInhibitReply(quint64 request, QDBusPendingCallWatcher* watcher);

    QDBusConnection m_system;
    QDBusConnection m_session;
    std::shared_ptr<Gate> m_gate;
    quint64 m_lastRequest = 0;
    bool m_requestPending = false;
    bool m_systemAsleep = false;
    bool m_screensAsleep = false;
};

} // namespace tessal::platform
