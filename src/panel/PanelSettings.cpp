/*
 * Carries out what the panel's controls ask for by forwarding each request to the services it was
 * handed, so the settings values live there and read() collects them again on each call. The one
 * piece of state kept here concerns the last-hour analysis: a running flag and a list of callbacks
 * waiting for it. appeared() adds a waiter and starts a run if none is under way, the work goes to
 * the analysis queue, and its completion returns through the main queue to finishAnalysis(). That
 * hop keeps the flag and the list on the main thread, so neither needs a lock.
 */
#include "panel/PanelSettings.h"

#include "app/BatteryMenuChrome.h"
#include "app/DisplayPrefs.h"
#include "app/LaunchAtLoginHelper.h"
#include "app/SystemBatteryMenuHider.h"
#include "base/AppBus.h"
#include "base/Clock.h"
#include "base/Queue.h"
#include "base/Settings.h"
#include "history/DrainAlertMonitor.h"
#include "history/DrainLog.h"
#include "platform/DesktopIntegration.h"
#include "update/UpdateChecker.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cmath>

namespace tessal {

namespace {

// Background work on the global thread pool.
// The analysis runs on a pool of the panel's own, which its end waits for: a run still under way
// reads the drain log and answers through the panel, both of which must still be there.
class ThreadPoolExecutor final : public Executor {
public:
    // One thread means posted functions run one after another, never side by side.
    ThreadPoolExecutor() { m_pool.setMaxThreadCount(1); }
    ~ThreadPoolExecutor() override { m_pool.waitForDone(); }
    void post(std::function<void()> fn) override { m_pool.start(std::move(fn)); }

private:
    QThreadPool m_pool;
};

} // namespace

PanelSettings::PanelSettings(PanelServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    // Only the required services are checked, and only in builds with assertions on. alerts and
    // updates may be null, so the methods using them test first.
    Q_ASSERT(m_services.settings && m_services.bus && m_services.display && m_services.clock &&
             m_services.batteryItem && m_services.batteryHider && m_services.loginService &&
             m_services.settingsLauncher);
    if (!m_services.analysisQueue) m_services.analysisQueue = std::make_shared<ThreadPoolExecutor>();
    if (!m_services.mainQueue) m_services.mainQueue = std::make_shared<MainThreadExecutor>(this);
}

PanelSettings::~PanelSettings() {
    // An analysis under way finishes first (its answer is dropped: the panel is going).
    m_services.analysisQueue.reset();
}

Settings& PanelSettings::settings() const {
    return *m_services.settings;
}

DisplayPrefs& PanelSettings::display() const {
    return *m_services.display;
}

AppBus& PanelSettings::bus() const {
    return *m_services.bus;
}

Clock& PanelSettings::clock() const {
    return *m_services.clock;
}

platform::SystemBatteryItem& PanelSettings::batteryItem() const {
    return *m_services.batteryItem;
}

platform::LoginItemService& PanelSettings::loginService() const {
    return *m_services.loginService;
}

PanelSettingsValues PanelSettings::read() const {
    PanelSettingsValues v;
    v.displayMode = display().displayMode();
    v.batteryIconSupported = batteryItem().isSupported();
    // A stored "on" still reads as off where the desktop's item cannot be replaced, so the switch
    // matches what is really in effect.
    v.batteryIconOn = v.batteryIconSupported && SystemBatteryMenuHider::isEnabled(settings());
    v.launchAtLoginOn = LaunchAtLoginHelper::isEnabled(loginService());
    v.drainAlertsOn = drainAlertsEnabledSetting(settings());
    v.batterySettingsAvailable = batterySettingsAvailable();
    return v;
}

void PanelSettings::setDisplayMode(MenuBarDisplayMode::Value mode) {
    display().setDisplayMode(mode);
}

void PanelSettings::setBatteryIconEnabled(bool on) {
    // Where the desktop's item cannot be replaced the switch is disabled; storing the choice would
    // only make the stored state claim something that did not happen.
    if (!batteryItem().isSupported()) return;
    m_services.batteryHider->setEnabled(on);
}

bool PanelSettings::setLaunchAtLogin(bool on) {
    LaunchAtLoginHelper::setEnabled(on, loginService(), settings());
    return LaunchAtLoginHelper::isEnabled(loginService());
}

void PanelSettings::setDrainAlerts(bool on) {
    if (!on) {
        // Turning off writes the setting directly, so it also works when there is no alert
        // monitor.
        settings().setBool(kDrainAlertsEnabled, false);
        return;
    }
    if (m_services.alerts) m_services.alerts->setEnabled(true);
}

int PanelSettings::setCriticalPercent(double pct) {
    // The slider's value is made whole first, so 20.5 is passed on as 21. Reading it back returns
    // what the preferences hold rather than what was asked for.
    display().setCriticalPercent(PanelViewBuilder::criticalWhole(pct));
    return display().criticalPercent();
}

void PanelSettings::checkForUpdates() {
    if (m_services.updates) m_services.updates->checkManually();
}

void PanelSettings::openWebsite() {
    if (m_services.updates) m_services.updates->openWebsite();
}

void PanelSettings::openFullWindow() {
    bus().post(AppNotification::tessalOpenDashboard);
}

bool PanelSettings::batterySettingsAvailable() const {
    return BatteryMenuChrome::hasBatterySettings(*m_services.settingsLauncher);
}

void PanelSettings::openBatterySettings() {
    BatteryMenuChrome::openBatterySettings(*m_services.settingsLauncher);
}

void PanelSettings::quit() {
    bus().post(AppNotification::tessalClosePopover);
    // A copy is moved into the timer, which leaves m_services.quitApplication intact for a further
    // call.
    std::function<void()> quitApp = m_services.quitApplication;
    if (!quitApp) quitApp = [] { QCoreApplication::quit(); };
    clock().singleShot(kQuitDelay, this, std::move(quitApp));
}

void PanelSettings::perform(PanelAction action) {
    switch (action) {
    case PanelAction::fullWindow:
        openFullWindow();
        break;
    case PanelAction::batterySettings:
        openBatterySettings();
        break;
    case PanelAction::toggleSettings:
        break;
    case PanelAction::quit:
        quit();
        break;
    }
}

bool PanelSettings::appeared(bool whyLoaded, QObject* context, std::function<void()> onWhyLoaded) {
    MenuChromeStyle::set(MenuChromeStyle::newer, settings());
    bus().post(AppNotification::tessalMenuBarDisplayChanged);

    if (!whyLoaded) {
        // The waiter is queued before the run starts, so it is in the list even if the queue does
        // the work at once. hadContext records whether a context was given, because a QPointer
        // that has been cleared looks the same as one that was null from the start.
        m_whyWaiters.push_back({QPointer<QObject>(context), context != nullptr, std::move(onWhyLoaded)});
        if (!m_analysisRunning) startAnalysis();
    }
    return !onboardingSeen();
}

void PanelSettings::startAnalysis() {
    // Set before posting: an executor that ran the work inside post() would otherwise clear the
    // flag first and leave it stuck at true.
    m_analysisRunning = true;
    std::function<void()> analysis = m_services.whyLastHour ? m_services.whyLastHour : [] {};
    // The worker gets copies of all it uses and never looks at self; only the main-queue step
    // tests it. With no analysis function an empty one runs, so waiters are still answered.
    m_services.analysisQueue->post([analysis = std::move(analysis), mainQueue = m_services.mainQueue,
                                    self = QPointer<PanelSettings>(this)] {
        analysis();
        mainQueue->post([self] {
            if (self) self->finishAnalysis();
        });
    });
}

void PanelSettings::finishAnalysis() {
    // The flag is cleared and the list emptied before any callback runs. A callback that calls
    // appeared() again then starts a new run and joins a new list, instead of changing the vector
    // being looped over.
    m_analysisRunning = false;
    std::vector<WhyWaiter> waiters;
    waiters.swap(m_whyWaiters);
    for (WhyWaiter& waiter : waiters) {
        // A waiter whose context has been destroyed is skipped; one that never had a context is
        // still called.
        if ((waiter.context || !waiter.hadContext) && waiter.done) waiter.done();
    }
}

void PanelSettings::markOnboardingSeen() {
    settings().setBool(kOnboardingSeen, true);
}

bool PanelSettings::onboardingSeen() const {
    return settings().boolValue(kOnboardingSeen, false);
}

} // namespace tessal
