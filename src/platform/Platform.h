#pragma once

#include "platform/BatteryRegistry.h"
#include "platform/DesktopIntegration.h"
#include "platform/EnergyCounters.h"
#include "platform/LocationSource.h"
#include "platform/LowPowerMode.h"
#include "platform/Notifier.h"
#include "platform/PowerEvents.h"
#include "platform/PowerSources.h"
#include "platform/ProcessTable.h"
#include "platform/SecretStore.h"
#include "platform/Sysctl.h"
#include "platform/ToolRunner.h"
#include "platform/TrayColors.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tessal {
class Clock;
}

namespace tessal::platform {

// Every backend the application talks to the machine through: the real ones, or a scenario's fakes,
// so a fake run touches nothing of the machine it runs on. The composition root makes one.
struct Platform {
    std::shared_ptr<PowerSources> powerSources;
    std::shared_ptr<BatteryRegistry> registry;
    std::shared_ptr<EnergyCounters> energy;
    std::shared_ptr<Sysctl> sysctl;
    std::shared_ptr<ToolRunner> tools;
    std::shared_ptr<ProcessTable> processes;
    std::shared_ptr<SystemBatteryItem> systemBatteryItem;
    std::shared_ptr<SettingsLauncher> settingsLauncher;
    std::shared_ptr<LoginItemService> loginItem;

    // The Low Power Mode switch, the sleep and wake events, the notifier and the colour scheme are
    // QObjects that listen on the buses, so the application makes each once, on the main thread,
    // from these factories. The colour scheme has already been asked for when made.
    std::function<std::unique_ptr<LowPowerMode>()> makeLowPowerMode;
    std::function<std::unique_ptr<PowerEvents>()> makePowerEvents;
    std::function<std::unique_ptr<Notifier>()> makeNotifier;
    std::function<std::unique_ptr<ColorSchemeSource>()> makeColorScheme;
    // The X tray's own colours (nothing where there is no X server or the tray says nothing).
    std::function<std::unique_ptr<TrayColorSource>()> makeTrayColors;
    // The location source of the weather, a QObject too.
    std::function<std::unique_ptr<LocationSource>()> makeLocationSource;
    // The keyring that holds the user's API keys (in memory in a fake run).
    std::function<std::unique_ptr<SecretStore>()> makeSecretStore;

    // Where the application's own web requests go. Unset: the build's hosts, over https. A fake run
    // sets every one, to a loopback server's origin (scheme, host and port; the paths stay the real
    // service's) or to an empty URL, which fails each request at once without looking a name up.
    struct WebServices {
        std::optional<QUrl> update;   // the version manifest and the update archives
        std::optional<QUrl> chat;     // all four AI providers
        std::optional<QUrl> forecast; // the weather
        bool loopbackHttp = false;    // plain http to this computer is allowed (a test server)

        // url on the given origin; url itself when unset, an empty URL for none.
        static QUrl onOrigin(const std::optional<QUrl>& origin, const QUrl& url);
    };
    WebServices web;

    struct LinuxRoots {
        QString powerSupply = QStringLiteral("/sys/class/power_supply");
        QString powercap = QStringLiteral("/sys/class/powercap");
        QString sys = QStringLiteral("/sys");
        // Ask UPower for the power-source view when it runs; sysfs otherwise.
        bool useUPower = true;
        // Times the reuse of one sysfs scan within a poll (required).
        const Clock* clock = nullptr;
        // What the session says: the desktop's name (XDG_CURRENT_DESKTOP), the user's config
        // folder as set (XDG_CONFIG_HOME; empty: ~/.config) and the X display (empty: the default).
        QString currentDesktop;
        QString configHome;
        QByteArray display;
    };

    // Real backends over the given folders.
    static Platform createLinux(const LinuxRoots& roots);

    // The fake machine the scenario file describes when one is named and readable, else this
    // machine's backends over roots.
    static Platform forLaunch(const QString& fakeScenarioFile, const LinuxRoots& roots);
};

} // namespace tessal::platform
