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

} // namespace tessal
