#pragma once

#include <QRect>

class QWidget;

namespace tessal {

// Whether the app runs on the native Wayland platform (no XWayland in use): windows cannot be
// placed there, and popups need a parent surface of ours.
bool onNativeWayland();

// On X11, asks the window manager to keep an auxiliary top-level window (the popover, the strip)
// out of the task list and the pager: _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER.
// Call it before every show: a window manager drops _NET_WM_STATE when the window is withdrawn.
// Elsewhere it does nothing.
void keepOffTaskbar(QWidget& window);

// On X11, gives the keyboard focus to a shown top-level window straight from the server, for a
// window manager that keeps a window it did not map for a user's click unfocused and disregards
// _NET_ACTIVE_WINDOW (mutter with XWayland does both for the popover). False when the window is not
// viewable yet or the server refused, true when it has the focus (already or now); elsewhere it
// does nothing and returns false.
bool takeInputFocus(QWidget& window);

// Whether the X server is XWayland (its screens are named XWAYLAND<n>): it sees no press outside
// its own windows, on the compositor's own panels or desktop.
bool onXWayland();

// Whether a press outside our windows reaches them neither as a press nor as a focus change:
// XWayland under GNOME Shell (mutter), whose top bar and empty desktop take presses without moving
// the focus. Mutter stacks override-redirect windows above its top bar, so a window of ours over
// the rest of the screen catches them. (Other compositors move the focus on such a press, or draw
// their panels above every X window.)
bool outsidePressesUnseen();

// On X11, area without the screen edges that panels keep for themselves (_NET_WM_STRUT_PARTIAL,
// else _NET_WM_STRUT, of the viewable top-level windows). A window manager publishes the same as
// _NET_WORKAREA, which Qt's available geometry already holds, so an area smaller than its screen
// is returned as it is; without one (a panel on a bare X server) nobody does. Elsewhere area as it
// is.
QRect withoutPanelStruts(const QRect& area);

} // namespace tessal
