/*
 * Wires the whole application together and runs its launch. The constructor builds the stores,
 * then the updater, then the delegate, in that order, because each later stage takes raw pointers
 * to what the earlier ones made. The objects talk through lambdas and Qt signals set up here:
 * power readings flow from the platform's readers into the power store, and from there to the
 * drain log, the alerts, the menu panel and an open dashboard. The chat and the installer are
 * built only on first use. The start-up steps run later, from the event loop, as one ordered table
 * whose step names go to the trace.
 */
#include "shell/Application.h"

#include "app/BatteryMenuChrome.h"
#include "app/DisplayPrefs.h"
#include "app/SystemBatteryMenuHider.h"
#include "base/AppBus.h"
#include "base/Clock.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "chat/VornAIClient.h"
#include "chat/VornAIKeyStore.h"
#include "chat/VornChatModel.h"
#include "dashboard/DashboardPrefs.h"
#include "dashboard/DashboardRoot.h"
#include "dashboard/KolvaneLink.h"
#include "history/DrainAlertMonitor.h"
#include "history/DrainLog.h"
#include "history/ProcessEnergyStore.h"
#include "net/HttpClient.h"
#include "panel/MainRoot.h"
#include "panel/MenuPanelModel.h"
#include "panel/MessageBoxPrompter.h"
#include "panel/PanelSettings.h"
#include "panel/UpdateProgressPanel.h"
#include "panel/VornChatSection.h"
#include "panel/VornWeatherSection.h"
#include "platform/LowPowerMode.h"
#include "platform/Notifier.h"
#include "shell/AppDelegate.h"
#include "shell/AppServices.h"
#include "shell/StatusHosts.h"
#include "shell/StatusItem.h"
#include "shell/StatusItemSession.h"
#include "telemetry/BatteryCollection.h"
#include "telemetry/PowerStore.h"
#include "telemetry/SocPower.h"
#include "ui/AppIcons.h"
#include "update/BundleSignature.h"
#include "update/InstallPlace.h"
#include "update/UpdateChecker.h"
#include "update/UpdateFiles.h"
#include "update/UpdateInstaller.h"
#include "weather/WeatherStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

namespace tessal {
namespace {

// Where the platform offers no desktop notifications: alerts are simply not shown.
class SilentNotifier final : public platform::Notifier {
public:
    // Answers at once with a refusal, so a caller that waits for the callback is not left without
    // one. An empty callback is accepted.
    void requestAuthorization(bool /*alert*/, bool /*sound*/, std::function<void(bool)> done) override {
        if (done) done(false);
    }
    void post(const QString& /*identifier*/, const QString& /*title*/, const QString& /*body*/,
              bool /*sound*/) override {}
};

// Where the platform says nothing of the desktop's colour scheme.
class NoColorScheme final : public platform::ColorSchemeSource {
public:
    platform::ColorScheme scheme() const override { return platform::ColorScheme::noPreference; }
};

} // namespace

// Leaves makeStatusItem empty, which is what makes the delegate's status item maker pick the
// desktop's own kind. The clock is kept as a plain pointer, so the caller must keep it alive
// longer than the Application built from this host.
ApplicationHost ApplicationHost::system(Clock& clock, LaunchOptions launch, DesktopLook desktopLook) {
    ApplicationHost host;
    host.clock = &clock;
    host.quit = [] { QCoreApplication::quit(); };
    host.launch = std::move(launch);
    host.desktopLook = std::move(desktopLook);
    return host;
}

Application::Application(platform::Platform platform, const QString& settingsFile, ApplicationHost host,
                         QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_host(std::move(host)),
      m_supportDir(supportDir(userDataRoot())),
      m_updateStateDir(update::updateStateDir(m_host.launch.stateHome)),
      m_settings(std::make_unique<Settings>(settingsFile)), m_bus(std::make_unique<AppBus>()),
      m_display(std::make_unique<DisplayPrefs>(*m_settings)),
      m_batteryHider(m_platform.systemBatteryItem
                         ? std::make_unique<SystemBatteryMenuHider>(*m_platform.systemBatteryItem,
                                                                    *m_settings, *m_host.clock)
                         : nullptr) {
    Q_ASSERT(QCoreApplication::instance() && m_host.clock);
    // Both makers are optional. Where one is missing its member stays null, and code that uses the
    // member has to test for that, as lowPowerNow and the signal connections below do.
    if (m_platform.makeLowPowerMode) m_lowPowerMode = m_platform.makeLowPowerMode();
    if (m_platform.makePowerEvents) m_powerEvents = m_platform.makePowerEvents();
    m_notifier = m_platform.makeNotifier ? m_platform.makeNotifier() : nullptr;
    // Covers a platform without a notifier maker as well as a maker that returns null. From here
    // on m_notifier is set, which makeStores() relies on when it hands the alert monitor a
    // reference to it.
    if (!m_notifier) m_notifier = std::make_unique<SilentNotifier>();
    // The order of these three calls is fixed. makeUpdater() needs the web client that
    // makeStores() creates, and makeDelegate() copies the raw pointers of both the stores and the
    // update checker, so running it earlier would hand out nulls.
    makeStores();
    makeUpdater();
    makeDelegate();
    // The termination steps run on the way out of the event loop.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_delegate.get(),
            &AppDelegate::applicationWillTerminate);
}

// Defaulted here rather than in the header, which only forward-declares most of the types held by
// unique_ptr; deleting them needs the full definitions included above. Members go in reverse order
// of declaration: the delegate first, then the updater, the chat and the stores it points at, and
// the platform and host near the end. Moving a member in the header changes that order.
Application::~Application() = default;

// Builds each store after the ones it reads from, since the lambdas capture raw pointers at the
// moment they are written. The chain runs drain log, energy reader, power store, process store,
// alerts, panel model. Reordering these blocks would capture a null pointer that only fails when
// the lambda is first called.
void Application::makeStores() {
    Clock& clock = *m_host.clock;
    platform::LowPowerMode* lowPower = m_lowPowerMode.get();
    // Asks the backend on every call instead of keeping a value, and answers false where the
    // platform has no low power backend. The power store and the panel model share it, so both see
    // the same answer.
    auto lowPowerNow = [lowPower] { return lowPower && lowPower->isEnabled(); };

    m_drainLog = std::make_unique<DrainLog>(m_supportDir + QStringLiteral("/drain.jsonl"), clock,
                                            retentionDaysSetting(*m_settings));

    m_energyReader = std::make_unique<IOReportPowerReader>(*m_platform.energy, clock);
    PowerStore::Deps power;
    power.clock = &clock;
    // Captures its own copy of the platform description, so the backends are looked up through
    // that copy on each reading and not through this Application.
    power.readers.readBattery = [p = m_platform](bool crossCheck) {
        return readBattery(BatteryInputs{p.powerSources.get(), p.registry.get(), p.tools.get()}, crossCheck);
    };
    power.readers.readPackageWattsDetailed = [reader = m_energyReader.get(), sysctl = m_platform.sysctl] {
        return readPackageWattsDetailed(reader, *sysctl);
    };
    power.readers.readCoreShares = [sysctl = m_platform.sysctl] { return readCoreShares(*sysctl); };
    power.lowPowerMode = lowPowerNow;
    m_power = std::make_unique<PowerStore>(std::move(power));

    ProcessEnergyStore::Deps processes;
    processes.table = m_platform.processes;
    processes.sysctl = m_platform.sysctl;
    processes.clock = &clock;
    // The process store depends on the power store and not the other way round. It asks for the
    // basis whenever it needs one, so it works from the power state of that moment.
    processes.powerBasis = [store = m_power.get()] { return ProcessEnergyStore::powerBasis(*store); };
    processes.recordTopProcess = [log = m_drainLog.get()](QString name, double score, double cpu) {
        log->recordTopProcess(name, score, cpu);
    };
    m_processes = std::make_unique<ProcessEnergyStore>(std::move(processes));

    // Evaluated when the alert monitor calls it, not now. Before the first sample, or when no
    // process ranks, the list is empty and the name comes back as an empty string, which avoids
    // calling first() on an empty list.
    auto topProcessName = [store = m_processes.get()] {
        const QList<ProcEnergy> top = store->top();
        return top.isEmpty() ? QString() : top.first().name;
    };
    m_alerts = std::make_unique<DrainAlertMonitor>(clock, *m_settings, *m_notifier, topProcessName);

    // Set after construction because one of the receivers, the alert monitor, depends on the
    // process store, which in turn needs the power store. Passing the hand-offs to the PowerStore
    // constructor would close that circle.
    m_power->setHandOffs(PowerStore::HandOffs{
        [log = m_drainLog.get()](int level, double packageW, double chargeW, bool charging) {
            log->recordPower(level, packageW, chargeW, charging);
        },
        [alerts = m_alerts.get()](int level, bool onBattery) { alerts->evaluate(level, onBattery); },
    });

    MenuPanelModel::Sources panel;
    // The sources are functions, not snapshots: the signals connected below only tell the model
    // that something changed, and the model fetches the current values through these.
    panel.power = [store = m_power.get()] { return store->state(); };
    panel.topProcesses = [store = m_processes.get()] { return store->top(); };
    panel.lowPowerMode = lowPowerNow;
    m_panelModel = std::make_unique<MenuPanelModel>(std::move(panel));
    // The model follows the stores while the popover is open; nothing polls them.
    MenuPanelModel* model = m_panelModel.get();
    connect(m_power.get(), &PowerStore::changed, model, &MenuPanelModel::powerChanged);
    connect(m_processes.get(), &ProcessEnergyStore::topChanged, model, &MenuPanelModel::processesChanged);
    if (m_lowPowerMode)
        connect(m_lowPowerMode.get(), &platform::LowPowerMode::changed, model,
                &MenuPanelModel::lowPowerModeChanged);

    m_location = m_platform.makeLocationSource();
    const platform::Platform::WebServices& web = m_platform.web;
    // HTTPS only, unless the platform's web settings also admit plain HTTP to the loopback
    // address. Weather, chat and updates share this client, so a change of options here affects
    // all three.
    m_web = std::make_unique<HttpClient>(web.loopbackHttp ? HttpClientOptions::httpsOnly().withLoopbackHttp()
                                                          : HttpClientOptions::httpsOnly());
    m_weather = std::make_unique<WeatherStore>(WeatherStore::Deps{
        m_location.get(), m_web.get(), &clock, web.onOrigin(web.forecast, WeatherStore::defaultService())});

    m_dashboardPrefs = std::make_unique<dashboard::DashboardPrefs>(*m_settings, *m_bus);
    m_programStarter = std::make_unique<dashboard::ProcessProgramStarter>(*m_platform.settingsLauncher);
    m_kolvane = std::make_unique<dashboard::KolvaneLink>(
        dashboard::KolvaneLink::buildBundleId(), dashboard::KolvaneLink::buildSitePage(),
        dashboard::KolvanePlaces::standard(), *m_programStarter);
    const LaunchOptions& launch = m_host.launch;
    // The search folders come from the launch options and not from the environment, so icons are
    // looked up with the values the session had at launch.
    m_appIcons = std::make_unique<ui::AppIconResolver>(
        ui::AppIconResolver::defaultDataDirs(launch.dataHome, launch.dataDirs),
        ui::AppIconResolver::defaultBinDirs(launch.path));
}

// Fills one bundle of services and moves it into the delegate, then gives the delegate two
// factories for window contents. The bundle holds borrowed pointers; the Application keeps
// ownership. The power events, low power mode and battery hider entries may be null on platforms
// that lack them.
void Application::makeDelegate() {
    Clock& clock = *m_host.clock;
    AppServices s;
    s.clock = &clock;
    s.settings = m_settings.get();
    s.bus = m_bus.get();
    s.display = m_display.get();
    s.power = m_power.get();
    s.processes = m_processes.get();
    // The explicit return type matters: without it the lambda's type would be deduced as a plain
    // DrainLog, and the return would ask for a copy instead of the one shared log.
    s.drainLog = [log = m_drainLog.get()]() -> DrainLog& { return *log; };
    s.powerEvents = m_powerEvents.get();
    s.lowPowerMode = m_lowPowerMode.get();
    s.systemBatteryItem = m_platform.systemBatteryItem.get();
    s.systemBatteryHider = m_batteryHider.get();
    s.loginItem = m_platform.loginItem.get();
    s.makeStatusItem = [this, &clock]() -> std::unique_ptr<StatusItem> {
        // A maker supplied by the host wins outright, and none of the colour or session work below
        // is done.
        if (m_host.makeStatusItem) return m_host.makeStatusItem();
        // The colour scheme is asked for once, when the first status item is made.
        if (!m_colorScheme && m_platform.makeColorScheme) m_colorScheme = m_platform.makeColorScheme();
        if (!m_colorScheme) m_colorScheme = std::make_unique<NoColorScheme>();
        // An X tray's own colours matter only where Qt's tray icon lives on X.
        if (!m_trayColors && m_platform.makeTrayColors &&
            QGuiApplication::platformName() == QLatin1String("xcb"))
            m_trayColors = m_platform.makeTrayColors();
        // Gathers what the launch options and the desktop said about the session. The tray colours
        // are passed separately as a pointer, which stays null off X11 or where the platform
        // cannot supply them.
        StatusItemSession session;
        session.forcedKind = m_host.launch.statusItem;
        session.x11Screen = StatusHosts::screenOf(m_host.launch.display);
        session.look = m_host.desktopLook;
        return createStatusItem(session, clock, *m_settings, *m_platform.systemBatteryItem, *m_colorScheme,
                                m_trayColors.get());
    };
    s.cursorPos = &AppServices::systemCursorPos;
    s.pointerIsLive = &AppServices::systemPointerIsLive;
    s.availableScreenArea = &AppServices::systemAvailableScreenArea;
    // Reads the layout on each call, so a width changed in the dashboard settings is picked up the
    // next time the delegate asks.
    s.dashboardWidth = [prefs = m_dashboardPrefs.get()] { return dashboard::points(prefs->layout().width); };
    s.quit = m_host.quit;
    s.panelModel = m_panelModel.get();
    s.updates = m_checker.get();
    m_delegate = std::make_unique<AppDelegate>(std::move(s));

    // The panel's actions work on the same objects; each popover content gets its own.
    m_delegate->setPopoverContentFactory([this, &clock](int width, int height) -> QWidget* {
        // Runs once for each popover content the delegate asks for, so everything created here
        // belongs to that content, while the pointers filled in below lead to objects shared with
        // the rest of the application.
        PanelServices services;
        services.settings = m_settings.get();
        services.bus = m_bus.get();
        services.display = m_display.get();
        services.clock = &clock;
        services.quitApplication = m_host.quit;
        services.batteryItem = m_platform.systemBatteryItem.get();
        services.batteryHider = m_batteryHider.get();
        services.loginService = m_platform.loginItem.get();
        services.settingsLauncher = m_platform.settingsLauncher.get();
        services.alerts = m_alerts.get();
        services.whyLastHour = [log = m_drainLog.get()] { (void)log->whyLastHour(); };
        services.updates = m_checker.get();
        // Created without a parent because the root widget does not exist yet, and the root's
        // options need this pointer. The setParent() call after the root is built ties their
        // lifetimes together; without it each discarded popover content would leave one of these
        // behind.
        auto* actions = new PanelSettings(std::move(services));
        MainRootOptions options;
        options.model = m_panelModel.get();
        options.settings = actions;
        options.bus = m_bus.get();
        options.appIcons = [icons = m_appIcons.get()](const QString& path, const QString& name) {
            return icons->icon(path, name);
        };
        options.weatherSection = [weather = m_weather.get()](QWidget* parent) -> QWidget* {
            return new VornWeatherSection(*weather, parent);
        };
        options.chatSection = [this](QWidget* parent) { return makeChatSection(parent); };
        auto* root = new MainRoot(width, height, std::move(options));
        actions->setParent(root);
        return root;
    });
    m_delegate->setDashboardContentFactory([this] { return makeDashboardContent(); });
}

// Called by the delegate through its factory, so m_delegate is already set when the update action
// captures it. The returned root has no parent and passes to the caller. Values are read through
// the lambdas on demand, with the signals below saying when to read again.
QWidget* Application::makeDashboardContent() {
    dashboard::DashboardSources sources;
    sources.power = [store = m_power.get()] { return store->state(); };
    sources.topProcesses = [store = m_processes.get()] { return store->top(); };
    sources.lowPowerMode = [lowPower = m_lowPowerMode.get()] { return lowPower && lowPower->isEnabled(); };
    sources.whyLastHour = [log = m_drainLog.get()] { return log->whyLastHour(); };
    sources.logStamp = [log = m_drainLog.get()] { return log->stamp(); };
    sources.kolvaneInstalled = [link = m_kolvane.get()] { return link->isInstalled(); };
    sources.openKolvane = [link = m_kolvane.get()] { link->openOrInstall(); };
    sources.openBatterySettings = [launcher = m_platform.settingsLauncher] {
        BatteryMenuChrome::openBatterySettings(*launcher);
    };
    sources.checkForUpdates = [delegate = m_delegate.get()] { delegate->checkUpdates(); };
    // The dashboard switches the shared process store between its short and long list, and so
    // changes what the menu panel's top() call sees from that store as well.
    sources.showsFullAppList = [store = m_processes.get()](bool shown) { store->setLongList(shown); };
    auto* root = new dashboard::DashboardRoot(*m_dashboardPrefs, *m_settings, *m_bus, std::move(sources));
    // The root is the receiver of these connections, so Qt drops them when the dashboard content
    // is destroyed. The stores outlive it and go on emitting.
    connect(m_power.get(), &PowerStore::changed, root, &dashboard::DashboardRoot::powerChanged);
    QObject::connect(m_processes.get(), &ProcessEnergyStore::topChanged, root,
                     &dashboard::DashboardRoot::processesChanged);
    if (m_lowPowerMode)
        QObject::connect(m_lowPowerMode.get(), &platform::LowPowerMode::changed, root,
                         &dashboard::DashboardRoot::lowPowerChanged);
    return root;
}

QWidget* Application::makeChatSection(QWidget* parent) {
    if (!m_platform.makeSecretStore) return nullptr; // no keyring: no chat
    // The first section builds the chat's objects and later ones reuse them, so a conversation
    // model is shared by successive popover contents instead of starting over. The order follows
    // the references: secrets, then keys, then client, then model.
    if (!m_chat) {
        m_secrets = m_platform.makeSecretStore();
        m_aiKeys = std::make_unique<chat::VornAIKeyStore>(*m_secrets, *m_settings);
        chat::ProviderEndpoints endpoints = chat::ProviderEndpoints::build();
        const platform::Platform::WebServices& web = m_platform.web;
        // Walks pointers to the four endpoint fields so that each is rewritten in place by
        // onOrigin() before the client receives the set.
        for (QUrl* origin :
             {&endpoints.openRouter, &endpoints.gemini, &endpoints.openai, &endpoints.anthropic})
            *origin = web.onOrigin(web.chat, *origin);
        m_aiClient = std::make_unique<chat::VornAIClient>(*m_web, endpoints);
        m_chat = std::make_unique<chat::VornChatModel>(*m_settings, *m_aiKeys, *m_aiClient);
    }
    VornChatSectionOptions options;
    options.chat = m_chat.get();
    options.openUrl = [this](const QUrl& page) { openUrl(page); };
    return new VornChatSection(std::move(options), parent);
}

void Application::openUrl(const QUrl& page) const {
    // The command may come back empty, for instance when no way to open the page was found; then
    // nothing is started and the call ends quietly.
    if (const auto command = dashboard::webPageCommand(*m_programStarter, page))
        m_programStarter->start(*command);
}

// Repairs first, then works out where the application is installed, then tidies up, and finally
// builds the checker. The install place is computed from the path that the recovery returns, not
// from the executable path directly, so later steps agree with the recovered state.
void Application::makeUpdater() {
    using namespace update;
    // A swap that died half-way is put right before anything looks at the bundle.
    const QString running =
        recoverInterruptedSwap(QCoreApplication::applicationFilePath(), QString::fromLatin1(kBundleMarker),
                               updateResultPath(m_updateStateDir));
    m_installPlace = InstallPlace::of(running, QString::fromLatin1(kBundleMarker));
    // The copy an update replaced, and what an interrupted attempt left beside the bundle.
    UpdateInstaller::cleanUpAfterUpdate(m_installPlace);
    m_updatePrompter = std::make_unique<MessageBoxPrompter>();

    const platform::Platform::WebServices& web = m_platform.web;
    UpdateChecker::Deps check;
    check.client = m_web.get();
    check.prompter = m_updatePrompter.get();
    // Check and download addresses pass through onOrigin(), which lets the platform settings
    // direct them elsewhere. The page address shown to the user is passed on as it is.
    check.checkUrl = web.onOrigin(web.update, UpdateHost::checkUrl());
    check.publicKey = buildPublicKey();
    check.acceptedManifestFile = acceptedManifestPath(m_updateStateDir);
    check.pageUrl = UpdateHost::pageUrl();
    check.hostName = UpdateHost::name();
    check.currentVersion = QString(TESSAL_VERSION);
    // The same result path is given to the recovery above and to the installer. It is how an
    // attempt made by one process can be reported by the next, so all three must keep using
    // updateResultPath() with the same folder.
    check.resultFile = updateResultPath(m_updateStateDir);
    check.logFile = updateLogPath(m_updateStateDir);
    check.install = [this](const QString& remote) { installUpdate(remote); };
    check.openUrl = [this](const QUrl& page) { openUrl(page); };
    // Set only where this copy cannot replace itself; otherwise the field keeps its default.
    if (!m_installPlace.selfUpdating) check.manualUpdate = manualUpdateSentence(UpdateHost::name());
    m_checker = std::make_unique<UpdateChecker>(std::move(check));
}

void Application::installUpdate(const QString& remoteVersion) {
    installer().install(remoteVersion);
}

// Builds the installer on the first call and returns the same one afterwards, so a second accepted
// offer reuses the progress window and the finished connection is made just once.
update::UpdateInstaller& Application::installer() {
    using namespace update;
    if (m_installer) return *m_installer;
    // The install machinery and its progress window come into being with the first accepted offer.
    m_updateProgress = std::make_unique<UpdateProgressPanel>();

    UpdateInstaller::Deps install;
    install.client = m_web.get();
    install.prompter = m_updatePrompter.get();
    install.progress = m_updateProgress.get();
    const platform::Platform::WebServices& web = m_platform.web;
    install.checkUrl = web.onOrigin(web.update, UpdateHost::checkUrl());
    install.acceptedManifestFile = acceptedManifestPath(m_updateStateDir);
    install.downloadBase = web.onOrigin(web.update, UpdateHost::downloadBase());
    install.pageUrl = UpdateHost::pageUrl();
    install.hostName = UpdateHost::name();
    install.runningVersion = QString(TESSAL_VERSION);
    install.place = m_installPlace;
    install.publicKey = buildPublicKey();
    install.logFile = updateLogPath(m_updateStateDir);
    install.resultFile = updateResultPath(m_updateStateDir);
    install.maxArchiveBytes = UpdateHost::maxArchiveBytes();
    install.openUrl = [this](const QUrl& page) { openUrl(page); };
    install.relaunch = [quit = m_host.quit](const QString& executable) {
        // The new copy waits for this one to end before it claims the session.
        QProcess::startDetached(executable, {QStringLiteral("--after-update"),
                                             QString::number(QCoreApplication::applicationPid())});
        if (quit) quit();
    };
    m_installer = std::make_unique<UpdateInstaller>(std::move(install));
    // Tells the checker that the attempt is over. The checker is the context object, so the
    // connection goes away with it. It exists by now because the constructor makes it, long before
    // an offer can be accepted.
    QObject::connect(m_installer.get(), &UpdateInstaller::finished, m_checker.get(),
                     [checker = m_checker.get()] { checker->installFinished(); });
    return *m_installer;
}

void Application::start() {
    // Once the event loop runs, as a finished launch.
    QTimer::singleShot(0, this, &Application::finishLaunching);
}

// Forwards to the delegate, which holds the one trace function. Set it before the event loop first
// turns, or the start-up steps will already have gone by unrecorded.
void Application::setTrace(std::function<void(const QString& step)> trace) {
    m_delegate->setTrace(std::move(trace));
}

void Application::step(const QString& name) const {
    m_delegate->step(name);
}

void Application::finishLaunching() {
    // Calling start() twice queues two calls. The first sets the flag and does the work, the
    // second returns here, so timers and observers are not set up twice.
    if (m_started) return;
    m_started = true;
    AppDelegate& delegate = *m_delegate;
    // Runs ahead of the table and has no step name of its own, so it does not show as an entry
    // from the loop below.
    delegate.mirrorLaunchAtLogin();
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The table order is the launch order. The status item comes before the popover, and the
    // stores are started before the delegate subscribes to them. The lambdas hold the local
    // delegate reference and this, and the table is gone when the function returns, so none of
    // them may be kept for later.
    const Step steps[] = {
        // 1. The weather store asks for a fix and a forecast.
        {"weather.start", [this] { m_weather->start(); }},
        // 2., 3. The stores: a timer at the current interval and a poll at once; the process sampler.
        {"power.start", [this] { m_power->start(); }},
        {"processes.start", [this] { m_processes->start(); }},
        // 4. Sleep and wake, for the life of the process.
        {"observe.sleepWake", [&delegate] { delegate.observeSleepAndWake(); }},
        // 5. The application menu and its key equivalents.
        {"mainMenu", [&delegate] { delegate.buildMainMenu(); }},
        // 6. The system battery item.
        {"systemBattery.hide", [&delegate] { delegate.hideSystemBattery(); }},
        // 7. The status item, drawn once.
        {"statusItem.create", [&delegate] { delegate.createStatusItem(); }},
        // 8. The popover, sized and built ahead of the first click.
        {"popover.warm", [&delegate] { delegate.createPopover(); }},
        // 9. Escape and Ctrl+W close the popover.
        {"keyMonitor", [&delegate] { delegate.installKeyMonitor(); }},
        // 10. The close-popover notice; Low Power Mode switched redraws at once.
        {"observe.closePopover+lowPower", [&delegate] { delegate.observeClosePopoverAndLowPower(); }},
        // 11. The power store's four fields.
        {"subscribe.power", [&delegate] { delegate.subscribeToPowerStore(); }},
        // 12. The periodic redraw.
        {"titleTimer.start", [&delegate] { delegate.startTitleTimer(); }},
        // 13. The other internal notifications and the display settings.
        {"observe.notifications", [&delegate] { delegate.observeNotifications(); }},
    };
    for (const Step& s : steps) {
        // The name is traced after the work has returned. A trace that ends at "mainMenu"
        // therefore means that the menu was built and that hiding the system battery item did not
        // complete.
        s.run();
        step(QLatin1String(s.name));
    }
    // 14. The launch-time update steps: the previous attempt's report, then the silent check.
    m_host.clock->singleShot(AppDelegate::kUpdateCheckDelay, this, [this] {
        // Both calls wait for the delay, so neither competes with the launch itself. The report of
        // an earlier attempt comes before the new check.
        m_checker->checkPendingUpdateResult();
        step(QStringLiteral("updates.reportPending"));
        m_checker->checkSilently();
        step(QStringLiteral("updates.checkOnLaunch"));
    });
    // Traced as soon as the timer is set, so this name appears before "updates.reportPending" and
    // "updates.checkOnLaunch", which follow only when the delay has run out.
    step(QStringLiteral("updates.schedule"));
}

} // namespace tessal
