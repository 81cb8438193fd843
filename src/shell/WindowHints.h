#pragma once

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

} // namespace tessal
