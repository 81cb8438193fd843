#include "platform/linux/XcbTrayColors.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tessal::platform {
namespace {

// Replies and events that xcb allocates are released with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

std::uint32_t internAtom(xcb_connection_t* c, const QByteArray& name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.constData());
    const XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : 0;
}

// How often a manager that vanishes while it is being watched is looked up again in a row.
constexpr int kManagerLookups = 3;

} // namespace

struct XcbTrayColors::Connection {
    xcb_connection_t* c = nullptr;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

XcbTrayColors::XcbTrayColors(const QByteArray& displayName, QObject* parent)
    : TrayColorSource(parent), m_connection(std::make_unique<Connection>()) {
    int screenNumber = 0;
    // xcb_connect always returns a connection, in an error state when the server cannot be reached.
    m_connection->c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    xcb_connection_t* c = m_connection->c;
    if (xcb_connection_has_error(c)) {
        disconnectFromServer();
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        disconnectFromServer();
        return;
    }
    m_root = screens.data->root;
    m_selectionAtom = internAtom(c, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    m_colorsAtom = internAtom(c, "_NET_SYSTEM_TRAY_COLORS");
    m_managerAtom = internAtom(c, "MANAGER");
    if (!m_selectionAtom || !m_colorsAtom || !m_managerAtom) {
        disconnectFromServer();
        return;
    }
    // A new manager announces itself to the root window's structure listeners.
    const std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &rootMask);

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XcbTrayColors::readEvents);
    findManager();
    readEvents();
}

XcbTrayColors::~XcbTrayColors() {
    m_notifier.reset();
}

bool XcbTrayColors::isConnected() const {
    return m_connection && m_connection->c;
}

void XcbTrayColors::disconnectFromServer() {
    m_notifier.reset();
    if (m_connection && m_connection->c) {
        xcb_disconnect(m_connection->c);
        m_connection->c = nullptr;
    }
    m_manager = 0;
}

void XcbTrayColors::readEvents() {
    if (!isConnected()) return;
    xcb_connection_t* c = m_connection->c;
    // Events already read along with replies are queued inside xcb, so poll until it has none.
    while (const XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        handle(event.get());
        if (!isConnected()) return;
    }
    if (xcb_connection_has_error(c)) {
        // The server went away, and the tray with it.
        disconnectFromServer();
        set(std::nullopt);
        return;
    }
    xcb_flush(c);
}

void XcbTrayColors::handle(const void* generic) {
    const auto* event = static_cast<const xcb_generic_event_t*>(generic);
    switch (event->response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (m_manager && e->window == m_manager && e->atom == m_colorsAtom) readColors();
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (e->window == m_root && e->type == m_managerAtom && e->format == 32 &&
            e->data.data32[1] == m_selectionAtom)
            findManager();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (m_manager && e->window == m_manager) {
            m_manager = 0;
            findManager();
        }
        break;
    }
    default:
        // Errors of requests on a window that has just gone, and events we did not ask about.
        break;
    }
}

void XcbTrayColors::findManager() {
    xcb_connection_t* c = m_connection->c;
    for (int attempt = 0; attempt < kManagerLookups; ++attempt) {
        const XcbPtr<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selectionAtom), nullptr));
        const std::uint32_t owner = reply ? reply->owner : 0;
        if (!owner || owner == m_manager) {
            m_manager = owner;
            break;
        }
        // Watch before reading, so that no change falls between the two.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const XcbPtr<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_change_window_attributes_checked(c, owner, XCB_CW_EVENT_MASK, &mask)));
        // The manager left between the two requests: ask again who owns the selection now.
        m_manager = error ? 0 : owner;
        if (m_manager) break;
    }
    readColors();
}

void XcbTrayColors::readColors() {
    if (!m_manager) {
        set(std::nullopt);
        return;
    }
    xcb_connection_t* c = m_connection->c;
    const XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_manager, m_colorsAtom, XCB_ATOM_CARDINAL, 0, 12), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) {
        set(std::nullopt);
        return;
    }
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    set(TrayColors::fromCardinals(std::span<const std::uint32_t>(values, count)));
}

void XcbTrayColors::set(const std::optional<TrayColors>& colors) {
    if (m_colors == colors) return;
    m_colors = colors;
    Q_EMIT changed(m_colors);
}

} // namespace tessal::platform
