#pragma once

#include "base/Clock.h"
#include "base/Settings.h"
#include "platform/DesktopIntegration.h"

#include <QStringView>

#include <memory>
#include <optional>

namespace tessal {

// Would take the place of the desktop's own battery item: hide it through a preferences tool, keep
// it hidden with a 45-second enforcement pass, and give it back when the replacement is switched off
// or the application quits. No Linux desktop lets another program hide its battery indicator, so
// the item's backend reports unsupported here and every entry point returns at once: nothing is
// stored, no tool runs and no timer starts. The logic stays whole for a backend that can.
//
// One hider per process, owned by the application: it holds the enforcement timer, which is
// created, replaced and stopped on the main thread only, and stops it when it goes. A pass of
// hideIfNeeded() touches no timer and may run on a worker (the start-up hide) when the item's
// backend allows it. The tool runs of a pass block their thread until each has finished.
class SystemBatteryMenuHider {
public:
    using Item = platform::SystemBatteryItem;

    static constexpr double kEnforceInterval = 45.0;
    static constexpr double kEnforceTolerance = 10.0;
    // What the item's "Battery" value reads while hidden.
    static constexpr qint64 kHiddenValue = 8;
    // What is written back when nothing usable was saved.
    static constexpr qint64 kDefaultShownValue = 18;

    // The item, the settings and the clock outlive the hider.
    SystemBatteryMenuHider(Item& item, Settings& settings, Clock& clock);
    ~SystemBatteryMenuHider();
    SystemBatteryMenuHider(const SystemBatteryMenuHider&) = delete;
    SystemBatteryMenuHider& operator=(const SystemBatteryMenuHider&) = delete;

    // The stored replacement switch; true when never set (or stored as another type).
    static bool isEnabled(const Settings& settings);
    // Stores the switch. On: hide with a reload, then enforce. Off: stop enforcing, then restore.
    void setEnabled(bool on);

    // Hides the item (six writes) and records that we did. Reloads the menu bar when forced or when
    // the item's value was anything but hidden (unreadable included).
    static void hideIfNeeded(bool forceReload, Item& item, Settings& settings);
    void hideIfNeeded(bool forceReload) { hideIfNeeded(forceReload, m_item, m_settings); }
    // Gives the item back if we had hidden it: stops enforcing, writes the saved value (18 when none
    // is usable) and visibility back, then reloads the menu bar.
    void restoreIfNeeded();

    // (Re)starts the enforcement timer while the replacement is on.
    void startEnforcing();
    void stopEnforcing();
    bool isEnforcing() const;

    // The current host's "Battery" value, or nothing when the tool gives no usable number.
    static std::optional<qint64> readBatteryPref(Item& item);
    // The tool's output as a number: surrounding white space trimmed, an optional sign, decimal digits
    // only, within 64 bits.
    static std::optional<qint64> parseBatteryPref(QStringView output);

private:
    Item& m_item;
    Settings& m_settings;
    Clock& m_clock;
    std::unique_ptr<Timer> m_enforceTimer;
};

} // namespace tessal
