#pragma once

#include "base/Settings.h"
#include "platform/DesktopIntegration.h"

namespace tessal {

// Keeps the login item in line with the user's switch. Main thread only.
struct LaunchAtLoginHelper {
    using Service = platform::LoginItemService;

    // The login item reports enabled and starts this copy (what the start-up mirrors into
    // "tessalvorn.launchAtLogin"). An item that starts another copy, such as one left by a run from a
    // build tree, reads as off, so switching it on points it at this copy.
    static bool isEnabled(const Service& service);
    // Stores the switch under "tessalvorn.launchAtLogin", then apply(on).
    static void setEnabled(bool on, Service& service, Settings& settings);
    // Registers when asked on and not enabled (or enabled for another copy); unregisters when asked
    // off and enabled. A failure is
    // logged once ("Tessal LaunchAtLogin: <reason>"); the stored switch is left as it is.
    static void apply(bool on, Service& service);
};

} // namespace tessal
