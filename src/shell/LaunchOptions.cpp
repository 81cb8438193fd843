/*
 * Copies a fixed set of environment variables into one value, unchecked; an unset variable gives
 * an empty string.
 */
#include "shell/LaunchOptions.h"

#include <QtGlobal>

namespace tessal {

LaunchOptions LaunchOptions::fromEnvironment() {
    LaunchOptions o;
    o.statusItem = qEnvironmentVariable("TESSALVORN_STATUS_ITEM");
    o.settingsFile = qEnvironmentVariable("TESSALVORN_SETTINGS_FILE");
    o.fakeHardware = qEnvironmentVariable("TESSALVORN_FAKE_HARDWARE");
    o.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    o.display = qgetenv("DISPLAY");
    // QT_QPA_PLATFORM counts as a choice once it is set, even to an empty value, while the two
    // display variables must also hold text.
    o.preferX11 = !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
                  !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY");
    o.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    o.dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    o.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    o.stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    o.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    o.path = qEnvironmentVariable("PATH");
    return o;
}

} // namespace tessal
