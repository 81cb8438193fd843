#pragma once

#include "dashboard/DashboardCustomizePanel.h"
#include "dashboard/DashboardModel.h"
#include "history/DrainLog.h"
#include "ui/MonitorSection.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tessal {
class AppBus;
class OnboardingSheet;
class Settings;
} // namespace tessal

namespace tessal::ui {
class MonitorSection;
}

namespace tessal::dashboard {

class DashboardCustomizePanel;
class DashboardFooter;
class DashboardHeader;
class DashboardHero;
class DashboardKeyCatcher;
class AppsContent;
class EnergyModeContent;
class RowsBox;
class WhyAnalysis;
class WhyContent;

// What the dashboard reads and what its buttons do. Every function may be empty.
struct DashboardSources {
    std::function<PowerState()> power;
    std::function<QList<ProcEnergy>()> topProcesses;
    // Read afresh each time it is asked.
    std::function<bool()> lowPowerMode;
    // The last-hour drain analysis; runs on a worker thread.
    std::function<WhyDrain()> whyLastHour;
    // What the drain log is now (a worker thread asks); none: every 20 s tick reads it again.
    std::function<DrainLog::Stamp()> logStamp;
    std::function<bool()> kolvaneInstalled;
    std::function<void()> openKolvane;
    std::function<void()> openBatterySettings;
    std::function<void()> checkForUpdates;
    // Told whether the window shows the full app list (so the list holds eight entries); none: nobody.
    std::function<void(bool)> showsFullAppList;
};

// The content of the dashboard window: a card column (header, hairline, and a scrolling stack of
// the hero card, the Power, Energy Mode, apps and why cards as the preferences ask, and the footer)
// and, on demand, the 280-px layout panel behind a 1-px divider at its right. The column is at
// least as wide as the preferences' card width and fills what the window leaves.
//
// Any change of the stores (powerChanged(), processesChanged()) or the preferences rebuilds it on
// the next turn of the event loop, touching only what changed. The drain analysis is refreshed each
// time it appears and by "Refresh analysis", and every 20 s when the log changed since the last
// read, off the main thread. The Low Power Mode flag
// is read afresh on appearing and on lowPowerChanged(). The first appearance seeds the preferences
// once; the welcome sheet covers it until dismissed. Escape closes the layout panel, else posts
// tessalCloseDashboard; Ctrl+, and tessalToggleCustomize toggle the panel. Main thread only.
class DashboardRoot final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnalysisPeriodMs = 20000;
    static constexpr int kPanelDivider = 1;
    static constexpr int kScrollBarWidth = 6;

    DashboardRoot(DashboardPrefs& prefs, Settings& settings, AppBus& bus, DashboardSources sources,
                  QWidget* parent = nullptr);
    ~DashboardRoot() override;

    bool showCustomize() const { return m_showCustomize; }
    void setShowCustomize(bool show);
    void toggleCustomize() { setShowCustomize(!m_showCustomize); }
    bool showOnboarding() const { return m_showOnboarding; }
    bool lowPower() const { return m_lowPower; }
    const WhyDrain& why() const;
    WhyAnalysis* analysis() const { return m_why; }
    // The inputs of the next build.
    DashboardInputs inputs() const;

    // Builds the view afresh now.
    void refresh();
    void scheduleRefresh();
    // The appearance steps (run on every show).
    void appeared();
    // Escape, as the key does.
    void escape();

    // The parts, for tests and screenshots.
    DashboardHeader* header() const { return m_header; }
    DashboardHero* hero() const { return m_hero; }
    ui::MonitorSection* powerCard() const { return m_powerCard; }
    ui::MonitorSection* energyModeCard() const { return m_energyCard; }
    ui::MonitorSection* appsCard() const { return m_appsCard; }
    ui::MonitorSection* whyCard() const { return m_whyCard; }
    RowsBox* powerRows() const { return m_powerRows; }
    EnergyModeContent* energyModeContent() const { return m_energyContent; }
    AppsContent* appsContent() const { return m_appsContent; }
    WhyContent* whyContent() const { return m_whyContent; }
    DashboardFooter* footer() const { return m_footer; }
    DashboardCustomizePanel* customizePanel() const { return m_panel; }
    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    OnboardingSheet* onboardingSheet() const { return m_onboarding; }

public Q_SLOTS:
    void powerChanged() { scheduleRefresh(); }
    void processesChanged() { scheduleRefresh(); }
    void lowPowerChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void applyPresence(const CardPresence& presence);
    void placeCards();
    void presentOnboarding();
    void dismissOnboarding();
    void readLowPower();
    void growWindowToFit();

    DashboardPrefs& m_prefs;
    Settings& m_settings;
    AppBus& m_bus;
    DashboardSources m_sources;
    WhyAnalysis* m_why = nullptr;
    DashboardKeyCatcher* m_keys = nullptr;
    bool m_lowPower = false;
    bool m_showCustomize = false;
    bool m_toldFullAppList = false; // what showsFullAppList was last told
    void tellFullAppList(bool shown);
    bool m_showOnboarding = false;
    bool m_refreshPending = false;

    QHBoxLayout* m_row = nullptr;
    QWidget* m_column = nullptr;
    DashboardHeader* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_stack = nullptr;
    DashboardHero* m_hero = nullptr;
    QPointer<ui::MonitorSection> m_powerCard;
    QPointer<ui::MonitorSection> m_energyCard;
    QPointer<ui::MonitorSection> m_appsCard;
    QPointer<ui::MonitorSection> m_whyCard;
    RowsBox* m_powerRows = nullptr;
    EnergyModeContent* m_energyContent = nullptr;
    AppsContent* m_appsContent = nullptr;
    WhyContent* m_whyContent = nullptr;
    DashboardFooter* m_footer = nullptr;
    QWidget* m_divider = nullptr;
    QPointer<DashboardCustomizePanel> m_panel;
    OnboardingSheet* m_onboarding = nullptr;
};

} // namespace tessal::dashboard
