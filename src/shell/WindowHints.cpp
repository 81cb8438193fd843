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
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || window.isVisible()) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Qt keeps the states it finds on an unmapped window and adds its own when it maps it.
    const std::array<xcb_atom_t, 2> states{atom(c, QByteArrayLiteral("_NET_WM_STATE_SKIP_TASKBAR")),
                                           atom(c, QByteArrayLiteral("_NET_WM_STATE_SKIP_PAGER"))};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, QByteArrayLiteral("_NET_WM_STATE")),
                        XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()), states.data());
    xcb_flush(c);
}

} // namespace tessal
