// Renders the menu panel in each of its states from fixed data (no live stores) into the build
// folder's screens/ at scale 2, for people to look at.

#include "app/DisplayPrefs.h"
#include "app/SystemBatteryMenuHider.h"
#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Queue.h"
#include "base/Settings.h"
#include "net/HttpClient.h"
#include "panel/MainRoot.h"
#include "panel/MenuPanelModel.h"
#include "panel/OnboardingSheet.h"
#include "panel/PanelLabel.h"
#include "panel/PanelSettings.h"
#include "panel/SettingsBlock.h"
#include "panel/VornWeatherSection.h"
#include "platform/fake/FakeDesktopIntegration.h"
#include "platform/fake/FakeLocationSource.h"
#include "shell/Popover.h"
#include "ui/Icons.h"
#include "ui/Screenshot.h"
#include "ui/Theme.h"
#include "weather/WeatherStore.h"

#include "FakeClock.h"
#include "TestExecutors.h"
#include "TestWebServer.h"

#include <QFileInfo>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>

using namespace tessal;

using test::HeldExecutor;
using test::InlineExecutor;

namespace {

ProcEnergy proc(qint32 pid, const QString& name, double cpu, const QString& path) {
    ProcEnergy p;
    p.id = pid;
    p.name = name;
    p.cpuPercent = cpu;
    p.path = path;
    return p;
}

// A deterministic stand-in for desktop-entry icons: a rounded square in a colour of the name, with
// its initial.
QIcon fixtureIcon(const QString& path, const QString& name) {
    // Rows without a path, such as the kworker entry, take the generic icon.
    if (path.isEmpty()) return ui::genericAppIcon();
    QPixmap pm(96, 96);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // qHash is called without a seed argument, so the random per-process hash seed does not enter
    // and a name keeps its colour from run to run. The remainder lies in 0 to 359, the hue range
    // fromHsv accepts.
    const int hue = static_cast<int>(qHash(name) % 360);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(6, 6, 84, 84), 20, 20);
    p.fillPath(shape, QColor::fromHsv(hue, 150, 210));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(52);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(6, 6, 84, 84), Qt::AlignCenter, name.left(1).toUpper());
    return QIcon(pm);
}

// The input of one render. Panel keeps its own copy, but weather is only borrowed: the store must
// outlive the panel that shows it.
struct Scene {
    PowerState power;
    QList<ProcEnergy> top;
    bool lowPower = false;
    bool onboardingSeen = true;
    bool analysisCompletes = true;
    WeatherStore* weather = nullptr; // the weather section, when set
};

// The arguments are the values that differ between states; cycle count and health are the same in
// each render.
PowerState battery(int level, bool charging, bool onAC, const QString& time, const QString& status,
                   double watts) {
    PowerState s;
    s.batteryPresent = true;
    s.levelPercent = level;
    s.isCharging = charging;
    s.isOnAC = onAC;
    s.timeText = time;
    s.statusText = status;
    s.packageWatts = watts;
    s.cycleCount = 412;
    s.healthPercent = 91;
    return s;
}

// The last entry has no path, so the list also shows a row with the generic icon.
QList<ProcEnergy> someApps() {
    return {
        proc(4211, QStringLiteral("firefox-esr"), 92.0, QStringLiteral("/usr/lib/firefox-esr/firefox-esr")),
        proc(1804, QStringLiteral("gnome-shell"), 31.5, QStringLiteral("/usr/bin/gnome-shell")),
        proc(9032, QStringLiteral("kworker/u16:2-events_unbound"), 6.0, QString()),
    };
}

// Sorted by falling CPU use and longer than the list the panel shows, so the cut after the fifth
// entry can be checked. The first two entries share one path but have different names.
QList<ProcEnergy> eightApps() {
    return {
        proc(4211, QStringLiteral("firefox-esr"), 140.0, QStringLiteral("/usr/lib/firefox-esr/firefox-esr")),
        proc(5120, QStringLiteral("Isolated Web Content"), 88.0,
             QStringLiteral("/usr/lib/firefox-esr/firefox-esr")),
        proc(1804, QStringLiteral("gnome-shell"), 44.0, QStringLiteral("/usr/bin/gnome-shell")),
        proc(7781, QStringLiteral("code"), 27.0, QStringLiteral("/usr/share/code/code")),
        proc(2290, QStringLiteral("pipewire-pulse"), 12.5, QStringLiteral("/usr/bin/pipewire-pulse")),
        proc(3301, QStringLiteral("tracker-miner-fs-3"), 9.0,
             QStringLiteral("/usr/libexec/tracker-miner-fs-3")),
        proc(9032, QStringLiteral("kworker/u16:2-events_unbound"), 4.0, QString()),
        proc(6610, QStringLiteral("evolution-calendar-factory"), 1.5,
             QStringLiteral("/usr/libexec/evolution")),
    };
}

// One panel over its own settings file, bus, fakes and model.
class Panel {
public:
    // Works from the inside out: settings and fakes get their values first, then PanelSettings and
    // the model are built over them, and MainRoot comes last because its options point to both. A
    // value set after the root exists would not be covered by the first build.
    explicit Panel(const Scene& scene)
        : m_scene(scene), m_settings(m_dir.filePath(QStringLiteral("settings.json"))) {
        m_settings.setBool(kOnboardingSeen, scene.onboardingSeen);
        m_settings.setString(kMenuBarDisplayMode, QStringLiteral("percent"));
        m_battery.setSupported(false);
        m_launcher.setBatterySettingsCommands(
            {{QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("power")}}});
        m_login.setStatus(platform::LoginItemStatus::enabled);

        PanelServices services;
        services.settings = &m_settings;
        services.bus = &m_bus;
        services.display = &m_display;
        services.batteryItem = &m_battery;
        services.batteryHider = &m_batteryHider;
        services.loginService = &m_login;
        services.settingsLauncher = &m_launcher;
        services.clock = &m_clock;
        services.whyLastHour = [] {};
        // Decides whether the top apps analysis ends. The inline executor runs the job as it is
        // handed over, while nothing in this class releases the held one, so the list stays in its
        // loading state for as long as the panel lives.
        services.analysisQueue = scene.analysisCompletes
                                     ? std::shared_ptr<Executor>(std::make_shared<InlineExecutor>())
                                     : std::shared_ptr<Executor>(m_held);
        services.mainQueue = std::make_shared<InlineExecutor>();
        services.quitApplication = [] {};
        m_panelSettings = std::make_unique<PanelSettings>(services);

        MenuPanelModel::Sources sources;
        // The three sources capture this and read m_scene at each call, so a Panel has to stay
        // where it was built; moving one would leave them with a stale pointer.
        sources.power = [this] { return m_scene.power; };
        sources.topProcesses = [this] { return m_scene.top; };
        sources.lowPowerMode = [this] { return m_scene.lowPower; };
        m_model = std::make_unique<MenuPanelModel>(sources);
        // Fills the model before the root is built on it, so the render does not depend on a timer
        // firing.
        m_model->refreshNow();

        MainRootOptions options;
        options.model = m_model.get();
        options.settings = m_panelSettings.get();
        options.bus = &m_bus;
        options.criticalPct = 20;
        options.appIcons = &fixtureIcon;
        // Any path that isn't empty counts as existing, which keeps the render independent of the
        // programs installed on the machine.
        options.fileExists = [](const QString& path) { return !path.isEmpty(); };
        // Without a store the option stays unset and the panel is built without this section. The
        // lambda copies the raw pointer, not the store.
        if (WeatherStore* weather = scene.weather)
            options.weatherSection = [weather](QWidget* parent) -> QWidget* {
                return new VornWeatherSection(*weather, parent);
            };
        // The same 300 by 480 for each scene. Content that is taller has to be scrolled to, as the
        // top apps and settings tests do.
        root = std::make_unique<MainRoot>(300, 480, options);
        root->show();
        root->refresh();
    }

    std::unique_ptr<MainRoot> root;

private:
    Scene m_scene;
    // From here on the order of declaration matters: m_settings takes its file from m_dir,
    // m_display takes m_settings, and m_batteryHider takes the battery, the settings and the
    // clock. Members are built in this order, so each must stand below those it uses.
    QTemporaryDir m_dir;
    Settings m_settings;
    AppBus m_bus;
    DisplayPrefs m_display{m_settings};
    platform::FakeSystemBatteryItem m_battery;
    platform::FakeLoginItemService m_login;
    platform::FakeSettingsLauncher m_launcher;
    test::FakeClock m_clock;
    SystemBatteryMenuHider m_batteryHider{m_battery, m_settings, m_clock};
    std::shared_ptr<HeldExecutor> m_held = std::make_shared<HeldExecutor>();
    std::unique_ptr<PanelSettings> m_panelSettings;
    std::unique_ptr<MenuPanelModel> m_model;
};

// A weather store over a scripted location source and a loopback forecast server that answers
// with `reply`; fix() delivers a point and waits for the store to show the answer.
struct Weather {
    // The store is created in the body because it needs the server's URL, which is asked for after
    // listen(). A failed listen() is only recorded in listening, so the test has to check it.
    Weather(platform::LocationStatus status, const test::TestReply& reply) : location(status) {
        server.on(QStringLiteral("/v1/forecast"), reply);
        listening = server.listen();
        store = std::make_unique<WeatherStore>(
            WeatherStore::Deps{&location, &http, &clock, server.url(QString())});
    }
    // QSignalSpy::wait counts only signals that arrive while it waits, so the answer has to come
    // through the event loop after deliverFix returns. The result is false if no change arrives
    // within 30 seconds.
    bool fix() {
        QSignalSpy spy(store.get(), &WeatherStore::changed);
        location.deliverFix(48.1372, 11.5755);
        return spy.wait(30000);
    }

    test::TestWebServer server;
    bool listening = false;
    platform::FakeLocationSource location;
    // The forecast server of the test speaks plain HTTP on loopback, which a client limited to
    // HTTPS needs an explicit exception for.
    HttpClient http{HttpClientOptions::httpsOnly().withLoopbackHttp()};
    test::FakeClock clock;
    // Declared last and so destroyed first: the store holds pointers to location, http and clock,
    // which must still exist when it goes.
    std::unique_ptr<WeatherStore> store;
};

} // namespace

// Each test describes a Scene, builds a fresh Panel from it, brings the part of interest into view
// and saves the image. The text check comes before the save, so a picture is written only when the
// expected labels are there.
class TestPanelScreens : public QObject {
    Q_OBJECT

    // Every text a reader of the panel meets, in the column's order (visible labels only).
    static QStringList shownTexts(QWidget* root) {
        QStringList out;
        for (PanelLabel* label : root->findChildren<PanelLabel*>())
            if (label->isVisibleTo(root) && !label->text().isEmpty()) out << label->text();
        return out;
    }

    // The render, after checking that each of `expected` is on it for a reader to see.
    void saveShowing(MainRoot* root, const QString& name, const QStringList& expected) {
        const QStringList shown = shownTexts(root);
        for (const QString& text : expected)
            QVERIFY2(shown.contains(text),
                     qPrintable(name + QStringLiteral(": no \"") + text + QStringLiteral("\" in ") +
                                shown.join(QStringLiteral(" | "))));
        save(root, name);
    }

    // An empty file name is how saveScreenshot reports failure here. The size check then catches a
    // file that was created but holds nothing.
    void save(MainRoot* root, const QString& name) {
        const QString file = ui::saveScreenshot(root, QStringLiteral("panel-") + name);
        QVERIFY2(!file.isEmpty(), qPrintable(name));
        const QFileInfo info(file);
        QVERIFY2(info.exists(), qPrintable(file));
        QVERIFY2(info.size() > 0, qPrintable(file));
    }

private Q_SLOTS:
    // The panel as the app shows it: its style and palette.
    void initTestCase() { ui::installTheme(*qApp); }

    void batteryStates_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<PowerState>("power");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<QStringList>("expected");

        // The time text goes in as "3h 12m left" and must come out split: the title "Time
        // Remaining" and the bare value "3h 12m".
        QTest::newRow("discharging") << QStringLiteral("discharging")
                                     << battery(57, false, false, QStringLiteral("3h 12m left"),
                                                QStringLiteral("On battery · 8.4 W"), 8.4)
                                     << false
                                     << QStringList{
                                            "57%",     "Discharging", "Time Remaining",        "3h 12m",
                                            "Battery", "8.4 W",       "Open Battery Settings…"};
        // The same split while charging: "1h 5m to full" gives the title "Time to Full" and the
        // value "1h 5m".
        QTest::newRow("charging") << QStringLiteral("charging")
                                  << battery(76, true, true, QStringLiteral("1h 5m to full"),
                                             QStringLiteral("Charging"), 12.3)
                                  << false
                                  << QStringList{"76%", "Charging", "Time to Full", "1h 5m", "Power Adapter"};
        // On AC, not charging and at 100 percent, which must read as fully charged rather than as
        // discharging.
        QTest::newRow("full-on-ac") << QStringLiteral("full-on-ac")
                                    << battery(100, false, true, QStringLiteral("On AC power"),
                                               QStringLiteral("Full · on AC"), 5.1)
                                    << false << QStringList{"100%", "Fully Charged", "Power Adapter"};
        // Built by hand instead of through battery(), which always sets batteryPresent. The level
        // keeps its default, and the panel must show a dash in its place.
        PowerState desktop;
        desktop.batteryPresent = false;
        desktop.isOnAC = true;
        desktop.statusText = QStringLiteral("No battery");
        desktop.packageWatts = 21.7;
        QTest::newRow("no-battery") << QStringLiteral("no-battery") << desktop << false
                                    << QStringList{"—", "Desktop · AC only", "21.7 W"};
        // The low power flag is not part of PowerState; it reaches the panel through the model's
        // separate lowPowerMode source.
        QTest::newRow("low-power") << QStringLiteral("low-power")
                                   << battery(34, false, false, QStringLiteral("1h 48m left"),
                                              QStringLiteral("On battery · 4.0 W"), 4.0)
                                   << true << QStringList{"34%", "Low Power Mode", "On", "1h 48m"};
        // Level 8 lies below the criticalPct of 20 that Panel passes on. The labels only confirm
        // the numbers; any difference in colour is for the person looking at the image.
        QTest::newRow("critical") << QStringLiteral("critical")
                                  << battery(8, false, false, QStringLiteral("24 min left"),
                                             QStringLiteral("On battery · 9.6 W"), 9.6)
                                  << false << QStringList{"8%", "24 min", "9.6 W"};
    }

    void batteryStates() {
        QFETCH(QString, name);
        QFETCH(PowerState, power);
        QFETCH(bool, lowPower);
        QFETCH(QStringList, expected);
        Scene scene;
        scene.power = power;
        scene.lowPower = lowPower;
        scene.top = someApps();
        Panel panel(scene);
        // The top app and the quit entry are added to each row's texts, so a state that pushed
        // either of them out of the panel would fail.
        saveShowing(panel.root.get(), name, expected + QStringList{"firefox-esr", "Quit Tessal Vorn"});
    }

    void topApps_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<ProcEnergy>>("apps");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("expected");

        // Has the same empty list as the row below. Only the unfinished analysis tells "Loading…"
        // from "None".
        QTest::newRow("loading") << QStringLiteral("top-apps-loading") << QList<ProcEnergy>{} << false << 0
                                 << QStringList{"Loading…"};
        QTest::newRow("none") << QStringLiteral("top-apps-none") << QList<ProcEnergy>{} << true << 0
                              << QStringList{"None"};
        // Eight apps go in and five rows come out. pipewire-pulse, at 12.5 percent, is the fifth,
        // so its presence shows that the cut is not made too early. "Isolated Web Content" keeps a
        // row of its own although it shares its path with firefox-esr.
        QTest::newRow("eight") << QStringLiteral("top-apps-eight") << eightApps() << true << 5
                               << QStringList{"firefox-esr", "Isolated Web Content", "pipewire-pulse"};
    }

    void topApps() {
        QFETCH(QString, name);
        QFETCH(QList<ProcEnergy>, apps);
        QFETCH(bool, completes);
        QFETCH(int, rows);
        QFETCH(QStringList, expected);
        Scene scene;
        scene.power =
            battery(57, false, false, QStringLiteral("3h 12m left"), QStringLiteral("On battery"), 8.4);
        scene.top = apps;
        scene.analysisCompletes = completes;
        Panel panel(scene);
        QCOMPARE(panel.root->topAppRows().size(), rows);
        // The list sits below the fold of a 480-high panel: scroll it into view.
        QWidget* content = panel.root->scrollArea()->widget();
        // The content needs its final size first, otherwise the position of the title below would
        // be measured in an outdated layout.
        content->adjustSize();
        const int titleY = panel.root->topAppsTitle()->mapTo(content, QPoint(0, 0)).y();
        // Leaves 120 pixels above the title: a title at 600 would set the bar to 480. The scroll
        // bar limits the value to its own range, so a title near the top or the end of the content
        // does no harm.
        panel.root->scrollArea()->verticalScrollBar()->setValue(titleY - 120);
        saveShowing(panel.root.get(), name, expected);
    }

    void settingsOpen() {
        Scene scene;
        scene.power =
            battery(57, false, false, QStringLiteral("3h 12m left"), QStringLiteral("On battery"), 8.4);
        scene.top = someApps();
        Panel panel(scene);
        panel.root->setShowMore(true);
        // Opening the block starts an animation. Jumping to its end lets the visibility check and
        // the render see the full height rather than a frame on the way.
        panel.root->settingsBlock()->finishAnimation();
        QVERIFY(panel.root->settingsBlock()->isVisible());
        QScrollBar* bar = panel.root->scrollArea()->verticalScrollBar();
        panel.root->scrollArea()->widget()->adjustSize();
        // Pending layout work has to run first, because the next line relies on a maximum that
        // already includes the opened settings.
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
        saveShowing(panel.root.get(), QStringLiteral("settings-open"),
                    {"Menu bar shows", "Launch at Login", "Warn on fast drain", "Critical battery at 20%",
                     "Hide Settings"});
    }

    void popoverSettingsOpen_data() {
        // The height the popover may grow to. With 900 the open settings fit; with 560 they do
        // not, and the rest must be reached by scrolling.
        QTest::addColumn<int>("screenRoom");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("grown") << 900 << false;
        QTest::newRow("scrolling") << 560 << true;
    }

    void popoverSettingsOpen() {
        // The panel in its window, settings open: it grows to show "Quit Tessal Vorn", or, where
        // the screen is too low, shows its scroll bar.
        QFETCH(int, screenRoom);
        QFETCH(bool, scrolls);
        Scene scene;
        scene.power =
            battery(57, false, false, QStringLiteral("3h 12m left"), QStringLiteral("On battery"), 8.4);
        scene.top = someApps();
        Panel panel(scene);
        // The plain pointer is kept because the factory below empties panel.root; using panel.root
        // after warm() would dereference null.
        MainRoot* root = panel.root.get();
        // Declared after panel and so destroyed before it: the root, by then a child of the
        // popover, goes while the model and settings it points to still exist.
        Popover popover;
        // Hands the root over for good, so it can serve a single build. A second call would return
        // null.
        popover.setContentFactory([&panel](int, int) { return panel.root.release(); });
        popover.setMaximumPanelHeight(screenRoom);
        popover.applySize(QSize(300, 520));
        popover.warm();
        popover.show();
        QCOMPARE(popover.height(), 520);
        root->setShowMore(true);
        root->settingsBlock()->finishAnimation();
        // The window may follow the new content height only after some events, so the comparison
        // is retried. The expected height is what the root prefers, capped by the room: at 560 a
        // taller root leaves the popover 560 high.
        QTRY_COMPARE(popover.height(), std::min(root->preferredHeight(), screenRoom));
        // Lets the scroll area settle at the new height before the visibility of its bar is read.
        QCoreApplication::processEvents();
        QCOMPARE(root->scrollArea()->verticalScrollBar()->isVisible(), scrolls);
        const QString file = ui::saveScreenshot(&popover, QStringLiteral("popover-settings-") +
                                                              QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(!file.isEmpty());
    }

    void weatherStates_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<platform::LocationStatus>("status");
        QTest::addColumn<int>("replyStatus"); // 0: no fix is delivered
        QTest::addColumn<QString>("summary");
        // Without a fix the store has no point to ask a forecast for, so the summary remains at
        // the waiting text.
        QTest::newRow("locating") << QStringLiteral("locating") << platform::LocationStatus::notDetermined
                                  << 0 << QStringLiteral("Locating…");
        QTest::newRow("denied") << QStringLiteral("denied") << platform::LocationStatus::denied << 0
                                << QStringLiteral("Location off");
        // Shows two conversions: 21.6 degrees is rounded to 22, and weather code 2 becomes "Partly
        // cloudy".
        QTest::newRow("good") << QStringLiteral("good") << platform::LocationStatus::authorized << 200
                              << QStringLiteral("22°C · Partly cloudy");
        // Location is allowed and a fix arrives, so the failure comes from the forecast server
        // alone.
        QTest::newRow("error") << QStringLiteral("error") << platform::LocationStatus::authorized << 500
                               << QStringLiteral("Weather error");
    }

    void weatherStates() {
        QFETCH(QString, name);
        QFETCH(platform::LocationStatus, status);
        QFETCH(int, replyStatus);
        QFETCH(QString, summary);
        // The two raw strings join into one JSON object. Status 500 comes with an HTML page, as a
        // failing server might send, so the body offers nothing to parse. The rows with 0 get that
        // page as well, but they deliver no fix.
        const QByteArray body =
            replyStatus == 200 ? QByteArray(R"({"current":{"temperature_2m":21.6,"relative_humidity_2m":40,)"
                                            R"("weather_code":2,"wind_speed_10m":12.4}})")
                               : QByteArray("<html><h1>Internal Server Error</h1></html>");
        // Must outlive the panel, whose weather section refers to the store; the order of
        // declaration takes care of that.
        Weather weather(status, test::TestReply{replyStatus, {}, body});
        QVERIFY(weather.listening);
        Scene scene;
        scene.power =
            battery(57, false, false, QStringLiteral("3h 12m left"), QStringLiteral("On battery"), 8.4);
        scene.top = someApps();
        scene.weather = weather.store.get();
        Panel panel(scene);
        // The fix comes after the panel was built, so the section has to pick up the change by
        // itself for the summary to be found on it.
        if (replyStatus != 0) QVERIFY(weather.fix());
        QCOMPARE(weather.store->summary(), summary);
        saveShowing(panel.root.get(), QStringLiteral("weather-") + name,
                    {QStringLiteral("Weather"), summary});
    }

    void onboarding() {
        Scene scene;
        scene.power =
            battery(57, false, false, QStringLiteral("3h 12m left"), QStringLiteral("On battery"), 8.4);
        scene.top = someApps();
        // Panel writes this into its settings before it builds the root, which is when the sheet
        // has to appear.
        scene.onboardingSeen = false;
        Panel panel(scene);
        QVERIFY(panel.root->onboardingSheet());
        QVERIFY(panel.root->onboardingSheet()->isVisible());
        // The tips are read from the sheet itself, so the check is that each one is shown in the
        // panel, whatever its wording.
        QStringList tips;
        for (PanelLabel* label : panel.root->onboardingSheet()->textLabels())
            tips << label->text();
        saveShowing(panel.root.get(), QStringLiteral("onboarding"), tips);
    }
};

QTEST_MAIN(TestPanelScreens)
#include "tst_panelscreens.moc"
