/*
 * Tracks which tray hosts the session offers and moves the status item when that changes. The
 * first half turns D-Bus name changes and X events into two presence flags and emits a signal when
 * either flips. The second half answers that signal by comparing the kind shown with the kind
 * wanted: it rebuilds at once for a better host, and waits out a grace period when the host in use
 * disappears. Listening starts before the first query, so a host that arrives in between is not
 * missed.
 */
#include "shell/StatusHosts.h"

#include "base/Clock.h"
#include "shell/StatusItemSession.h"
#include "shell/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace tessal {
namespace {

constexpr xcb_atom_t kNoAtom = XCB_ATOM_NONE;
constexpr xcb_window_t kNoWindow = XCB_WINDOW_NONE;

// Null unless Qt runs on its xcb platform. The connection is Qt's own, so callers must not close
// it.
xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

} // namespace

int StatusHosts::screenOf(const QByteArray& displayValue) {
    const QString display = QString::fromLocal8Bit(displayValue);
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    // The search starts at the last colon, so dots in a host name don't count: "my.host:0" gives
    // 0, while "my.host:0.1" gives 1.
    const qsizetype dot = display.indexOf(QLatin1Char('.'), colon < 0 ? 0 : colon);
    if (dot < 0) return 0;
    bool ok = false;
    const int n = display.mid(dot + 1).toInt(&ok);
    return ok && n >= 0 ? n : 0;
}

namespace {

xcb_window_t rootWindow(xcb_connection_t* c, int screen) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Stops on the last screen when the number is too high: with two screens, screen 5 gives the
    // root of screen 1.
    for (int n = screen; n > 0 && it.rem > 1; --n)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : kNoWindow;
}

xcb_atom_t internAtom(xcb_connection_t* c, const QByteArray& name) {
    // The 0 asks the server to create a missing atom, so the selection's atom is known even before
    // any tray manager has run.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    // The reply is null when the request fails. It is allocated by xcb and must be freed by the
    // caller; free accepts null.
    const xcb_atom_t atom = reply ? reply->atom : kNoAtom;
    std::free(reply);
    return atom;
}

QByteArray traySelectionName(int screen) {
    return QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + QByteArray::number(screen);
}

xcb_window_t selectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    if (selection == kNoAtom) return kNoWindow;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : kNoWindow;
    std::free(reply);
    return owner;
}

// Adds StructureNotify to what this client already hears from a window (Qt's own mask stays).
void hearStructureOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // No reply means the window is already gone, so there is nothing to listen to.
    if (!attrs) return;
    const uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::free(attrs);
    // The server replaces this client's whole mask for the window, which is why the old bits were
    // merged in above.
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    // Nothing waits for a reply here, so without the flush the request could sit in the output
    // buffer.
    xcb_flush(c);
}

} // namespace

// ---- StatusHosts ----

StatusHosts::StatusHosts(QDBusConnection bus, int x11Screen, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    const QString service = QString::fromLatin1(SniStatusItem::kWatcherService);
    auto* watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means the name was released. A direct handover from one
                // watcher to another keeps the flag true.
                setStatusNotifierWatcher(!newOwner.isEmpty());
            });
    m_watcher = watcherPresent(m_bus);

    if (xcb_connection_t* c = x11Connection()) {
        m_onX11 = true;
        m_managerAtom = internAtom(c, QByteArrayLiteral("MANAGER"));
        m_selectionAtom = internAtom(c, traySelectionName(x11Screen));
        // A tray manager that takes the selection announces itself on the root window.
        hearStructureOf(c, rootWindow(c, x11Screen));
        QCoreApplication::instance()->installNativeEventFilter(this);
        // Read after the root window is being listened to; in the other order, a manager starting
        // between the two steps would go unnoticed.
        m_trayOwner = selectionOwner(c, m_selectionAtom);
        m_xembed = m_trayOwner != kNoWindow;
        if (m_xembed) hearStructureOf(c, m_trayOwner);
    }
}

StatusHosts::~StatusHosts() {
    // The application object may be destroyed first, and then there is nothing to unregister from.
    if (m_onX11 && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool StatusHosts::watcherPresent(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QString::fromLatin1(SniStatusItem::kWatcherService)).value();
}

bool StatusHosts::xembedTrayPresent(int x11Screen) {
    xcb_connection_t* c = x11Connection();
    if (!c) return false;
    return selectionOwner(c, internAtom(c, traySelectionName(x11Screen))) != kNoWindow;
}

void StatusHosts::setStatusNotifierWatcher(bool present) {
    // Repeated news stops here, so changed() means a real flip and followers don't run for
    // nothing.
    if (present == m_watcher) return;
    m_watcher = present;
    Q_EMIT changed();
}

void StatusHosts::setXEmbedTray(bool present) {
    if (present == m_xembed) return;
    m_xembed = present;
    Q_EMIT changed();
}

void StatusHosts::recheckXEmbed() {
    xcb_connection_t* c = x11Connection();
    if (!c) return;
    // The owner is stored even if the flag stays true: when one tray replaces another, no signal
    // goes out, but the new window must be the one watched from now on.
    m_trayOwner = selectionOwner(c, m_selectionAtom);
    if (m_trayOwner != kNoWindow) hearStructureOf(c, m_trayOwner);
    setXEmbedTray(m_trayOwner != kNoWindow);
}

bool StatusHosts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The message pointer may be cast to an xcb event only for this event type.
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, as the MANAGER announcement is: 161 becomes
    // 33, the client message type.
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        const auto* msg = static_cast<const xcb_client_message_event_t*>(message);
        // Managers of other selections announce themselves in the same way; the second data word
        // names the selection taken.
        if (msg->format == 32 && msg->type == m_managerAtom && msg->data.data32[1] == m_selectionAtom)
            recheckXEmbed();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* gone = static_cast<const xcb_destroy_notify_event_t*>(message);
        if (m_trayOwner != kNoWindow && gone->window == m_trayOwner) recheckXEmbed();
        break;
    }
    default:
        break;
    }
    return false; // Qt sees every event as well
}

// ---- StatusHostFollower ----

StatusHostFollower::StatusHostFollower(StatusHosts& hosts, Clock& clock, QString forcedKind,
                                       std::function<std::optional<StatusItemKind>()> currentKind,
                                       std::function<void()> rebuild, QObject* parent)
    : QObject(parent), m_hosts(hosts), m_clock(clock), m_forced(std::move(forcedKind)),
      m_current(std::move(currentKind)), m_rebuild(std::move(rebuild)) {
    connect(&m_hosts, &StatusHosts::changed, this, &StatusHostFollower::follow);
}

StatusItemKind StatusHostFollower::wantedKind() const {
    return chooseStatusItemKind(m_forced, m_hosts.hasStatusNotifierWatcher(), m_hosts.hasXEmbedTray());
}

void StatusHostFollower::follow() {
    const std::optional<StatusItemKind> current = m_current ? m_current() : std::nullopt;
    // With no item shown there is nothing to move.
    if (!current) return;
    const StatusItemKind wanted = wantedKind();
    if (wanted == *current) {
        // The host came back within the grace period: the item registers with it by itself.
        m_waiting = false;
        // A new generation disarms a timer still pending, since its captured number no longer
        // matches.
        ++m_generation;
        return;
    }
    // The strip depends on no host, so it never counts as gone and gives way at once when a host
    // appears.
    const bool currentHostGone = (*current == StatusItemKind::sni && !m_hosts.hasStatusNotifierWatcher()) ||
                                 (*current == StatusItemKind::tray && !m_hosts.hasXEmbedTray());
    if (!currentHostGone) {
        // A better host than the one in use: move at once.
        m_waiting = false;
        ++m_generation;
        m_rebuild();
        return;
    }
    // The host in use went away: a panel that restarts takes the item back within the grace period.
    if (m_waiting) return;
    m_waiting = true;
    // Host gone at 0 s arms generation 1; its return at 2 s makes it 2; gone again at 3 s arms 3.
    // The timer at 5 s sees 1 against 3 and does nothing, and the one at 8 s settles.
    const int generation = ++m_generation;
    m_clock.singleShot(kGoneGrace, this, [this, generation] {
        if (generation != m_generation) return;
        m_waiting = false;
        settle();
    });
}

void StatusHostFollower::settle() {
    const std::optional<StatusItemKind> current = m_current ? m_current() : std::nullopt;
    // Judged afresh, because the hosts may have changed during the wait: if the watcher left and
    // an XEmbed tray came meanwhile, the rebuild goes to the tray.
    if (current && wantedKind() != *current) m_rebuild();
}

} // namespace tessal
