#pragma once

#include "base/Settings.h"
#include "platform/DesktopIntegration.h"

#include <QLatin1String>
#include <QString>

namespace tessal {

// The application's identifier where another program's preferences name it.
inline constexpr QLatin1String kBundleIdentifier{"com.tessal.TessalVorn"};

// The preferred position of the status item, as a score of 80...500 written where the desktop's
// status bar reads it. Main thread only.
struct MenuBarPositionStore {
    // "tessalvorn.menuBarPosition" clamped to 0...1; 0.15 when absent.
    static double normalized(const Settings& settings);
    // normalized * 420 + 80.
    static double preferredScore(const Settings& settings);
    // The shortest decimal that reads back as the same double, with ".0" for whole numbers
    // ("143.0", "80.5").
    static QString scoreText(double score);

    // Stores the place of an item the user moved, as a score (clamped to 80...500), then applies it.
    static void storePreferredScore(double score, platform::SystemBatteryItem& item, Settings& settings);

    // The four position keys of the desktop's status bar (when its item is supported), each a float;
    // then the score as a double under "NSStatusItem Preferred Position" and "NSStatusItem Preferred
    // Position TessalVornBattery" in our own settings. Restarts nothing.
    static void applyPreferredPosition(platform::SystemBatteryItem& item, Settings& settings);
};

} // namespace tessal
