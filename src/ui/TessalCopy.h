#pragma once

#include "telemetry/PowerState.h"

#include <QString>

namespace tessal {
struct WhyDrain;
} // namespace tessal

// Fixed user-facing texts shared by several views, and two builders that word the power state.
namespace tessal::ui::TessalCopy {
QString fullWindow();            // "Full Window"
QString batteryMenu();           // "Battery Menu"
QString powerDraw();             // "Processor power draw"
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
QString statusChip(const PowerState& power, const WhyDrain& why);

// The time-left phrase of the dashboard: "Running on power adapter" without a battery; "Estimating
// time left…" when the time is missing (placeholder text or no minutes) while draining or charging;
// otherwise the store's time text unchanged (a missing time on power, not charging, included).
QString friendlyTime(const PowerState& power);

} // namespace tessal::ui::TessalCopy
