#pragma once

// Machines and a dashboard over them, for the dashboard's window tests.

#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "dashboard/DashboardPrefs.h"
#include "dashboard/DashboardRoot.h"
#include "dashboard/WhyAnalysis.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <memory>

namespace dashfix {

using namespace tessal;
using namespace tessal::dashboard;

inline PowerState discharging() {
    PowerState p;
    p.batteryPresent = true;
    p.levelPercent = 62;
    p.chargeWatts = 7.8;
    p.packageWatts = 6.2;
    p.packageSource = QStringLiteral("sensor");
    p.batterySourcesUsed = QStringLiteral("UPower");
    p.timeText = QStringLiteral("3h 12m");
    p.remainingMinutes = 192;
    p.healthPercent = 91;
    p.cycleCount = 312;
    p.wattHistorySpark = {5.1, 6.0, 7.4, 6.8, 9.2, 8.1, 7.0, 6.2, 7.9, 8.4};
    return p;
}

// Level, health, cycles and package draw carry over from discharging(). The time stands in two
// separate fields, so text and minutes must change together.
inline PowerState charging() {
    PowerState p = discharging();
    p.isCharging = true;
    p.isOnAC = true;
    p.chargeWatts = 24.5;
    p.timeText = QStringLiteral("48m");
    p.remainingMinutes = 48;
    return p;
}

inline PowerState noBattery() {
    PowerState p;
    p.isOnAC = true;
    p.packageWatts = 14.0;
    p.packageSource = QStringLiteral("sensor");
    p.batterySourcesUsed = QStringLiteral("UPower");
    return p;
}

// Names repeat after ten entries but ids keep counting from 1000, so entries stay distinct. Shares
// fall with rank: 48, 24, 16 % for the first three.
inline QList<ProcEnergy> processes(int n) {
    const char* names[] = {"firefox-esr",      "gnome-shell",           "Xorg",        "code",  "pipewire",
                           "tracker-miner-fs", "evolution-data-server", "thunderbird", "slack", "kworker"};
    QList<ProcEnergy> list;
    for (int i = 0; i < n; ++i) {
        ProcEnergy e;
        e.id = 1000 + i;
        e.name = QString::fromLatin1(names[i % 10]);
        e.cpuPercent = 48.0 / (i + 1);
        e.estimatedWatts = 3.2 / (i + 1);
        list.append(e);
    }
    return list;
}

inline WhyDrain drained() {
    WhyDrain w;
    w.dropPercent = 6;
    w.windowLabel = QStringLiteral("last hour");
    w.culprits = {{QStringLiteral("firefox-esr"), 0.62, QStringLiteral("62% of attributed energy samples")},
                  {QStringLiteral("code"), 0.24, QStringLiteral("24% of attributed energy samples")},
                  {QStringLiteral("pipewire"), 0.14, QStringLiteral("14% of attributed energy samples")}};
    w.summary =
        QStringLiteral("firefox-esr was responsible for the largest share of energy use while battery "
                       "dropped ~6% in the last hour.");
    return w;
}

inline WhyDrain noHistory() {
    return noHistoryWhyDrain();
}

// One dashboard over plain values that a test changes at will.
struct Harness {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    AppBus bus;
    std::unique_ptr<DashboardPrefs> prefs;
    PowerState power = discharging();
    QList<ProcEnergy> top = processes(3);
    WhyDrain why = drained();
    bool lowPower = false;
    bool kolvane = false;
    std::atomic<int> analyses = 0;
    int batterySettingsOpened = 0;
    int kolvaneOpened = 0;
    int updateChecks = 0;
    QList<bool> fullAppListTold; // what the root told the store, in order
    std::unique_ptr<DashboardRoot> root;
    std::unique_ptr<QWidget> window; // set by openInWindow()

    // seen: the welcome sheet was dismissed before; seeded: the first-appearance look was applied.
    explicit Harness(bool seen = true, bool seeded = true) {
        // The flags are stored before the prefs and the root are built, so both start from them.
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        if (seen) settings->setBool(kOnboardingSeen, true);
        if (seeded) settings->setBool(kDashboardKolvaneStyleSeeded, true);
        prefs = std::make_unique<DashboardPrefs>(*settings, bus);
    }

    DashboardSources sources() {
        DashboardSources s;
        s.power = [this] { return power; };
        s.topProcesses = [this] { return top; };
        s.lowPowerMode = [this] { return lowPower; };
        // Runs on the analysis thread; tests change `why` only between refreshes.
        s.whyLastHour = [this] {
            ++analyses;
            return why;
        };
        s.kolvaneInstalled = [this] { return kolvane; };
        s.openKolvane = [this] { ++kolvaneOpened; };
        s.openBatterySettings = [this] { ++batterySettingsOpened; };
        s.checkForUpdates = [this] { ++updateChecks; };
        s.showsFullAppList = [this](bool shown) { fullAppListTold.append(shown); };
        return s;
    }

    // Makes the root at `width` wide, shows it and waits for the first analysis and build.
    DashboardRoot* open(int width = 440, int height = 640) {
        // On a second call the new root is built before the old one is destroyed, so both exist
        // for a moment.
        root = std::make_unique<DashboardRoot>(*prefs, *settings, bus, sources());
        root->resize(width, height);
        root->show();
        settle();
        return root.get();
    }

    // Makes the root inside a window of its own, as the application shows it (a window with a
    // minimum of 360 × 420 that the root fills), shows it and waits for the first build. The window
    // owns the root.
    DashboardRoot* openInWindow(int width, int height) {
        window = std::make_unique<QWidget>();
        window->setMinimumSize(360, 420);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = std::make_unique<DashboardRoot>(*prefs, *settings, bus, sources());
        layout->addWidget(root.get());
        window->resize(width, height);
        window->show();
        settle();
        return root.get();
    }

    ~Harness() {
        if (window) (void)root.release(); // the window deletes it
        window.reset();
    }

    void settle() {
        // A timeout leaves settle() right here, skipping the event passes and the refresh, yet
        // open() still returns the root.
        if (root) QTRY_VERIFY(root->analysis()->hasResult());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (root) root->refresh();
    }
};

} // namespace dashfix
