#pragma once

#include "base/Constants.h"
#include "panel/PanelViewState.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace tessal {

class AppBus;
class Clock;
class SystemBatteryMenuHider;
class DisplayPrefs;
class DrainAlertMonitor;
class Executor;
class Settings;

namespace platform {
class LoginItemService;
class SettingsLauncher;
class SystemBatteryItem;
} // namespace platform

namespace update {
class UpdateCommands;
} // namespace update

// What the panel's actions and settings work on, handed in by whoever builds the panel. The objects
// are required and outlive the PanelSettings; an empty function does nothing unless said otherwise.
struct PanelServices {
    Settings* settings = nullptr;
    AppBus* bus = nullptr;
    DisplayPrefs* display = nullptr; // the display mode and the critical percent
    Clock* clock = nullptr;
    platform::SystemBatteryItem* batteryItem = nullptr;
    SystemBatteryMenuHider* batteryHider = nullptr; // of batteryItem
    platform::LoginItemService* loginService = nullptr;
    platform::SettingsLauncher* settingsLauncher = nullptr;
    // Drain alerts: turning them on stores true and asks for permission to alert with sound. None:
    // the switch only turns them off.
    DrainAlertMonitor* alerts = nullptr;
    // "Updates" (the reported update check) and "Website" (the product page). None: they do nothing.
    update::UpdateCommands* updates = nullptr;
    // The last-hour analysis, run off the main thread; its result is not used.
    std::function<void()> whyLastHour;
    std::shared_ptr<Executor> analysisQueue; // default: the global thread pool
    std::shared_ptr<Executor> mainQueue;     // default: the main thread's event loop
    std::function<void()> quitApplication;   // default: QCoreApplication::quit()
};

// The actions of the menu panel: its settings block, its action rows and what it does when it
// appears. Holds no settings of its own; read() gives the values to show afresh. Main thread only.
class PanelSettings final : public QObject {
    Q_OBJECT
public:
    static constexpr double kQuitDelay = 0.05;

    explicit PanelSettings(PanelServices services, QObject* parent = nullptr);
    ~PanelSettings() override;

    // The block's switches and picker as they stand now.
    PanelSettingsValues read() const;

    // Sets the mode through the display preferences, which announce it.
    void setDisplayMode(MenuBarDisplayMode::Value mode);
    // Hides or restores the desktop's battery item. Nothing where it cannot be replaced.
    void setBatteryIconEnabled(bool on);
    // Stores the switch, then registers or unregisters the login item. Returns what the switch shows
    // now: the service's status, which stays off after a registration that failed.
    bool setLaunchAtLogin(bool on);
    // On: stores true and asks for permission every time. Off: only stores false.
    void setDrainAlerts(bool on);
    // The slider moved: sets the whole percent through the display preferences (clamped into
    // 5...50, stored and announced). Returns the stored percent.
    int setCriticalPercent(double pct);
    void checkForUpdates();
    void openWebsite();

    // The action rows.
    void openFullWindow();      // posts tessalOpenDashboard
    void openBatterySettings(); // the desktop's power settings
    // Whether the running desktop has power settings (or a settings application) to open.
    bool batterySettingsAvailable() const;
    // Posts tessalClosePopover at once, then quits kQuitDelay s later on the main thread.
    void quit();
    // Runs the action of one row; toggleSettings is the panel's own state and does nothing here.
    void perform(PanelAction action);

    // Each time the panel appears: stores the "newer" chrome style and posts
    // tessalMenuBarDisplayChanged (the status item redraws); unless whyLoaded, runs the last-hour analysis
    // off the main thread and then calls onWhyLoaded on the main thread, unless context is gone by then. One
    // analysis runs at a time: appearances while it runs wait for the same completion.
    // Returns whether the onboarding sheet should be presented (seen flag false or absent).
    bool appeared(bool whyLoaded, QObject* context, std::function<void()> onWhyLoaded);
    bool analysisRunning() const { return m_analysisRunning; }

    // The onboarding sheet's "Got it": records that it has been seen.
    void markOnboardingSeen();
    bool onboardingSeen() const;

    Settings& settings() const;
    DisplayPrefs& display() const;

private:
    AppBus& bus() const;
    Clock& clock() const;
    platform::SystemBatteryItem& batteryItem() const;
    platform::LoginItemService& loginService() const;

    struct WhyWaiter {
        QPointer<QObject> context;
        bool hadContext = false;
        std::function<void()> done;
    };

    void startAnalysis();
    void finishAnalysis();

    PanelServices m_services;
    bool m_analysisRunning = false;
    std::vector<WhyWaiter> m_whyWaiters;
};

} // namespace tessal
