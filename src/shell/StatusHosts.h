#pragma once

#include "shell/StatusItem.h"

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace tessal {

class Clock;

// Which tray hosts the desktop has right now: a StatusNotifierWatcher on the session bus, an X11
// system tray (the owner of the _NET_SYSTEM_TRAY_S<n> selection). changed() says when either
// comes or goes: the bus name's owner is watched, and on X11 the tray manager's MANAGER
// announcement and the end of the owner's window. Main thread only.
class StatusHosts final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // x11Screen: the screen whose tray counts (screenOf the session's DISPLAY).
    StatusHosts(QDBusConnection bus, int x11Screen, QObject* parent = nullptr);
    ~StatusHosts() override;

    bool hasStatusNotifierWatcher() const { return m_watcher; }
    bool hasXEmbedTray() const { return m_xembed; }

    // Asked afresh, without a StatusHosts.
    static bool watcherPresent(const QDBusConnection& bus);
    // False off X11.
    static bool xembedTrayPresent(int x11Screen);
    // The screen a DISPLAY value names (":0.1" is screen 1; 0 when it names none).
    static int screenOf(const QByteArray& display);

    // What the bus or the X server just said (tests stand in for either).
    void setStatusNotifierWatcher(bool present);
    void setXEmbedTray(bool present);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void changed();

private:
    void recheckXEmbed();

    QDBusConnection m_bus;
    bool m_watcher = false;
    bool m_xembed = false;
    bool m_onX11 = false;
    quint32 m_managerAtom = 0;
    quint32 m_selectionAtom = 0;
    quint32 m_trayOwner = 0;
};

// Keeps the status item on the host that is there: a tray host that appears after start-up takes
// the item from the strip (or an XEmbed tray's place, when a StatusNotifierWatcher comes), and
// when every host has gone for good (kGoneGrace seconds, so a panel that restarts takes the item
// back instead) the strip returns. A forced kind stays where it was forced.
class StatusHostFollower final : public QObject {
    Q_OBJECT
public:
    static constexpr double kGoneGrace = 5.0;

    StatusHostFollower(StatusHosts& hosts, Clock& clock, QString forcedKind,
                       std::function<std::optional<StatusItemKind>()> currentKind,
                       std::function<void()> rebuild, QObject* parent = nullptr);

    StatusItemKind wantedKind() const;
    bool isWaiting() const { return m_waiting; }

    // Compares what is shown with what is wanted (also run on every change of the hosts).
    void follow();

private:
    void settle();

    StatusHosts& m_hosts;
    Clock& m_clock;
    QString m_forced;
    std::function<std::optional<StatusItemKind>()> m_current;
    std::function<void()> m_rebuild;
    bool m_waiting = false;
    int m_generation = 0;
};

} // namespace tessal
