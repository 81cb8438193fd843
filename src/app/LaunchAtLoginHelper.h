#pragma once

#include "base/Settings.h"
#include "platform/DesktopIntegration.h"

namespace tessal {

// Keeps the login item in line with the user's switch. Main thread only.
struct LaunchAtLoginHelper {
    using Service = platform::LoginItemService;

    // The login item reports enabled (what the start-up mirrors into "tessalvorn.launchAtLogin").
    static bool isEnabled(const Service& service);
    // Stores the switch under "tessalvorn.launchAtLogin", then apply(on).
    static void setEnabled(bool on, Service& service, Settings& settings);
    // Registers when asked on and not enabled; unregisters when asked off and enabled. A failure is
    // logged once ("Tessal LaunchAtLogin: <reason>"); the stored switch is left as it is.
    static void apply(bool on, Service& service);
};

} // namespace tessal
