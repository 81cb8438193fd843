#include "shell/WindowHints.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace tessal {
namespace {

xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return out;
}

} // namespace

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
