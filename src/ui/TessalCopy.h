#pragma once

#include <QString>

#include <optional>

namespace tessal {
class PowerStore;
struct WhyDrain;
} // namespace tessal

namespace tessal::ui {

// The power-store values the text builders read, as a plain value so callers and tests need no store.
struct PowerView {
    bool batteryPresent = false;
    bool isCharging = false;
    bool isOnAC = false;
    int levelPercent = 0;
    QString timeText;
    std::optional<int> remainingMinutes;

    static PowerView fromStore(const PowerStore& store);
};

// Fixed user-facing texts shared by several views, and two builders that word the power state.
namespace TessalCopy {
QString fullWindow();            // "Full Window"
QString batteryMenu();           // "Battery Menu"
QString powerDraw();             // "Computer power draw"
QString whatsUsingPower();       // "What’s using power"
QString whyBatteryDropped();     // "Why did battery drop?"
QString useTessalAsBattery();    // "Use Tessal as the battery icon"
QString nothingHeavy();          // "Nothing heavy running right now"
QString whyCold();               // "Keep Tessal open for about 15 minutes so it can learn ..."
QString estimatingTime();        // "Estimating time left…"
QString localOnly();             // "Local only · no telemetry"
QString clickMenuDoubleWindow(); // "Click: menu · Double-click: full window"

// The power store's placeholder while no time is known.
QString calculatingPlaceholder(); // "Calculating…"

// The word of the dashboard header's status chip: "Desktop", "Charging", "Draining fast" (on battery
// and more than 4 points lost in the last hour), "On battery", "Full" (on power above 99 %) or
// "Plugged in".
QString statusChip(const PowerView& power, const WhyDrain& why);
QString statusChip(const PowerStore& power, const WhyDrain& why);

// The time-left phrase of the dashboard: "Running on power adapter" without a battery; "Estimating
// time left…" when the time is missing (placeholder text or no minutes) while draining or charging;
// otherwise the store's time text unchanged (a missing time on power, not charging, included).
QString friendlyTime(const PowerView& power);
QString friendlyTime(const PowerStore& power);
} // namespace TessalCopy

} // namespace tessal::ui
