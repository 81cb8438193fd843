// How long a view takes to come up: from asking for it to the end of its first paint, offscreen,
// the median over 20 cycles after one warm-up, for the menu panel and for the dashboard (with a
// 14-day drain log in place); and the main thread's share of one 20 s dashboard tick (starting the
// analysis, then applying its result). Last line:
// "popover_open_ms P dashboard_open_ms D tick_main_ms T".

#include "FakeClock.h"
#include "SyntheticDrainLog.h"
#include "app/DisplayPrefs.h"

#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Queue.h"
#include "base/Settings.h"
#include "dashboard/DashboardPrefs.h"
#include "dashboard/DashboardRoot.h"
#include "dashboard/WhyAnalysis.h"
#include "history/DrainLog.h"
#include "panel/MainRoot.h"
#include "panel/MenuPanelModel.h"
#include "panel/PanelSettings.h"
#include "platform/fake/FakeDesktopIntegration.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tessal;

namespace {

constexpr double kNow = 1'790'000'000;
constexpr int kCycles = 20;

PowerState discharging() {
    PowerState p;
    p.batteryPresent = true;
    p.levelPercent = 62;
    p.chargeWatts = 7.8;
    p.packageWatts = 6.2;
    p.packageSource = QStringLiteral("sensor");
    p.batterySourcesUsed = QStringLiteral("UPower");
    p.timeText = QStringLiteral("3h 12m");
    p.remainingMinutes = 192;
    for (int i = 0; i < 60; ++i)
        p.wattHistorySpark.append(5 + (i % 7));
    return p;
}

QList<ProcEnergy> processes() {
    QList<ProcEnergy> list;
    for (int i = 0; i < 8; ++i)
        list.append(ProcEnergy{1000 + i,
                               QStringLiteral("process-%1").arg(i),
                               {},
                               10.0 / (i + 1),
                               40.0 / (i + 1),
                               0.1,
                               3.0 / (i + 1),
                               {}});
    return list;
}

// Shows the widget and paints it once, as the first frame does.
void firstPaint(QWidget* w) {
    w->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w->repaint();
}

// The median time from making a view to the end of its first paint; taking it down afterwards
// (which waits for a dashboard's analysis under way) is not counted.
template <typename Make> double medianOpenMs(int cycles, Make&& make) {
    std::vector<double> ms;
    for (int i = 0; i <= cycles; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto view = make();
        firstPaint(view.get());
        if (i > 0) ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6); // the first warms up
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

QByteArray fmt(double v) {
    return QByteArray::number(v, 'f', 3);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::installTheme(app);
    QTemporaryDir dir;
    test::FakeClock clock{1000.0, kNow};
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    settings.setBool(kOnboardingSeen, true);
    AppBus bus;
    DisplayPrefs display(settings);
    const PowerState power = discharging();
    const QList<ProcEnergy> top = processes();

    // The menu panel.
    platform::FakeSystemBatteryItem battery;
    platform::FakeLoginItemService login;
    platform::FakeSettingsLauncher launcher;
    PanelServices services;
    services.settings = &settings;
    services.bus = &bus;
    services.display = &display;
    services.batteryItem = &battery;
    services.loginService = &login;
    services.settingsLauncher = &launcher;
    services.clock = &clock;
    services.whyLastHour = [] {};
    services.quitApplication = [] {};
    PanelSettings panelSettings(services);
    MenuPanelModel::Sources sources;
    sources.power = [&] { return power; };
    sources.topProcesses = [&] { return top; };
    sources.lowPowerMode = [] { return false; };
    MenuPanelModel model(sources);
    model.refreshNow();
    MainRootOptions options;
    options.model = &model;
    options.settings = &panelSettings;
    options.bus = &bus;
    options.criticalPct = 20;
    const double popoverMs =
        medianOpenMs(kCycles, [&] { return std::make_unique<MainRoot>(300, 480, options); });

    // The dashboard, over a real drain log of 14 days.
    const QString logPath = dir.filePath(QStringLiteral("drain.jsonl"));
    bench::writeSyntheticDrainLog(logPath, 14, kNow);
    DrainLog log(logPath, clock, 14);
    dashboard::DashboardPrefs prefs(settings, bus);
    prefs.seedFirstAppearance();
    dashboard::DashboardSources dash;
    dash.power = [&] { return power; };
    dash.topProcesses = [&] { return top; };
    dash.lowPowerMode = [] { return false; };
    dash.whyLastHour = [&] { return log.whyLastHour(); };
    dash.kolvaneInstalled = [] { return false; };
    const double dashboardMs = medianOpenMs(kCycles, [&] {
        auto root = std::make_unique<dashboard::DashboardRoot>(prefs, settings, bus, dash);
        root->resize(440, 640);
        return root;
    });

    // One tick: the main thread starts the analysis, then applies the result and rebuilds.
    dashboard::DashboardRoot root(prefs, settings, bus, dash);
    root.resize(440, 640);
    firstPaint(&root);
    std::vector<double> ticks;
    for (int i = 0; i <= kCycles; ++i) {
        QElapsedTimer t;
        t.start();
        root.analysis()->refresh();
        double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        bool applied = false;
        QMetaObject::Connection c =
            QObject::connect(root.analysis(), &dashboard::WhyAnalysis::updated, [&] { applied = true; });
        while (!applied)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(c);
        // The result's rebuild, and the repaint of whatever it changed.
        QElapsedTimer apply;
        apply.start();
        root.refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
        ms += static_cast<double>(apply.nsecsElapsed()) / 1e6;
        if (i > 0) ticks.push_back(ms);
    }
    std::sort(ticks.begin(), ticks.end());
    const double tickMs = ticks[ticks.size() / 2];

    std::printf("popover_open_ms %s dashboard_open_ms %s tick_main_ms %s\n", fmt(popoverMs).constData(),
                fmt(dashboardMs).constData(), fmt(tickMs).constData());
    return 0;
}
