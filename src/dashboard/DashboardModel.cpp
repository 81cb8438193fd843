/*
 * Turns one set of dashboard inputs (power state, drain analysis, top processes and layout
 * preferences) into plain view values: texts, tones, rows and section headers. The functions keep
 * no state between calls, so equal inputs can be formatted again at any time. Small text helpers
 * such as levelText, batterySummary and wattsText are shared, which keeps the header, hero and
 * power section worded alike. Preferences are applied here by leaving a field at its default or a
 * row out, while cardPresence tells which cards have anything to show.
 */
#include "dashboard/DashboardModel.h"

#include "app/BatteryMenuChrome.h"
#include "app/TessalStatusCopy.h"
#include "base/Constants.h"
#include "base/Format.h"
#include "ui/TessalCopy.h"
#include "ui/Tokens.h"
#include "update/VersionCompare.h"

#include <algorithm>
#include <cmath>

namespace tessal::dashboard {
namespace {

constexpr qsizetype kFullAppList = 8;
constexpr qsizetype kShortAppList = 1;
constexpr qsizetype kMaxCulprits = 5;
constexpr double kMaxCpuShown = 999;
constexpr double kBatteryDrawFloor = 0.05;
constexpr int kMaxMinutesShown = 65534;

// Built during static initialisation, so code that runs from another file's static initialiser
// must not rely on it.
const QString kMiddleDot = QStringLiteral(" \u00B7 ");

QString levelText(const PowerState& power) {
    return power.batteryPresent ? QString::number(power.levelPercent) + QLatin1Char('%')
                                : QStringLiteral("AC");
}

} // namespace

// The switch covers each tone without a default label; the final return serves a value outside the
// enumeration.
QColor toneColor(Tone tone) {
    switch (tone) {
    case Tone::primary:
        return ui::Palette::labelPrimary();
    case Tone::secondary:
        return ui::Palette::labelSecondary();
    case Tone::tertiary:
        return ui::Palette::labelTertiary();
    case Tone::green:
        return ui::Palette::nGreen();
    case Tone::orange:
        return ui::Palette::nOrange();
    }
    return ui::Palette::labelPrimary();
}

// A card is present when at least one of its parts is switched on. With showHealth as the sole
// flag set, the power card is there and the other four are not.
CardPresence cardPresence(const DashboardLayout& p) {
    CardPresence c;
    c.hero = p.largePercent || p.showPackageLine || p.showTimeRemaining;
    c.power = p.showPowerSource || p.showHealth || p.showSparkline;
    c.energyMode = p.showEnergyMode;
    c.apps = p.showAppsRow || p.showTopAppsList;
    c.why = p.showWhyRow || p.showWhyDetail;
    return c;
}

QString batterySummary(const PowerState& power) {
    if (!power.batteryPresent) return QStringLiteral("AC");
    QString text = levelText(power);
    // The presence test comes first because reading an empty optional is undefined. A time outside
    // 1 to kMaxMinutesShown is left out, and the level stands alone.
    if (power.remainingMinutes && *power.remainingMinutes >= 1 &&
        *power.remainingMinutes <= kMaxMinutesShown) {
        const int m = *power.remainingMinutes;
        // Minutes are padded to two digits once there are hours: 125 gives "2h 05m", while 45
        // gives "45m".
        const QString time = m >= 60
                                 ? QStringLiteral("%1h %2m").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0'))
                                 : QString::number(m) + QLatin1Char('m');
        text += kMiddleDot + time;
    }
    return text;
}

QString wattsText(double watts) {
    return formatFixed(watts, 1) + QStringLiteral(" W");
}

// The tone is chosen by comparing the finished text, so these literals must match the wording of
// TessalCopy::statusChip exactly. A reworded chip would fall through to the secondary tone.
StatusChip statusChip(const PowerState& power, const WhyDrain& why) {
    StatusChip chip;
    chip.text = ui::TessalCopy::statusChip(power, why);
    if (chip.text == QStringLiteral("Draining fast"))
        chip.tone = Tone::orange;
    else if (chip.text == QStringLiteral("Charging") || chip.text == QStringLiteral("Full"))
        chip.tone = Tone::green;
    else
        chip.tone = Tone::secondary;
    return chip;
}

ui::MonitorSectionState powerSectionState(const DashboardInputs& in) {
    ui::MonitorSectionState s;
    s.title = QStringLiteral("Power");
    s.accent = ui::Palette::nGreen();
    s.summary = batterySummary(in.power);
    // With the chart switched off the section's sparkline keeps its default value.
    if (in.prefs.showSparkline) s.sparkline = in.power.wattHistorySpark;
    s.storageKey = QStringLiteral("tessalvorn.dash.section.power");
    s.defaultExpanded = true;
    s.icon = QStringLiteral("bolt.fill");
    return s;
}

ui::MonitorSectionState energyModeSectionState(const DashboardInputs& in) {
    ui::MonitorSectionState s;
    s.title = QStringLiteral("Energy Mode");
    s.accent = ui::Palette::nBlueish();
    s.summary = in.lowPower ? QStringLiteral("Low Power On") : QStringLiteral("Low Power Off");
    s.storageKey = QStringLiteral("tessalvorn.dash.section.energyMode");
    s.defaultExpanded = false;
    s.icon = in.lowPower ? QStringLiteral("leaf.fill") : QStringLiteral("leaf");
    return s;
}

ui::MonitorSectionState appsSectionState(const DashboardInputs& in) {
    ui::MonitorSectionState s;
    s.title = ui::TessalCopy::whatsUsingPower();
    s.accent = ui::Palette::nOrange();
    s.summary = appsSummary(in.top);
    s.storageKey = QStringLiteral("tessalvorn.dash.section.apps");
    s.defaultExpanded = false;
    s.icon = QStringLiteral("cpu");
    return s;
}

ui::MonitorSectionState whySectionState(const DashboardInputs& in) {
    ui::MonitorSectionState s;
    s.title = ui::TessalCopy::whyBatteryDropped();
    s.accent = ui::Palette::nPurple();
    s.summary = whySummary(in.why);
    s.storageKey = QStringLiteral("tessalvorn.dash.section.why");
    s.defaultExpanded = true;
    s.icon = QStringLiteral("questionmark.circle");
    return s;
}

HeaderView headerView(const DashboardInputs& in) {
    const PowerState& p = in.power;
    HeaderView h;
    h.symbol = BatteryMenuChrome::batterySymbol(p.levelPercent, p.isCharging, p.isOnAC, p.batteryPresent);
    h.title = DashCopy::title();
    h.chip = statusChip(p, in.why);
    h.summary = batterySummary(p);
    h.pill = wattsText(p.packageWatts);
    h.pillToolTip = ui::TessalCopy::powerDraw();
    return h;
}

// Parts that are switched off keep their default values; the source line is filled in whatever the
// preferences say.
HeroView heroView(const DashboardInputs& in) {
    const PowerState& p = in.power;
    HeroView h;
    if (in.prefs.largePercent) h.large = levelText(p);
    h.source = TessalStatusCopy::powerSourceLine(p);
    if (in.prefs.showPackageLine)
        h.packageLine = QStringLiteral("Package ") + wattsText(p.packageWatts) + kMiddleDot + p.packageSource;
    if (in.prefs.showTimeRemaining) h.timeLine = ui::TessalCopy::friendlyTime(p);
    h.pill = in.prefs.showTessalPill;
    return h;
}

// Rows appear in the order they are appended. Source, Health and Cycles depend on preferences, the
// charging and draw rows on the power state, and the others are present in each result.
QList<DashRow> powerRows(const DashboardInputs& in) {
    const PowerState& p = in.power;
    QList<DashRow> rows;
    if (in.prefs.showPowerSource)
        rows.append({QStringLiteral("Source"), TessalStatusCopy::powerSourceLine(p), Tone::primary});
    rows.append({QStringLiteral("Battery feeds"), p.batterySourcesUsed, Tone::secondary});
    rows.append({ui::TessalCopy::powerDraw(), wattsText(p.packageWatts), Tone::primary});
    rows.append({QStringLiteral("Power sensor"), p.packageSource, Tone::tertiary});
    // chargeWatts serves both directions, so at most one of these two rows appears. At 12 W it is
    // "Charging at" while charging and "Battery draw" on battery; on AC without charging there is
    // neither, and a draw of exactly 0.05 is still too small.
    if (p.isCharging) {
        rows.append({QStringLiteral("Charging at"), wattsText(p.chargeWatts), Tone::green});
    } else if (p.chargeWatts > kBatteryDrawFloor && !p.isOnAC) { // false for a value that is not a number
        rows.append({QStringLiteral("Battery draw"), wattsText(p.chargeWatts), Tone::orange});
    }
    QString time = ui::TessalCopy::friendlyTime(p);
    if (p.minutesIsLiveEstimate) time += QStringLiteral(" \u00B7 draw");
    rows.append({QStringLiteral("Time left"), time, Tone::secondary});
    // Health and cycle count are optional readings, so each row needs both the preference and a
    // value.
    if (in.prefs.showHealth && p.healthPercent)
        rows.append(
            {QStringLiteral("Health"), QString::number(*p.healthPercent) + QLatin1Char('%'), Tone::primary});
    if (in.prefs.showHealth && p.cycleCount)
        rows.append({QStringLiteral("Cycles"), QString::number(*p.cycleCount), Tone::primary});
    return rows;
}

DashRow energyModeRow(bool lowPower) {
    return lowPower ? DashRow{QStringLiteral("Low Power"), QStringLiteral("On"), Tone::green}
                    : DashRow{QStringLiteral("Low Power"), QStringLiteral("Off"), Tone::secondary};
}

QString appsSummary(const QList<ProcEnergy>& top) {
    // Also protects first() below, which must not be called on an empty list.
    if (top.isEmpty()) return QStringLiteral("\u2014");
    const ProcEnergy& first = top.first();
    return first.name + kMiddleDot + BatteryMenuChrome::energyLabel(first.cpuPercent, first.estimatedWatts);
}

QList<AppRowView> appRows(const DashboardInputs& in) {
    // Three processes give three rows with the full list on and one with it off; twenty give eight
    // and one. Nothing is sorted here, so the rows keep the order of in.top.
    const qsizetype n = std::min(in.top.size(), in.prefs.showTopAppsList ? kFullAppList : kShortAppList);
    QList<AppRowView> rows;
    rows.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const ProcEnergy& e = in.top.at(i);
        // std::min keeps a share that is not a number as it is; formatFixed prints that as 0.
        const double shown = std::isnan(e.cpuPercent) ? e.cpuPercent : std::min(e.cpuPercent, kMaxCpuShown);
        // The cap applies to this percentage alone: a share of 1250 is shown as "999%", while
        // energyLabel still gets the full 1250.
        rows.append({e.id, e.name, formatFixed(shown, 0) + QLatin1Char('%'),
                     BatteryMenuChrome::energyLabel(e.cpuPercent, e.estimatedWatts)});
    }
    return rows;
}

QString whySummary(const WhyDrain& why) {
    if (why.dropPercent < 1) return QStringLiteral("steady");
    return QStringLiteral("\u2212") + QString::number(why.dropPercent) + QLatin1Char('%');
}

WhyCardView whyCard(const DashboardInputs& in) {
    const WhyDrain& why = in.why;
    WhyCardView v;
    // Decided by the analysis itself: the summary may carry a process name, whatever it says.
    v.message = why.noHistory ? ui::TessalCopy::whyCold() : why.summary;
    v.detail = in.prefs.showWhyDetail;
    // With the details off, the drop row and the culprits stay empty and the card holds just its
    // message.
    if (!v.detail) return v;
    // The same threshold as in whySummary, so the row is missing whenever the section header says
    // "steady". The two limits should change together.
    if (why.dropPercent >= 1)
        v.drop = DashRow{QStringLiteral("Drop"),
                         QLatin1Char('~') + QString::number(why.dropPercent) + QStringLiteral("% \u00B7 ") +
                             why.windowLabel,
                         Tone::primary};
    // Shows the first five culprits at most, in the order given: seven give five, two give two.
    for (qsizetype i = 0; i < std::min(why.culprits.size(), kMaxCulprits); ++i)
        v.culprits.append({why.culprits.at(i).name, why.culprits.at(i).note, Tone::primary});
    return v;
}

FooterView footerView(bool kolvaneInstalled) {
    FooterView f;
    f.kolvaneTitle = kolvaneInstalled ? QStringLiteral("Open Kolvane") : QStringLiteral("Get Kolvane");
    f.localOnly = ui::TessalCopy::localOnly();
    f.version = update::displayLabel(QString(TESSAL_VERSION));
    return f;
}

namespace DashCopy {
QString title() {
    return QStringLiteral("Tessal \u2014 Battery");
}
// Names the shortcut that dashboardKeyFor recognises as comma; if one changes, the other has to
// follow.
QString layoutToolTip() {
    return QStringLiteral("Layout (Ctrl+,)");
}
QString layoutName() {
    return QStringLiteral("Layout options");
}
QString openBatterySettings() {
    return QStringLiteral("Open Battery Settings\u2026");
}
QString refreshAnalysis() {
    return QStringLiteral("Refresh analysis");
}
QString batterySettings() {
    return QStringLiteral("Battery Settings");
}
QString updates() {
    return QStringLiteral("Updates");
}
QString heroPill() {
    return QStringLiteral("TESSAL");
}
} // namespace DashCopy

} // namespace tessal::dashboard
