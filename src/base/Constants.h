#pragma once

#include "base/AppBus.h"
#include "base/BuildInfo.h"
#include "base/Settings.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <optional>

namespace tessal {

// Identity and tuning, compiled in. Intervals are seconds; widths are logical pixels.
// The build's version as shown and compared: "v" + the project version + the channel suffix, e.g.
// "v0.1.0-Vorn-Beta". Both parts come from CMakeLists.txt.
inline constexpr QLatin1String TESSAL_VERSION{"v" TESSAL_PROJECT_VERSION TESSAL_VERSION_SUFFIX};
// The project version alone, e.g. "0.1.0" (the package's and the AppStream release's version).
inline constexpr QLatin1String kProjectVersion{TESSAL_PROJECT_VERSION};
// The application id (reverse DNS): the desktop entry is <id>.desktop, the icon is named <id>, and the
// session-bus name of the running copy is <id>.
inline constexpr QLatin1String kAppId{TESSAL_APP_ID};
inline constexpr double kPopoverWidth = 300;
inline constexpr QLatin1String kMenuBarAutosaveName{"TessalVornBattery"};
inline constexpr int kWattHistorySlots = 700;
inline constexpr double kPowerPollIdle = 6.0;
inline constexpr double kPowerPollUI = 2.5;
inline constexpr double kPowerPollACIdle = 10.0;
inline constexpr double kProcPollIdle = 20.0;
inline constexpr double kProcPollUI = 5.0;
inline constexpr double kBatteryShellCrossCheck = 30.0;
inline constexpr int kCriticalBatteryPercentDefault = 20;

// Setting keys. Every key the app stores begins "tessalvorn.".
inline constexpr QLatin1String kMenuChromeStyle{"tessalvorn.menuChromeStyle"};
inline constexpr QLatin1String kReplaceSystemBattery{"tessalvorn.replaceSystemBattery"};
inline constexpr QLatin1String kMenuBarPosition{"tessalvorn.menuBarPosition"};
inline constexpr QLatin1String kMenuBarDisplayMode{"tessalvorn.menuBarDisplayMode"};
inline constexpr QLatin1String kDrainAlertsEnabled{"tessalvorn.drainAlerts.enabled"};
inline constexpr QLatin1String kDrainAlertsDropPercent{"tessalvorn.drainAlerts.dropPercent"};
inline constexpr QLatin1String kDrainAlertsWindowMinutes{"tessalvorn.drainAlerts.windowMinutes"};
// The dashboard preferences live under this prefix followed by "." and the preference's name.
inline constexpr QLatin1String kDashboardPrefs{"tessalvorn.dashboard.prefs.v1"};
inline constexpr QLatin1String kOnboardingSeen{"tessalvorn.onboarding.seen.v1"};
inline constexpr QLatin1String kLaunchAtLogin{"tessalvorn.launchAtLogin"};
inline constexpr QLatin1String kCriticalBatteryPercent{"tessalvorn.criticalBatteryPercent"};
inline constexpr QLatin1String kDidHideSystemBattery{"tessalvorn.didHideSystemBattery"};
inline constexpr QLatin1String kSavedSystemBatteryMenuValue{"tessalvorn.savedSystemBatteryMenuValue"};
inline constexpr QLatin1String kDrainAlertsLastFire{"tessalvorn.drainAlerts.lastFire"};
inline constexpr QLatin1String kRetentionDays{"tessalvorn.retentionDays"};
inline constexpr QLatin1String kDashboardKolvaneStyleSeeded{"tessalvorn.dashboard.kolvaneStyleSeeded"};
// Followed by the card's name: "power", "energyMode", "apps", "why".
inline constexpr QLatin1String kDashSectionPrefix{"tessalvorn.dash.section."};
inline constexpr QLatin1String kAIProvider{"tessalvorn.ai.provider"};
// Followed by the provider's raw value; only read, to move an old key into the keychain.
inline constexpr QLatin1String kAIKeyPrefix{"tessalvorn.ai.key."};

// "tessalvorn.dashboard.prefs.v1." + name.
QString dashboardPrefsKey(QStringView name);
// "tessalvorn.dash.section." + section.
QString dashSectionKey(QStringView section);
// "tessalvorn.ai.key." + provider.
QString aiKeyKey(QStringView provider);

// Ranges of the numeric settings. A stored integer outside its range reads as the nearest bound;
// an absent value or one of another type reads as the default.
inline constexpr int kCriticalBatteryPercentMin = 5;
inline constexpr int kCriticalBatteryPercentMax = 50;
inline constexpr double kMenuBarPositionDefault = 0.15;
inline constexpr int kDrainAlertsDropPercentDefault = 5;
inline constexpr int kDrainAlertsDropPercentMin = 2;
inline constexpr int kDrainAlertsDropPercentMax = 30;
inline constexpr int kDrainAlertsWindowMinutesDefault = 15;
inline constexpr int kDrainAlertsWindowMinutesMin = 5;
inline constexpr int kDrainAlertsWindowMinutesMax = 60;
inline constexpr int kRetentionDaysDefault = 14;
// The drain log is read whole, so keeping it for years would make every read crawl.
inline constexpr int kRetentionDaysMax = 365;

int criticalBatteryPercentSetting(const Settings& settings);
// Clamps into 5...50 and stores the integer.
void storeCriticalBatteryPercent(qint64 percent, Settings& settings);
// 0...1, default 0.15.
double menuBarPositionSetting(const Settings& settings);
bool replaceSystemBatterySetting(const Settings& settings);
bool drainAlertsEnabledSetting(const Settings& settings);
int drainAlertsDropPercentSetting(const Settings& settings);
int drainAlertsWindowMinutesSetting(const Settings& settings);
// 14 when absent, not an integer, or 0 or less; at most 365.
int retentionDaysSetting(const Settings& settings);

// What the status item shows next to the glyph. Stored as its raw text under kMenuBarDisplayMode.
struct MenuBarDisplayMode {
    enum Value {
        percent, // the level and the time left
        watts,   // the level and the package watts
    };

    static QLatin1String rawValue(Value mode);
    // Exact texts only: "watts" gives watts, "Watts" gives nothing.
    static std::optional<Value> fromRawValue(const QString& raw);
    // watts only for the exact text "watts"; anything else, absent or of another type, is percent.
    static Value current(const Settings& settings);
    // Stores the raw text, even when it is already stored.
    static void set(Value mode, Settings& settings);
};

// A stored setting only; nothing drawn depends on it.
struct MenuChromeStyle {
    enum Value { newer, original };

    static QLatin1String rawValue(Value style);
    static std::optional<Value> fromRawValue(const QString& raw);
    // original only for the exact text "original"; anything else is newer.
    static Value current(const Settings& settings);
    static void set(Value style, Settings& settings);
};

// The user's data folder ($XDG_DATA_HOME, usually ~/.local/share).
QString userDataRoot();
// The folder "Tessal" in a data folder. The folder and its missing parents are created on each
// call, and a failure to create them is ignored (the path is still returned). The composition root
// works it out once, over userDataRoot().
QString supportDir(const QString& dataRoot);

} // namespace tessal
