#pragma once

#include "panel/PanelViewState.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QPropertyAnimation;
class QSlider;

namespace tessal {

class PanelLabel;
class SegmentButton;
class ToggleRow;

// The expandable settings block of the menu panel: the "Menu bar shows" caption, the display-mode
// picker, the three switches, the critical-battery text and slider, the "Updates" and "Website"
// buttons and the version line, 10 px apart, with the panel's 6 px above and 4 px below. It holds no
// settings: apply() shows the values read by the caller, and each control reports the user's change
// through its signal (never for apply()). The slider's text follows the slider while it moves.
//
// Expanding and collapsing run the block's one animation: its maximum height between 0 and its full
// height over 0.12 s, ease in and out. Nothing else in the panel animates.
class SettingsBlock final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;
    static constexpr int kTopPadding = 6;
    static constexpr int kBottomPadding = 4;
    static constexpr int kAnimationMs = 120;

    explicit SettingsBlock(QWidget* parent = nullptr);
    ~SettingsBlock() override;

    void apply(const SettingsBlockState& state);
    const SettingsBlockState& state() const { return m_state; }

    // Shows or hides the block, animated or at once. Collapsing hides it once the animation ends.
    void setExpanded(bool expanded, bool animated = true);
    bool isExpanded() const { return m_expanded; }
    QPropertyAnimation* animation() const { return m_animation; }
    // Jumps a running animation to its end.
    void finishAnimation();

    PanelLabel* captionLabel() const { return m_caption; }
    QButtonGroup* modeGroup() const { return m_modeGroup; }
    QList<SegmentButton*> segments() const { return m_segments; }
    ToggleRow* batteryIconRow() const { return m_batteryIcon; }
    ToggleRow* launchAtLoginRow() const { return m_launchAtLogin; }
    ToggleRow* drainAlertsRow() const { return m_drainAlerts; }
    PanelLabel* criticalLabel() const { return m_criticalLabel; }
    QSlider* criticalSlider() const { return m_slider; }
    QAbstractButton* updatesButton() const { return m_updates; }
    QAbstractButton* websiteButton() const { return m_website; }
    PanelLabel* versionLabel() const { return m_version; }

Q_SIGNALS:
    void displayModeChosen(tessal::MenuBarDisplayMode::Value mode);
    void batteryIconToggled(bool on);
    void launchAtLoginToggled(bool on);
    void drainAlertsToggled(bool on);
    // The slider moved to a new whole percent (its text already shows it).
    void criticalPercentChanged(int percent);
    void updatesClicked();
    void websiteClicked();

private:
    void rebuildSegments();
    int fullHeight() const;

    SettingsBlockState m_state;
    bool m_applied = false;
    bool m_expanded = false;
    PanelLabel* m_caption;
    QWidget* m_picker;
    QButtonGroup* m_modeGroup;
    QList<SegmentButton*> m_segments;
    ToggleRow* m_batteryIcon;
    ToggleRow* m_launchAtLogin;
    ToggleRow* m_drainAlerts;
    PanelLabel* m_criticalLabel;
    QSlider* m_slider;
    QAbstractButton* m_updates;
    QAbstractButton* m_website;
    PanelLabel* m_version;
    QPropertyAnimation* m_animation;
};

} // namespace tessal
