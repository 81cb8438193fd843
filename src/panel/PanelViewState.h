#pragma once

#include "base/Constants.h"
#include "history/ProcessEnergyStore.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace tessal {

// Which label colour a text is drawn in; the widget maps each role to its palette.
enum class TextRole { primary, secondary, tertiary };

// The system text style a text is set in; the widget maps each to a pixel size and weight.
enum class TextStyle { body, callout, caption, caption2 };

struct PanelText {
    QString text;
    TextRole role = TextRole::primary;
    TextStyle style = TextStyle::body;
    bool semibold = false;

    bool operator==(const PanelText&) const = default;
};

// One label/value row. A main row sets both texts in the body style, the label primary and the value
// primary semibold when emphasised, else secondary; a detail row sets both in the callout style and
// the secondary colour. Values may wrap onto a second line, aligned to the trailing edge.
struct PanelRow {
    enum class Kind { main, detail };

    Kind kind = Kind::detail;
    PanelText label;
    PanelText value;

    bool operator==(const PanelRow&) const = default;
};

// One entry of the top-apps list, identified by its pid.
struct TopAppRow {
    qint32 pid = 0;
    PanelText name;          // one line at most
    QString path;            // the executable, possibly empty
    bool hasOwnIcon = false; // path is not empty and a file exists there; else the generic app icon
    PanelText energyWord;    // monospaced digits

    bool operator==(const TopAppRow&) const = default;
};

struct TopAppsSection {
    PanelText title;
    QList<TopAppRow> rows; // at most five
    // "Loading…" or "None" when there are no rows, centred with 4 px above and below.
    std::optional<PanelText> placeholder;

    bool operator==(const TopAppsSection&) const = default;
};

// What a row of the actions group does when clicked.
enum class PanelAction { fullWindow, batterySettings, toggleSettings, quit };

struct PanelActionRow {
    PanelAction action = PanelAction::fullWindow;
    PanelText title;                   // body, primary
    std::optional<PanelText> trailing; // body, secondary
    bool showChevron = false;          // "chevron.right", secondary at opacity 0.55

    bool operator==(const PanelActionRow&) const = default;
};

// A switch with its label stack: a callout title and, when not empty, a caption-2 line below it.
struct PanelToggle {
    PanelText title;
    std::optional<PanelText> caption;
    bool on = false;
    bool enabled = true; // false: drawn greyed and does not react

    bool operator==(const PanelToggle&) const = default;
};

struct DisplayModeOption {
    MenuBarDisplayMode::Value mode = MenuBarDisplayMode::percent;
    QString title;

    bool operator==(const DisplayModeOption&) const = default;
};

// The expandable settings block, in the order it is laid out.
struct SettingsBlockState {
    PanelText caption;                // "Menu bar shows"
    QList<DisplayModeOption> options; // a segmented picker: "% + Time", "% + W"
    MenuBarDisplayMode::Value selected = MenuBarDisplayMode::percent;
    int selectedIndex = 0; // index of selected in options
    PanelToggle batteryIcon;
    PanelToggle launchAtLogin;
    PanelToggle drainAlerts;
    PanelText criticalText; // "Critical battery at 20%"
    int criticalMin = kCriticalBatteryPercentMin;
    int criticalMax = kCriticalBatteryPercentMax;
    int criticalStep = 1;
    int criticalValue = kCriticalBatteryPercentDefault; // the slider's position
    QString updatesTitle;                               // bordered buttons
    QString websiteTitle;
    PanelText versionLine;

    bool operator==(const SettingsBlockState&) const = default;
};

// The settings values the block shows, read afresh each time the panel is built.
struct PanelSettingsValues {
    MenuBarDisplayMode::Value displayMode = MenuBarDisplayMode::percent;
    // Whether this desktop's own battery item can be hidden at all. Not on Linux: the switch is then
    // shown off and disabled with a caption that says so.
    bool batteryIconSupported = false;
    bool batteryIconOn = false;   // SystemBatteryMenuHider::isEnabled()
    bool launchAtLoginOn = false; // the login-item service reports enabled (not the stored Bool)
    bool drainAlertsOn = false;   // the Bool under kDrainAlertsEnabled
    // Whether the running desktop has power settings (or a settings application) to open here.
    bool batterySettingsAvailable = true;

    bool operator==(const PanelSettingsValues&) const = default;
};

// The menu panel model's published values.
struct PanelModelValues {
    int levelPercent = 0;
    bool isCharging = false;
    bool isOnAC = false;
    bool batteryPresent = false;
    double packageWatts = 0;
    QString timeDetail = QStringLiteral("—");
    QString powerSource = QStringLiteral("—");
    bool lowPower = false;
    std::optional<int> cycleCount;
    std::optional<int> healthPercent;
    QList<ProcEnergy> topApps;

    bool operator==(const PanelModelValues&) const = default;
};

// Everything one build of the panel reads.
struct PanelInputs {
    PanelModelValues model;
    bool whyLoaded = false;                              // the last-hour analysis has completed once
    bool showMore = false;                               // the settings block is expanded
    double criticalPct = kCriticalBatteryPercentDefault; // the slider's value
    PanelSettingsValues settings;
    QString version = TESSAL_VERSION;
    // Whether a file exists at a top app's path; none: QFileInfo::exists.
    std::function<bool(const QString&)> fileExists;
};

// The whole panel, in layout order: battery group, separator, details, separator, (weather, chat,)
// separator, top apps, separator, actions with the settings block after the "Settings…" row.
struct PanelViewState {
    PanelRow batteryRow;             // main row "Battery", value emphasised
    std::optional<PanelRow> timeRow; // only with a battery
    PanelRow appModeRow;             // detail row "App Mode"
    QList<PanelRow> detailRows; // Power Source, Cycle Count?, Battery Capacity?, Low Power Mode, Power Draw?
    TopAppsSection topApps;
    QList<PanelActionRow> actions; // Full Window, Open Battery Settings…, Settings…/Hide Settings, Quit
    // Present while the block is expanded; laid out right after the toggleSettings row, 6 px of
    // padding above and 4 px below.
    std::optional<SettingsBlockState> settingsBlock;
};

// The welcome sheet.
struct OnboardingTip {
    QString number; // badge: 12 px bold in the background colour on a primary-filled circle
    PanelText title;
    PanelText detail; // wraps onto as many lines as it needs

    bool operator==(const OnboardingTip&) const = default;
};

struct OnboardingViewState {
    PanelText title;           // 18 px semibold, primary
    QList<OnboardingTip> tips; // three
    PanelText footnote;        // 11 px, tertiary
    QString buttonTitle;       // "Got it", 13 px semibold, background colour on a primary fill

    bool operator==(const OnboardingViewState&) const = default;
};

// Pure builders of what the panel shows; the widgets only apply them.
struct PanelViewBuilder {
    static PanelViewState build(const PanelInputs& in);

    // A main row (body; the value semibold primary when emphasised, else secondary) and a detail
    // row (callout, secondary), for every section of the panel.
    static PanelRow mainRow(const QString& label, const QString& value, bool emphasize);
    static PanelRow detailRow(const QString& label, const QString& value);

    // The pieces, public for the widgets and the tests.
    static QString batteryValue(const PanelModelValues& m);            // "57%" or "—"
    static std::optional<PanelRow> timeRow(const PanelModelValues& m); // none without a battery
    static QString appModeText(const PanelModelValues& m);
    static QList<PanelRow> detailRows(const PanelModelValues& m);
    // "%.1f W" in the C locale when above 0.05 W (and finite); none otherwise.
    static std::optional<QString> powerDrawText(double watts);
    static TopAppsSection topApps(const QList<ProcEnergy>& apps, bool whyLoaded,
                                  const std::function<bool(const QString&)>& fileExists = {});
    // Without power settings of the running desktop the battery-settings row says so and has no
    // chevron.
    static QList<PanelActionRow> actions(bool showMore, bool batterySettingsAvailable = true);
    // "Unavailable": the trailing text of the battery-settings row where there is nothing to open.
    static QString noBatterySettings();
    static SettingsBlockState settingsBlock(const PanelSettingsValues& s, double criticalPct,
                                            const QString& version = TESSAL_VERSION);

    // Drops the first " remaining.", " remaining", " until full", " to full" and " left" (any case),
    // in that order, then trims spaces and tabs at both ends.
    static QString shortTime(QStringView detail);
    // "-Experimental", "-Beta", "-Final" shown as " Experimental", " Beta", " Final".
    static QString versionLine(const QString& version);
    // The slider's value as a whole number in 5...50 (halves away from zero; not a number gives 5).
    static int criticalWhole(double pct);
    // "Critical battery at 20%".
    static QString criticalText(double pct);

    static OnboardingViewState onboarding();
};

} // namespace tessal
