#pragma once

#include "platform/Platform.h"
#include "shell/DesktopLook.h"
#include "shell/LaunchOptions.h"
#include "shell/StatusItem.h"
#include "update/InstallPlace.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace tessal {

class AppBus;
class AppDelegate;
class Clock;
class DisplayPrefs;
class DrainAlertMonitor;
class DrainLog;
class HttpClient;
class IOReportPowerReader;
class MenuPanelModel;
class MessageBoxPrompter;
class PowerStore;
class ProcessEnergyStore;
class Settings;
class StatusItem;
class SystemBatteryMenuHider;
class UpdateProgressPanel;
class WeatherStore;

namespace chat {
class VornAIClient;
class VornAIKeyStore;
class VornChatModel;
} // namespace chat

namespace update {
class UpdateChecker;
class UpdateInstaller;
} // namespace update

namespace ui {
class AppIconResolver;
} // namespace ui

namespace dashboard {
class DashboardPrefs;
class KolvaneLink;
class ProgramStarter;
} // namespace dashboard

// What the application runs on besides the machine's backends.
struct ApplicationHost {
    Clock* clock = nullptr; // required: every interval, throttle and timer
    // Ends the event loop (the termination steps run on the way out).
    std::function<void()> quit;
    // The status item; none: the desktop's own kind (StatusNotifierItem, tray icon or strip).
    std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
    // What the session said at launch (the base folders, a forced status item kind, the display).
    LaunchOptions launch;
    // What the desktop said of its panel before the application's theme was installed.
    DesktopLook desktopLook;

    // The given clock, QCoreApplication::quit and the desktop's status item.
    static ApplicationHost system(Clock& clock, LaunchOptions launch, DesktopLook desktopLook);
};

// The whole application over one platform: it makes the settings store, the app bus, the display
// settings, the stores, the drain log, the drain alerts, the menu panel model and the application
// delegate, and joins them: every hand-off (power records to the drain log and the alerts, the top
// process to the drain log) and every subscription (the stores' change signals to the menu panel
// model and the open dashboard). Every object below it is handed what it works on; nothing looks
// anything up on its own. Made on the main thread after the QApplication; start() runs the launch
// once the event loop runs.
class Application final : public QObject {
    Q_OBJECT
public:
    Application(platform::Platform platform, const QString& settingsFile, ApplicationHost host,
                QObject* parent = nullptr);
    ~Application() override;

    // Schedules the start-up for the first turn of the event loop: the login item mirrored, then
    // every subsystem brought up in one fixed order. Runs once.
    void start();
    // Receives the name of each step as it runs (start-up, sleep and wake, termination).
    void setTrace(std::function<void(const QString& step)> trace);

    Settings& settings() { return *m_settings; }
    AppBus& bus() { return *m_bus; }
    DisplayPrefs& display() { return *m_display; }
    PowerStore& power() { return *m_power; }
    DrainLog& drainLog() { return *m_drainLog; }
    AppDelegate& delegate() { return *m_delegate; }
    MenuPanelModel& panelModel() { return *m_panelModel; }
    dashboard::DashboardPrefs& dashboardPrefs() { return *m_dashboardPrefs; }

    // Installs an accepted version, as accepting an update offer does: the installer and its
    // progress window come into being with the first, and the installer drives the window.
    void installUpdate(const QString& remoteVersion);

private:
    void finishLaunching();
    void step(const QString& name) const;
    void makeStores();
    void makeDelegate();
    QWidget* makeDashboardContent();
    // The chat section of one popover content; the chat's objects come into being with the first.
    QWidget* makeChatSection(QWidget* parent);
    void makeUpdater();
    // The installer, made with the first accepted offer.
    update::UpdateInstaller& installer();
    // Opens a web page in the desktop's browser.
    void openUrl(const QUrl& page) const;

    platform::Platform m_platform;
    ApplicationHost m_host;
    // The folder of the drain log and the folder of the update files, worked out once.
    QString m_supportDir;
    QString m_updateStateDir;
    // Where this copy is installed, and whether it replaces itself.
    update::InstallPlace m_installPlace;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppBus> m_bus;
    std::unique_ptr<DisplayPrefs> m_display;
    // The system battery item's hider and its enforcement timer.
    std::unique_ptr<SystemBatteryMenuHider> m_batteryHider;
    std::unique_ptr<platform::LowPowerMode> m_lowPowerMode;
    std::unique_ptr<platform::PowerEvents> m_powerEvents;
    std::unique_ptr<platform::Notifier> m_notifier;
    std::unique_ptr<platform::ColorSchemeSource> m_colorScheme;
    std::unique_ptr<platform::TrayColorSource> m_trayColors;
    std::unique_ptr<IOReportPowerReader> m_energyReader;
    std::unique_ptr<DrainLog> m_drainLog;
    std::unique_ptr<PowerStore> m_power;
    std::unique_ptr<ProcessEnergyStore> m_processes;
    std::unique_ptr<DrainAlertMonitor> m_alerts;
    std::unique_ptr<MenuPanelModel> m_panelModel;
    std::unique_ptr<platform::LocationSource> m_location;
    // The one web client of the weather, the chat and the updater (https only).
    std::unique_ptr<HttpClient> m_web;
    std::unique_ptr<WeatherStore> m_weather;
    std::unique_ptr<dashboard::DashboardPrefs> m_dashboardPrefs;
    std::unique_ptr<dashboard::ProgramStarter> m_programStarter;
    std::unique_ptr<dashboard::KolvaneLink> m_kolvane;
    // The top-apps rows' icons, from the desktop entries of the session's data folders.
    std::unique_ptr<ui::AppIconResolver> m_appIcons;
    // The chat, made with the first chat section; it outlives the sections the delegate owns.
    std::unique_ptr<platform::SecretStore> m_secrets;
    std::unique_ptr<chat::VornAIKeyStore> m_aiKeys;
    std::unique_ptr<chat::VornAIClient> m_aiClient;
    std::unique_ptr<chat::VornChatModel> m_chat;
    // The updater's views: the alerts, and the progress window the installer drives.
    std::unique_ptr<MessageBoxPrompter> m_updatePrompter;
    std::unique_ptr<UpdateProgressPanel> m_updateProgress;
    std::unique_ptr<update::UpdateInstaller> m_installer;
    std::unique_ptr<update::UpdateChecker> m_checker;
    std::unique_ptr<AppDelegate> m_delegate;
    bool m_started = false;
};

} // namespace tessal
