#pragma once

#include "base/Clock.h"
#include "base/Settings.h"
#include "platform/DesktopIntegration.h"

#include <QStringView>

#include <optional>

namespace tessal {

// Would take the place of the desktop's own battery item: hide it through a preferences tool, keep
// it hidden with a 45-second enforcement pass, and give it back when the replacement is switched off
// or the application quits. No Linux desktop lets another program hide its battery indicator, so
// the item's backend reports unsupported here and every entry point returns at once: nothing is
// stored, no tool runs and no timer starts. The logic stays whole for a backend that can.
//
// The enforcement timer is process-wide and is created, replaced and stopped on the main thread
// only. hideIfNeeded() may run on a worker (the start-up hide) when the item's backend allows it.
// The tool runs of a pass block their thread until each has finished.
struct SystemBatteryMenuHider {
    using Item = platform::SystemBatteryItem;

    static constexpr double kEnforceInterval = 45.0;
    static constexpr double kEnforceTolerance = 10.0;
    // What the item's "Battery" value reads while hidden.
    static constexpr qint64 kHiddenValue = 8;
    // What is written back when nothing usable was saved.
    static constexpr qint64 kDefaultShownValue = 18;

    // The stored replacement switch; true when never set (or stored as another type).
    static bool isEnabled(const Settings& settings);
    // Stores the switch. On: hide with a reload, then enforce. Off: stop enforcing, then restore.
    static void setEnabled(bool on, Item& item, Settings& settings, Clock& clock);

    // Hides the item (six writes) and records that we did. Reloads the menu bar when forced or when
    // the item's value was anything but hidden (unreadable included).
    static void hideIfNeeded(bool forceReload, Item& item, Settings& settings);
    // Gives the item back if we had hidden it: stops enforcing, writes the saved value (18 when none
    // is usable) and visibility back, then reloads the menu bar.
    static void restoreIfNeeded(Item& item, Settings& settings);

    // (Re)starts the enforcement timer while the replacement is on. The item and settings must
    // outlive the timer (stopEnforcing() ends it).
    static void startEnforcing(Item& item, Settings& settings, Clock& clock);
    static void stopEnforcing();
    static bool isEnforcing();

    // The current host's "Battery" value, or nothing when the tool gives no usable number.
    static std::optional<qint64> readBatteryPref(Item& item);
    // The tool's output as a number: surrounding white space trimmed, an optional sign, decimal digits
    // only, within 64 bits.
    static std::optional<qint64> parseBatteryPref(QStringView output);
};

} // namespace tessal
