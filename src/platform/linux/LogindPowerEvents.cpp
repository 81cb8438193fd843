#include "platform/linux/LogindPowerEvents.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <mutex>

#include <unistd.h>

namespace tessal::platform {
namespace {

QString login1Service() {
    return QStringLiteral("org.freedesktop.login1");
}
QString login1Path() {
    return QStringLiteral("/org/freedesktop/login1");
}
QString login1Manager() {
    return QStringLiteral("org.freedesktop.login1.Manager");
}

} // namespace

// The inhibitor and the holds on the sleep being announced. Shared with the holds, which may be
// released on any thread, possibly after the object is gone.
struct LogindPowerEvents::Gate {
    std::mutex mutex;
    int fd = -1;             // the delay inhibitor; -1 while none is held
    quint64 sleep = 0;       // which sleep the holds belong to; bumped at each change of state
    int holds = 0;           // holds of that sleep not yet released
    bool announcing = false; // systemWillSleep() handlers still running

    void closeLocked() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void releaseIfDoneLocked() {
        if (!announcing && holds == 0) closeLocked();
    }
    void releaseHold(quint64 of) {
        std::lock_guard lock(mutex);
        if (of != sleep || holds == 0) return;
        --holds;
        releaseIfDoneLocked();
    }
};

LogindPowerEvents::LogindPowerEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : PowerEvents(parent), m_system(std::move(systemBus)), m_session(std::move(sessionBus)),
      m_gate(std::make_shared<Gate>()) {
    if (m_system.isConnected()) {
        m_system.connect(login1Service(), login1Path(), login1Manager(), QStringLiteral("PrepareForSleep"),
                         this, SLOT(onPrepareForSleep(bool)));
        requestInhibitor();
    }
    if (m_session.isConnected()) {
        // Any path: KDE serves the same object under /ScreenSaver and /org/freedesktop/ScreenSaver.
        for (const QString& name :
             {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")})
            m_session.connect(name, QString(), name, QStringLiteral("ActiveChanged"), this,
                              SLOT(onScreenSaverActiveChanged(bool)));
    }
}

LogindPowerEvents::~LogindPowerEvents() {
    std::lock_guard lock(m_gate->mutex);
    ++m_gate->sleep; // holds still out there do nothing from now on
    m_gate->announcing = false;
    m_gate->holds = 0;
    m_gate->closeLocked();
}

PowerEvents::SleepHold LogindPowerEvents::holdSleep() {
    std::lock_guard lock(m_gate->mutex);
    if (!m_gate->announcing) return [] {};
    ++m_gate->holds;
    const quint64 sleep = m_gate->sleep;
    return makeSleepHold([gate = m_gate, sleep] { gate->releaseHold(sleep); });
}

bool LogindPowerEvents::holdsInhibitor() const {
    std::lock_guard lock(m_gate->mutex);
    return m_gate->fd >= 0;
}

void LogindPowerEvents::onPrepareForSleep(bool start) {
    if (start) {
        if (m_systemAsleep) return;
        m_systemAsleep = true;
        quint64 sleep = 0;
        {
            std::lock_guard lock(m_gate->mutex);
            sleep = ++m_gate->sleep;
            m_gate->holds = 0;
            m_gate->announcing = true;
        }
        // The listeners first, while logind still waits for us; only then let the suspend go on.
        Q_EMIT systemWillSleep();
        std::lock_guard lock(m_gate->mutex);
        if (m_gate->sleep != sleep) return; // woken inside a handler: the wake has cleaned up
        m_gate->announcing = false;
        m_gate->releaseIfDoneLocked();
        return;
    }

    if (!m_systemAsleep) {
        // A wake we never saw fall asleep: nothing to announce, but hold an inhibitor from now on
        // if we have none (logind may have come up after us).
        if (!holdsInhibitor() && !m_requestPending) requestInhibitor();
        return;
    }
    m_systemAsleep = false;
    {
        std::lock_guard lock(m_gate->mutex);
        ++m_gate->sleep; // the sleep is over: holds not yet released no longer matter
        m_gate->announcing = false;
        m_gate->holds = 0;
        m_gate->closeLocked();
    }
    requestInhibitor();
    Q_EMIT systemDidWake();
}

void LogindPowerEvents::onScreenSaverActiveChanged(bool active) {
    if (active == m_screensAsleep) return;
    m_screensAsleep = active;
    if (active)
        Q_EMIT screensDidSleep();
    else
        Q_EMIT screensDidWake();
}

void LogindPowerEvents::requestInhibitor() {
    if (!m_system.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(login1Service(), login1Path(), login1Manager(),
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("TessalVorn")
         << QStringLiteral("Write the sleep record to the drain log") << QStringLiteral("delay");
    const quint64 request = ++m_lastRequest;
    m_requestPending = true;
    auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call, kInhibitTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* w) { onInhibitReply(request, w); });
}

void LogindPowerEvents::onInhibitReply(quint64 request, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const bool latest = request == m_lastRequest;
    if (latest) m_requestPending = false;
    // No logind, no permission, a time-out or a reply of the wrong type: we go on without.
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (!reply.isValid()) return;
    QDBusUnixFileDescriptor descriptor = reply.value();
    // Taking it from the reply leaves us the one copy, so closing it really lets the suspend go.
    const int fd = descriptor.takeFileDescriptor();
    if (fd < 0) return;
    std::lock_guard lock(m_gate->mutex);
    // A reply to a request overtaken by a newer one, or one that comes in during a suspend, is
    // let go at once: holding it would only delay the system.
    if (!latest || m_systemAsleep || m_gate->fd >= 0) {
        ::close(fd);
        return;
    }
    m_gate->fd = fd;
}

} // namespace tessal::platform
