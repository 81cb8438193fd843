#include "base/Constants.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace tessal {

namespace {

// Clamps in 64 bits before narrowing: a stored 4294967301 with the range 5 to 50 gives 50, where
// casting first would wrap it to 5.
int clampedInt(const Settings& settings, const QString& key, int def, int lo, int hi) {
    // The default lies inside the range, so a missing or mistyped value passes through unchanged.
    return static_cast<int>(std::clamp<qint64>(settings.intValue(key, def), lo, hi));
}

} // namespace

QString dashboardPrefsKey(QStringView name) {
    QString key = kDashboardPrefs + QLatin1Char('.');
    key += name;
    return key;
}

QString dashSectionKey(QStringView section) {
    QString key = kDashSectionPrefix;
    key += section;
    return key;
}

QString aiKeyKey(QStringView provider) {
    QString key = kAIKeyPrefix;
    key += provider;
    return key;
}

int criticalBatteryPercentSetting(const Settings& settings) {
    return clampedInt(settings, kCriticalBatteryPercent, kCriticalBatteryPercentDefault,
                      kCriticalBatteryPercentMin, kCriticalBatteryPercentMax);
}

void storeCriticalBatteryPercent(qint64 percent, Settings& settings) {
    // 3 is stored as 5 and 80 as 50. The reader clamps again, because the file may hold a value
    // that did not come through here.
    settings.setInt(kCriticalBatteryPercent,
                    std::clamp<qint64>(percent, kCriticalBatteryPercentMin, kCriticalBatteryPercentMax));
}

double menuBarPositionSetting(const Settings& settings) {
    const double v = settings.doubleValue(kMenuBarPosition, kMenuBarPositionDefault);
    // NaN compares false with both bounds, so clamp would pass it on; infinities take the default
    // too, not a bound.
    if (!std::isfinite(v)) return kMenuBarPositionDefault;
    return std::clamp(v, 0.0, 1.0);
}

bool replaceSystemBatterySetting(const Settings& settings) {
    return settings.boolValue(kReplaceSystemBattery, true);
}

bool drainAlertsEnabledSetting(const Settings& settings) {
    return settings.boolValue(kDrainAlertsEnabled, false);
}

int drainAlertsDropPercentSetting(const Settings& settings) {
    return clampedInt(settings, kDrainAlertsDropPercent, kDrainAlertsDropPercentDefault,
                      kDrainAlertsDropPercentMin, kDrainAlertsDropPercentMax);
}

int drainAlertsWindowMinutesSetting(const Settings& settings) {
    return clampedInt(settings, kDrainAlertsWindowMinutes, kDrainAlertsWindowMinutesDefault,
                      kDrainAlertsWindowMinutesMin, kDrainAlertsWindowMinutesMax);
}

int retentionDaysSetting(const Settings& settings) {
    const qint64 days = settings.intValue(kRetentionDays, kRetentionDaysDefault);
    // Zero and negatives fall back to the default instead of rising to 1: -3 gives 14, 1 stays 1
    // and 1000 gives 365.
    if (days <= 0) return kRetentionDaysDefault;
    return static_cast<int>(std::min<qint64>(days, kRetentionDaysMax));
}

QLatin1String MenuBarDisplayMode::rawValue(Value mode) {
    return mode == watts ? QLatin1String("watts") : QLatin1String("percent");
}

std::optional<MenuBarDisplayMode::Value> MenuBarDisplayMode::fromRawValue(const QString& raw) {
    // Compares against rawValue, so the texts are spelled in one place. A new mode must be added
    // to this list as well as to rawValue, or it is never read back.
    for (Value v : {percent, watts}) {
        if (raw == rawValue(v)) return v;
    }
    return std::nullopt;
}

MenuBarDisplayMode::Value MenuBarDisplayMode::current(const Settings& settings) {
    return fromRawValue(settings.stringValue(kMenuBarDisplayMode)).value_or(percent);
}

void MenuBarDisplayMode::set(Value mode, Settings& settings) {
    settings.setString(kMenuBarDisplayMode, rawValue(mode));
}

QLatin1String MenuChromeStyle::rawValue(Value style) {
    return style == original ? QLatin1String("original") : QLatin1String("newer");
}

std::optional<MenuChromeStyle::Value> MenuChromeStyle::fromRawValue(const QString& raw) {
    for (Value v : {newer, original}) {
        if (raw == rawValue(v)) return v;
    }
    return std::nullopt;
}

MenuChromeStyle::Value MenuChromeStyle::current(const Settings& settings) {
    return fromRawValue(settings.stringValue(kMenuChromeStyle)).value_or(newer);
}

void MenuChromeStyle::set(Value style, Settings& settings) {
    settings.setString(kMenuChromeStyle, rawValue(style));
}

QString supportDir(const QString& dataRoot) {
    const QString dir = QDir(dataRoot).filePath(QStringLiteral("Tessal"));
    QDir().mkpath(dir); // writers into the folder handle their own errors
    return dir;
}

QString userDataRoot() {
    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (root.isEmpty()) root = QDir::homePath() + QStringLiteral("/.local/share");
    return root;
}

} // namespace tessal
