#pragma once

#include "panel/PanelLabel.h"
#include "panel/PanelViewState.h"
#include "panel/TopAppRowView.h"
#include "panel/VolkoDetailRow.h"
#include "panel/VolkoMainRow.h"
#include "panel/VolkoMenuAction.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tessal {

class AppBus;
class MenuPanelModel;
class OnboardingSheet;
class PanelSettings;
class SettingsBlock;

// What a root view works on. The model, the panel's actions and the bus are required and outlive
// the root; the bus is where Escape posts tessalClosePopover.
struct MainRootOptions {
    MenuPanelModel* model = nullptr;
    PanelSettings* settings = nullptr;
    AppBus* bus = nullptr;
    // The slider's starting value; none: the stored critical-battery percent.
    std::optional<double> criticalPct;
    TopAppRowView::IconProvider appIcons;           // the generic application icon
    std::function<bool(const QString&)> fileExists; // QFileInfo::exists
    // The weather and chat sections, placed after the details in this order, each followed by a
    // separator. None: the place, and its separator, stay out.
    std::function<QWidget*(QWidget* parent)> weatherSection;
    std::function<QWidget*(QWidget* parent)> chatSection;
};

// The content of the menu panel's popup: one column of menu-style rows on the panel's dark
// background, made at panelWidth × panelHeight. The column's own height is preferredHeight(), so
// the popup can grow to show it all; where it still does not fit, it scrolls with a slim scroll bar
// in view, and every scroll step repaints the whole window (its rounded corners included). It shows the
// battery group, the details, the top apps, the actions and the expandable settings block, all from
// the menu panel model through the view-state builders: a change the model reports is applied on the
// next turn of the event loop, and only the labels whose text changed are touched; rows are made or
// dropped only when the set of rows changes. Escape posts tessalClosePopover. Each time the panel
// appears it runs the appearance handler and presents the welcome sheet, as an overlay, until it
// has been dismissed with "Got it". Main thread only.
class MainRoot final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int preferredHeight READ preferredHeight NOTIFY preferredHeightChanged)
public:
    static constexpr int kPaddingH = 16;
    static constexpr int kPaddingV = 14;
    static constexpr int kColumnSpacing = 12;
    static constexpr int kGroupSpacing = 8;
    static constexpr int kTopAppsSpacing = 12;
    static constexpr int kTopAppRowSpacing = 6;
    static constexpr int kActionSpacing = 2;
    static constexpr int kPlaceholderPadding = 4;
    static constexpr int kScrollBarWidth = 6;

    MainRoot(int panelWidth, int panelHeight, MainRootOptions options = {}, QWidget* parent = nullptr);
    ~MainRoot() override;

    int panelWidth() const { return m_width; }
    int panelHeight() const { return m_height; }
    // The height that shows the whole column at the panel's width, without scrolling.
    int preferredHeight() const;

    bool showMore() const { return m_showMore; }
    bool showOnboarding() const { return m_showOnboarding; }
    bool whyLoaded() const { return m_whyLoaded; }
    double criticalPct() const { return m_criticalPct; }
    const PanelViewState& viewState() const { return m_state; }
    // The inputs one build reads now (the model's values, the view state, the settings).
    PanelInputs inputs() const;

    // Builds the view state afresh and applies what changed.
    void refresh();
    // Expands or collapses the settings block, with its animation, as the "Settings…" row does.
    void setShowMore(bool show);
    // The appearance handler (called on every show of the panel).
    void appeared();

    // The parts, for tests and screenshots.
    QScrollArea* scrollArea() const { return m_scroll; }
    VolkoMainRow* batteryRow() const { return m_batteryRow; }
    VolkoDetailRow* timeRow() const { return m_timeRow; }
    VolkoDetailRow* appModeRow() const { return m_appModeRow; }
    QList<VolkoDetailRow*> detailRows() const { return m_detailRows; }
    PanelLabel* topAppsTitle() const { return m_topAppsTitle; }
    QList<TopAppRowView*> topAppRows() const { return m_topAppRows; }
    PanelLabel* topAppsPlaceholder() const { return m_placeholder; }
    QList<VolkoMenuAction*> actionRows() const { return m_actionRows; }
    SettingsBlock* settingsBlock() const { return m_settingsBlock; }
    OnboardingSheet* onboardingSheet() const { return m_onboarding; }
    PanelSettings* settings() const { return m_settings; }
    // How many times the top-apps rows or the details rows were made anew.
    int rowRebuilds() const { return m_rowRebuilds; }

Q_SIGNALS:
    // The column grew or shrank (the settings block opening, rows coming and going).
    void preferredHeightChanged(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void scheduleRefresh();
    void applyState(const PanelViewState& state);
    void applyTimeRow(const std::optional<PanelRow>& row);
    void applyDetailRows(const QList<PanelRow>& rows);
    void applyTopApps(const TopAppsSection& section);
    void applySettingsBlock(const SettingsBlockState& block);
    void performAction(PanelAction action);
    void presentOnboarding();
    void dismissOnboarding();
    void connectSettingsBlock();

    int m_width;
    int m_height;
    MainRootOptions m_options;
    MenuPanelModel* m_model;
    PanelSettings* m_settings;
    AppBus* m_bus;

    bool m_showMore = false;
    bool m_showOnboarding = false;
    bool m_whyLoaded = false;
    double m_criticalPct = 0;
    bool m_refreshPending = false;
    bool m_built = false;
    int m_rowRebuilds = 0;
    int m_lastPreferredHeight = -1;
    PanelViewState m_state;

    // Read when the panel appears: whether the desktop has power settings to open.
    bool m_batterySettingsAvailable = true;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_batteryGroup = nullptr;
    QVBoxLayout* m_detailsGroup = nullptr;
    QVBoxLayout* m_topAppList = nullptr;
    VolkoMainRow* m_batteryRow = nullptr;
    VolkoDetailRow* m_timeRow = nullptr;
    VolkoDetailRow* m_appModeRow = nullptr;
    QList<VolkoDetailRow*> m_detailRows;
    PanelLabel* m_topAppsTitle = nullptr;
    QWidget* m_topAppListHolder = nullptr;
    QList<TopAppRowView*> m_topAppRows;
    PanelLabel* m_placeholder = nullptr;
    QList<VolkoMenuAction*> m_actionRows;
    SettingsBlock* m_settingsBlock = nullptr;
    OnboardingSheet* m_onboarding = nullptr;
};

} // namespace tessal
