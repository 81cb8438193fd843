#pragma once

#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>

namespace tessal {

class AppBus;
class Clock;
class DisplayPrefs;
class DrainLog;
class MenuPanelModel;
class PowerStore;
class ProcessEnergyStore;
class Settings;
class StatusItem;
class SystemBatteryMenuHider;

namespace platform {
class LoginItemService;
class LowPowerMode;
class PowerEvents;
class SystemBatteryItem;
} // namespace platform

namespace update {
class UpdateCommands;
} // namespace update

// Everything the application delegate drives, in one place: the objects the composition root
// (Application) owns, or the fakes of a test. Nothing here is owned by the delegate; every object
// outlives it.
struct AppServices {
    Clock* clock = nullptr;
    Settings* settings = nullptr;
    AppBus* bus = nullptr;
    // The status item's display mode and critical percent.
    DisplayPrefs* display = nullptr;
    PowerStore* power = nullptr;
    ProcessEnergyStore* processes = nullptr;
    // The drain log comes into being on first use: the first sleep or wake event asks for it.
    std::function<DrainLog&()> drainLog;
    platform::PowerEvents* powerEvents = nullptr;
    platform::LowPowerMode* lowPowerMode = nullptr;
    platform::SystemBatteryItem* systemBatteryItem = nullptr;
    // Hides the system battery item and keeps it hidden; set with systemBatteryItem.
    SystemBatteryMenuHider* systemBatteryHider = nullptr;
    platform::LoginItemService* loginItem = nullptr;

    // A new status item (the tray icon, or the strip where the desktop has no tray).
    std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
    // Where the mouse is, for a popover shown without an anchor.
    std::function<QPoint()> cursorPos;
    // Whether cursorPos() is asked of the display server each time (X11). Elsewhere it is only
    // what our own windows last saw, current only just after they saw the pointer. Unset: live.
    std::function<bool()> pointerIsLive;
    // The available area of the screen at a point; an invalid rectangle when no screen is there.
    std::function<QRect(QPoint)> availableScreenArea;
    // The dashboard's card width from its preferences, in logical pixels.
    std::function<int()> dashboardWidth;
    // Ends the event loop (the termination steps run on the way out).
    std::function<void()> quit;

    // The menu panel model: it follows the stores while the popover is shown, and the warmed
    // popover reads it once. None: the panel shows no values.
    MenuPanelModel* panelModel = nullptr;
    // "Check for Updates" and "Website" in the status item's menu. None: they do nothing.
    update::UpdateCommands* updates = nullptr;

    // The screen helpers of a real run (also used by tests that run on an offscreen screen).
    static QPoint systemCursorPos();
    static bool systemPointerIsLive();
    static QRect systemAvailableScreenArea(QPoint at);
};

} // namespace tessal
