#include "shell/WindowHints.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace tessal {
namespace {

xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// An atom stays the same for as long as the X server runs, and the app has one connection to it:
// each name costs a round trip once, not at every opening of the panel. Main thread only.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    static QHash<QByteArray, xcb_atom_t> known;
    if (const auto it = known.constFind(name); it != known.constEnd()) return *it;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    if (out != XCB_ATOM_NONE) known.insert(name, out);
    return out;
}

// A panel's claim on the screen edges in root coordinates: left, right, top, bottom, then the
// first and last row or column of each (_NET_WM_STRUT_PARTIAL's order).
struct Strut {
    std::array<int64_t, 12> values{};
};

std::optional<Strut> readStrut(xcb_connection_t* c, xcb_get_property_cookie_t partial,
                               xcb_get_property_cookie_t plain, int rootWidth, int rootHeight) {
    auto values = [c](xcb_get_property_cookie_t cookie) {
        std::vector<int64_t> out;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            const int n = xcb_get_property_value_length(reply) / 4;
            out.assign(data, data + n);
        }
        std::free(reply);
        return out;
    };
    const std::vector<int64_t> full = values(partial);
    const std::vector<int64_t> old = values(plain);
    Strut strut;
    if (full.size() >= 12) {
        std::copy_n(full.begin(), 12, strut.values.begin());
        return strut;
    }
    if (old.size() < 4) return std::nullopt;
    // The older form claims each edge along its whole length.
    std::copy_n(old.begin(), 4, strut.values.begin());
    strut.values[4] = strut.values[8] = 0;
    strut.values[5] = strut.values[7] = rootHeight - 1;
    strut.values[6] = 0;
    strut.values[9] = strut.values[11] = rootWidth - 1;
    strut.values[10] = 0;
    return strut;
}

} // namespace

bool onXWayland() {
    if (!x11Connection()) return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return !screens.isEmpty() && std::all_of(screens.begin(), screens.end(), [](const QScreen* screen) {
        return screen->name().startsWith(QLatin1String("XWAYLAND"));
    });
}

bool outsidePressesUnseen() {
    // On XWayland the window manager is the compositor itself, there as long as the X server is:
    // once it has named itself, the answer holds.
    static std::optional<bool> known;
    if (known) return *known;
    xcb_connection_t* c = x11Connection();
    if (!c || !onXWayland()) return false;
    // The window manager names itself on the window that _NET_SUPPORTING_WM_CHECK names.
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!root) return false;
    auto property = [c](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        QByteArray out;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 64), nullptr);
        if (reply && reply->type == type)
            out = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
        std::free(reply);
        return out;
    };
    const QByteArray check =
        property(root->root, atom(c, QByteArrayLiteral("_NET_SUPPORTING_WM_CHECK")), XCB_ATOM_WINDOW);
    if (check.size() != sizeof(xcb_window_t)) return false;
    xcb_window_t wm = 0;
    std::memcpy(&wm, check.constData(), sizeof wm);
    const QByteArray name =
        property(wm, atom(c, QByteArrayLiteral("_NET_WM_NAME")), atom(c, QByteArrayLiteral("UTF8_STRING")));
    if (name.isEmpty()) return false; // not named yet: asked again at the next opening
    known = name.startsWith("GNOME Shell") || name.startsWith("Mutter");
    return *known;
}

QRect withoutPanelStruts(const QRect& area) {
    xcb_connection_t* c = x11Connection();
    if (!c || !area.isValid()) return area;
    // A window manager's work area already left the panels out: nothing to ask the server.
    const QScreen* on = QGuiApplication::screenAt(area.center());
    if (on && area != on->geometry()) return area;
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!root) return area;
    const int rootWidth = root->width_in_pixels;
    const int rootHeight = root->height_in_pixels;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root->root), nullptr);
    if (!tree) return area;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const xcb_atom_t partialAtom = atom(c, QByteArrayLiteral("_NET_WM_STRUT_PARTIAL"));
    const xcb_atom_t plainAtom = atom(c, QByteArrayLiteral("_NET_WM_STRUT"));
    // Every request first, then the replies: one round trip for all the windows.
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t partial;
        xcb_get_property_cookie_t plain;
    };
    std::vector<Asked> asked;
    asked.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        asked.push_back({xcb_get_window_attributes(c, children[i]),
                         xcb_get_property(c, 0, children[i], partialAtom, XCB_ATOM_CARDINAL, 0, 12),
                         xcb_get_property(c, 0, children[i], plainAtom, XCB_ATOM_CARDINAL, 0, 4)});
    }
    std::free(tree);

    // Qt's coordinates are the root's divided by the screen's scale.
    const qreal scale = on ? on->devicePixelRatio() : 1.0;
    auto logical = [scale](int64_t v) { return static_cast<int>(static_cast<qreal>(v) / scale); };
    QRect free = area;
    for (const Asked& a : asked) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, a.attributes, nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        const std::optional<Strut> strut = readStrut(c, a.partial, a.plain, rootWidth, rootHeight);
        if (!viewable || !strut) continue;
        const auto& v = strut->values;
        // Each claimed band, and the side of the area it takes away where the two meet.
        const QRect left(0, logical(v[4]), logical(v[0]), logical(v[5] - v[4] + 1));
        const QRect right(logical(rootWidth - v[1]), logical(v[6]), logical(v[1]), logical(v[7] - v[6] + 1));
        const QRect top(logical(v[8]), 0, logical(v[9] - v[8] + 1), logical(v[2]));
        const QRect bottom(logical(v[10]), logical(rootHeight - v[3]), logical(v[11] - v[10] + 1),
                           logical(v[3]));
        if (v[0] > 0 && left.intersects(free)) free.setLeft(std::max(free.left(), left.right() + 1));
        if (v[1] > 0 && right.intersects(free)) free.setRight(std::min(free.right(), right.left() - 1));
        if (v[2] > 0 && top.intersects(free)) free.setTop(std::max(free.top(), top.bottom() + 1));
        if (v[3] > 0 && bottom.intersects(free)) free.setBottom(std::min(free.bottom(), bottom.top() - 1));
    }
    // Panels that would leave nothing: the area as it was.
    return free.isValid() ? free : area;
}

bool onNativeWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void keepOffTaskbar(QWidget& window) {
    xcb_connection_t* c = x11Connection();
    if (!c || window.isVisible()) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Qt keeps the states it finds on an unmapped window and adds its own when it maps it.
    const std::array<xcb_atom_t, 2> states{atom(c, QByteArrayLiteral("_NET_WM_STATE_SKIP_TASKBAR")),
                                           atom(c, QByteArrayLiteral("_NET_WM_STATE_SKIP_PAGER"))};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, QByteArrayLiteral("_NET_WM_STATE")),
                        XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()), states.data());
    xcb_flush(c);
}

bool takeInputFocus(QWidget& window) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window.isVisible()) return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // The window manager may not have mapped it yet: focus on an unviewable window is an error.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) return false;
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool focused = focus && focus->focus == id;
    std::free(focus);
    if (focused) return true;
    // Checked, so a refusal (the window unmapped in between) stays here instead of reaching Qt's
    // error log.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME));
    const bool taken = error == nullptr;
    std::free(error);
    return taken;
}

} // namespace tessal
