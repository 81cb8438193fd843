#pragma once

#include <QByteArray>
#include <QString>

namespace tessal {

// Everything the application takes from the environment it was started in, read once at the start
// of main() and handed down from there: nothing below the composition root reads a variable of
// its own.
struct LaunchOptions {
    QString statusItem;     // TESSALVORN_STATUS_ITEM: a forced status item kind (strip, tray, sni, xembed)
    QString settingsFile;   // TESSALVORN_SETTINGS_FILE: another settings file (whole-app test runs)
    QString fakeHardware;   // TESSALVORN_FAKE_HARDWARE: a fake machine's scenario file
    QString currentDesktop; // XDG_CURRENT_DESKTOP
    QByteArray display;     // DISPLAY: the X server (and its screen) the X11 platform uses
    // On a Wayland session that also runs XWayland (WAYLAND_DISPLAY and DISPLAY set) where the
    // user chose no Qt platform (QT_QPA_PLATFORM unset): this process takes the X11 one.
    bool preferX11 = false;
    // The base folders (the raw values; the readers apply the base directory rules).
    QString dataHome;   // XDG_DATA_HOME
    QString dataDirs;   // XDG_DATA_DIRS
    QString configHome; // XDG_CONFIG_HOME
    QString stateHome;  // XDG_STATE_HOME
    QString runtimeDir; // XDG_RUNTIME_DIR
    QString path;       // PATH: where programs are looked for

    static LaunchOptions fromEnvironment();
};

} // namespace tessal
