/*
 * Turns the panel's plain input values into texts, colour roles, styles and flags that a widget
 * can apply without further decisions. build() hands parts of one PanelInputs to a function per
 * section and gathers the results, while small helpers fix the styling so that rows of one kind
 * look alike. Nothing is kept between calls, so a change shows only after a new build. Apart from
 * the file check for app icons, the result depends on the arguments alone.
 */
#include "panel/PanelViewState.h"

#include "app/BatteryMenuChrome.h"
#include "base/Format.h"

#include <QFileInfo>

#include <cmath>

namespace tessal {

namespace {

// Stands for "no value". It has to stay equal to the default of PanelModelValues::timeDetail,
// since timeRow() and timeValue() recognise a missing time by comparing against this text.
const QString kDash = QStringLiteral("—");
const QString kCalculating = QStringLiteral("Calculating…");

PanelText text(QString s, TextRole role, TextStyle style, bool semibold = false) {
    return PanelText{std::move(s), role, style, semibold};
}

} // namespace

PanelRow PanelViewBuilder::mainRow(const QString& label, const QString& value, bool emphasize) {
    PanelRow row;
    row.kind = PanelRow::Kind::main;
    row.label = text(label, TextRole::primary, TextStyle::body);
    row.value = emphasize ? text(value, TextRole::primary, TextStyle::body, true)
                          : text(value, TextRole::secondary, TextStyle::body);
    return row;
}

PanelRow PanelViewBuilder::detailRow(const QString& label, const QString& value) {
    PanelRow row;
    row.kind = PanelRow::Kind::detail;
    row.label = text(label, TextRole::secondary, TextStyle::callout);
    row.value = text(value, TextRole::secondary, TextStyle::callout);
    return row;
}

namespace {

// A time detail that says nothing yet reads "Calculating…"; anything else loses its ending.
QString timeValue(const QString& detail) {
    // Only these exact texts count as no estimate. Anything else is shortened, for example "2h 10m
    // remaining" to "2h 10m".
    if (detail == kDash || detail.isEmpty() || detail == kCalculating) return kCalculating;
    return PanelViewBuilder::shortTime(detail);
}

// Leaves trailing unset; actions() adds one to the battery row when it needs it.
PanelActionRow actionRow(PanelAction action, const QString& title, bool chevron) {
    PanelActionRow row;
    row.action = action;
    row.title = text(title, TextRole::primary, TextStyle::body);
    row.showChevron = chevron;
    return row;
}

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QString PanelViewBuilder::batteryValue(const PanelModelValues& m) {
    // Without a battery the level says nothing, and its default of 0 would read as an empty
    // battery.
    if (!m.batteryPresent) return kDash;
    return QString::number(m.levelPercent) + QLatin1Char('%');
}

std::optional<PanelRow> PanelViewBuilder::timeRow(const PanelModelValues& m) {
    if (!m.batteryPresent) return std::nullopt;
    // Charging is tested before mains power because both flags can be set together. A battery at
    // 100 that still reports charging therefore shows "Time to Full", not "Fully Charged".
    if (m.isCharging) return detailRow(QStringLiteral("Time to Full"), timeValue(m.timeDetail));
    if (m.isOnAC) {
        QString value;
        // On mains power but not charging, a level of 100 wins over any time text. At 80, a dash
        // gives "On Power Adapter", and any other detail is shown as it stands, without
        // shortening.
        if (m.levelPercent >= 100)
            value = QStringLiteral("Fully Charged");
        else if (m.timeDetail == kDash)
            value = QStringLiteral("On Power Adapter");
        else
            value = m.timeDetail;
        return detailRow(QStringLiteral("Status"), value);
    }
    return detailRow(QStringLiteral("Time Remaining"), timeValue(m.timeDetail));
}

// The first match wins, so the order is the priority. A machine charging in low power mode reads
// "Low Power Mode", and one without a battery reads as a desktop whatever the other flags say.
QString PanelViewBuilder::appModeText(const PanelModelValues& m) {
    if (!m.batteryPresent) return QStringLiteral("Desktop · AC only");
    if (m.lowPower) return QStringLiteral("Low Power Mode");
    if (m.isCharging) return QStringLiteral("Charging");
    if (m.isOnAC)
        return m.levelPercent >= 100 ? QStringLiteral("Fully Charged") : QStringLiteral("Connected to Power");
    return QStringLiteral("Discharging");
}

std::optional<QString> PanelViewBuilder::powerDrawText(double watts) {
    // At or below 0.05 there is no text, which avoids a row reading "0.0 W"; negative, infinite
    // and NaN readings are dropped too. A draw of 7.26 gives "7.3 W".
    if (!std::isfinite(watts) || !(watts > 0.05)) return std::nullopt;
    return formatFixed(watts, 1) + QStringLiteral(" W");
}

// Two rows are always present and three depend on the data, so the list holds two to five. Find a
// row by its label, not by a fixed index.
QList<PanelRow> PanelViewBuilder::detailRows(const PanelModelValues& m) {
    QList<PanelRow> rows;
    rows.append(detailRow(QStringLiteral("Power Source"), m.powerSource));
    if (m.cycleCount) rows.append(detailRow(QStringLiteral("Cycle Count"), QString::number(*m.cycleCount)));
    if (m.healthPercent)
        rows.append(detailRow(QStringLiteral("Battery Capacity"),
                              QString::number(*m.healthPercent) + QLatin1Char('%')));
    rows.append(detailRow(QStringLiteral("Low Power Mode"),
                          m.lowPower ? QStringLiteral("On") : QStringLiteral("Off")));
    if (const std::optional<QString> draw = powerDrawText(m.packageWatts))
        rows.append(detailRow(QStringLiteral("Power Draw"), *draw));
    return rows;
}

// Takes the first five apps in the order given and does not sort, so the caller decides which ones
// count as the highest. whyLoaded matters only for an empty list: before the first analysis has
// completed it reads "Loading…", afterwards "None".
TopAppsSection PanelViewBuilder::topApps(const QList<ProcEnergy>& apps, bool whyLoaded,
                                         const std::function<bool(const QString&)>& fileExists) {
    TopAppsSection section;
    section.title = text(QStringLiteral("High Energy Usage"), TextRole::secondary, TextStyle::callout);
    const qsizetype count = std::min<qsizetype>(apps.size(), 5);
    for (qsizetype i = 0; i < count; ++i) {
        const ProcEnergy& app = apps.at(i);
        TopAppRow row;
        row.pid = app.id;
        // Process names come from outside: the widget shows them as plain text.
        row.name = text(app.name, TextRole::secondary, TextStyle::callout);
        row.path = app.path;
        // The empty path is ruled out first, so fileExists is never called with one. The check
        // runs again for each row on each build.
        row.hasOwnIcon =
            !app.path.isEmpty() && (fileExists ? fileExists(app.path) : QFileInfo::exists(app.path));
        row.energyWord = text(BatteryMenuChrome::volkoEnergyLabel(app.cpuPercent), TextRole::secondary,
                              TextStyle::callout);
        section.rows.append(row);
    }
    if (section.rows.isEmpty())
        section.placeholder = text(whyLoaded ? QStringLiteral("None") : QStringLiteral("Loading…"),
                                   TextRole::secondary, TextStyle::callout);
    return section;
}

// The list always has four rows in this order. The battery row stays even when there is nothing to
// open, and the toggle row changes its title and chevron but keeps its action, so clicks are best
// matched on action.
QList<PanelActionRow> PanelViewBuilder::actions(bool showMore, bool batterySettingsAvailable) {
    PanelActionRow battery = actionRow(PanelAction::batterySettings, QStringLiteral("Open Battery Settings…"),
                                       batterySettingsAvailable);
    if (!batterySettingsAvailable)
        battery.trailing = text(noBatterySettings(), TextRole::secondary, TextStyle::body);
    return {
        actionRow(PanelAction::fullWindow, QStringLiteral("Full Window"), true),
        battery,
        showMore ? actionRow(PanelAction::toggleSettings, QStringLiteral("Hide Settings"), false)
                 : actionRow(PanelAction::toggleSettings, QStringLiteral("Settings…"), true),
        actionRow(PanelAction::quit, QStringLiteral("Quit Tessal Vorn"), false),
    };
}

QString PanelViewBuilder::noBatterySettings() {
    return QStringLiteral("Unavailable");
}

int PanelViewBuilder::criticalWhole(double pct) {
    const auto lo = static_cast<double>(kCriticalBatteryPercentMin);
    const auto hi = static_cast<double>(kCriticalBatteryPercentMax);
    // NaN has to be caught before the clamp: it compares false with both limits, so std::clamp
    // would return it unchanged, and converting it to int is undefined.
    if (std::isnan(pct)) return kCriticalBatteryPercentMin;
    // The limits are whole numbers, so rounding after the clamp cannot leave the range. 20.5 gives
    // 21, 3.2 gives the minimum, and infinity gives the maximum.
    return static_cast<int>(std::round(std::clamp(pct, lo, hi)));
}

QString PanelViewBuilder::criticalText(double pct) {
    return QStringLiteral("Critical battery at ") + QString::number(criticalWhole(pct)) + QLatin1Char('%');
}

SettingsBlockState PanelViewBuilder::settingsBlock(const PanelSettingsValues& s, double criticalPct,
                                                   const QString& version) {
    SettingsBlockState block;
    block.caption = text(QStringLiteral("Menu bar shows"), TextRole::secondary, TextStyle::caption);
    // The order here is tied to selectedIndex below, where watts is 1 and every other mode falls
    // back to 0. Adding or moving an option means changing both.
    block.options = {
        {MenuBarDisplayMode::percent, QStringLiteral("% + Time")},
        {MenuBarDisplayMode::watts, QStringLiteral("% + W")},
    };
    block.selected = s.displayMode;
    block.selectedIndex = s.displayMode == MenuBarDisplayMode::watts ? 1 : 0;

    block.batteryIcon.title =
        text(QStringLiteral("Use Tessal as the battery icon"), TextRole::primary, TextStyle::callout);
    // Title and caption are set in both cases; only the supported case passes on the value that
    // was read.
    if (s.batteryIconSupported) {
        block.batteryIcon.caption =
            text(QStringLiteral("Hides the desktop’s battery icon. Leave on for Tessal Vorn Vorn–only."),
                 TextRole::secondary, TextStyle::caption2);
        block.batteryIcon.on = s.batteryIconOn;
        block.batteryIcon.enabled = true;
    } else {
        // The desktop's own indicator cannot be hidden from here, so the switch claims nothing.
        block.batteryIcon.caption = text(QStringLiteral("Off: the desktop keeps its own battery icon."),
                                         TextRole::secondary, TextStyle::caption2);
        block.batteryIcon.on = false;
        block.batteryIcon.enabled = false;
    }

    // This switch and the next have no caption and keep the default enabled = true, so they can
    // always be operated.
    block.launchAtLogin.title =
        text(QStringLiteral("Launch at Login"), TextRole::primary, TextStyle::callout);
    block.launchAtLogin.on = s.launchAtLoginOn;
    block.drainAlerts.title =
        text(QStringLiteral("Warn on fast drain"), TextRole::primary, TextStyle::callout);
    block.drainAlerts.on = s.drainAlertsOn;

    // Number and text both go through criticalWhole(), so they cannot disagree: 20.5 gives a
    // slider at 21 and "Critical battery at 21%".
    block.criticalValue = criticalWhole(criticalPct);
    block.criticalText = text(criticalText(criticalPct), TextRole::primary, TextStyle::callout);
    block.updatesTitle = QStringLiteral("Updates");
    block.websiteTitle = QStringLiteral("Website");
    block.versionLine = text(versionLine(version), TextRole::secondary, TextStyle::caption2);
    return block;
}

QString PanelViewBuilder::shortTime(QStringView detail) {
    QString s = detail.toString();
    // The longer " remaining." goes before " remaining", so its full stop goes with it.
    for (const QLatin1String ending :
         {QLatin1String(" remaining."), QLatin1String(" remaining"), QLatin1String(" until full"),
          QLatin1String(" to full"), QLatin1String(" left")}) {
        // Each ending is looked for anywhere in the text, not just at its end, and its first
        // occurrence is cut out. The loop does not stop at a match, so "1h remaining until full"
        // loses both and becomes "1h".
        const qsizetype at = s.indexOf(ending, 0, Qt::CaseInsensitive);
        if (at >= 0) s.remove(at, ending.size());
    }
    // Trims by moving two indexes inwards and copying once: in "  45 min " begin stops at 2 and
    // end at 8, leaving "45 min". A text of blanks alone ends with begin equal to end and gives an
    // empty string. Other white space, such as line breaks, is kept.
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isSpaceOrTab(s.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

QString PanelViewBuilder::versionLine(const QString& version) {
    // Works on a copy. The match is case-sensitive and replaces every occurrence, so "1.2-Beta"
    // becomes "1.2 Beta" while "1.2-beta" stays as it is.
    QString s = version;
    s.replace(QStringLiteral("-Experimental"), QStringLiteral(" Experimental"));
    s.replace(QStringLiteral("-Beta"), QStringLiteral(" Beta"));
    s.replace(QStringLiteral("-Final"), QStringLiteral(" Final"));
    return s;
}

PanelViewState PanelViewBuilder::build(const PanelInputs& in) {
    PanelViewState state;
    state.batteryRow = mainRow(QStringLiteral("Battery"), batteryValue(in.model), true);
    state.timeRow = timeRow(in.model);
    state.appModeRow = detailRow(QStringLiteral("App Mode"), appModeText(in.model));
    state.detailRows = detailRows(in.model);
    state.topApps = topApps(in.model.topApps, in.whyLoaded, in.fileExists);
    // in.settings has to be filled in even while the block is collapsed, because the battery row
    // needs batterySettingsAvailable.
    state.actions = actions(in.showMore, in.settings.batterySettingsAvailable);
    // Left empty while collapsed; its presence is what tells the widget that the block is
    // expanded.
    if (in.showMore) state.settingsBlock = settingsBlock(in.settings, in.criticalPct, in.version);
    return state;
}

OnboardingViewState PanelViewBuilder::onboarding() {
    OnboardingViewState o;
    o.title = text(QStringLiteral("Welcome to Tessal"), TextRole::primary, TextStyle::body, true);
    // Gives every tip the same styling. The number is read as Latin-1, which is enough for digits,
    // while title and detail come as QString because they hold characters such as curly quotes and
    // long dashes.
    const auto tip = [](const char* num, QString title, QString detail) {
        return OnboardingTip{QString::fromLatin1(num),
                             text(std::move(title), TextRole::primary, TextStyle::body, true),
                             text(std::move(detail), TextRole::secondary, TextStyle::callout)};
    };
    o.tips = {
        tip("1", QStringLiteral("Click the battery icon"),
            QStringLiteral("Opens a quick battery menu — like the system one, with extra detail.")),
        tip("2", QStringLiteral("Double-click for the full window"),
            QStringLiteral("A larger Kolvane-style view with charts and why-drain analysis.")),
        tip("3", QStringLiteral("“Why did battery drop?”"),
            QStringLiteral("Tessal learns on-device. Leave it running a bit for better answers.")),
    };
    o.footnote = text(QStringLiteral("Local only · no telemetry"), TextRole::tertiary, TextStyle::caption);
    o.buttonTitle = QStringLiteral("Got it");
    return o;
}

} // namespace tessal
