#include "shell/AppServices.h"

#include "app/BatteryMenuChrome.h"
#include "shell/StatusItem.h"
#include "base/AppBus.h"
#include "base/Clock.h"
#include "base/Settings.h"
#include "history/DrainAlertMonitor.h"
#include "history/DrainLog.h"
#include "history/ProcessEnergyStore.h"
#include "platform/DesktopIntegration.h"
#include "platform/Platform.h"
#include "telemetry/PowerStore.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tessal {
namespace {

// The dashboard's card width until its preferences exist: the regular width.
constexpr int kRegularDashboardWidth = 440;

} // namespace

QPoint AppServices::systemCursorPos() {
    return QCursor::pos();
}

QRect AppServices::systemAvailableScreenArea(QPoint at) {
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

AppServices& AppServices::shared() {
    static AppServices* services = [] {
        Q_ASSERT(QCoreApplication::instance());
        platform::Platform& platform = platform::Platform::instance();

        // Both live until exit, like the stores that ask them.
        static std::unique_ptr<platform::LowPowerMode> lowPower =
            platform.makeLowPowerMode ? platform.makeLowPowerMode() : nullptr;
        static std::unique_ptr<platform::PowerEvents> events =
            platform.makePowerEvents ? platform.makePowerEvents() : nullptr;
        platform::LowPowerMode* lowPowerMode = lowPower.get();
        auto query = [lowPowerMode] { return lowPowerMode && lowPowerMode->isEnabled(); };
        PowerStore::setSharedLowPowerModeQuery(query);
        BatteryMenuChrome::setLowPowerModeQuery(query);

        auto* s = new AppServices;
        s->clock = &Clock::system();
        s->settings = &Settings::shared();
        s->bus = &AppBus::shared();
        s->power = &PowerStore::shared();
        s->power->setHandOffs(PowerStore::HandOffs{
            [](int level, double packageW, double chargeW, bool charging) {
                DrainLog::shared().recordPower(level, packageW, chargeW, charging);
            },
            [](int level, bool onBattery) { DrainAlertMonitor::shared().evaluate(level, onBattery); },
        });
        s->processes = &ProcessEnergyStore::shared();
        s->drainLog = []() -> DrainLog& { return DrainLog::shared(); };
        s->powerEvents = events.get();
        s->lowPowerMode = lowPowerMode;
        s->systemBatteryItem = &platform::DesktopIntegration::systemBatteryItem();
        s->loginItem = &platform::DesktopIntegration::loginItemService();
        s->makeStatusItem = [] { return createStatusItem(Clock::system()); };
        s->cursorPos = &AppServices::systemCursorPos;
        s->availableScreenArea = &AppServices::systemAvailableScreenArea;
        s->dashboardWidth = [] { return kRegularDashboardWidth; };
        s->quit = [] { QCoreApplication::quit(); };
        return s;
    }();
    return *services;
}

} // namespace tessal
