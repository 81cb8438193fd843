#pragma once

#include "dashboard/DashboardPrefs.h"
#include "history/DrainAnalysis.h"
#include "history/ProcessEnergyStore.h"
#include "telemetry/PowerState.h"
#include "ui/MonitorSectionState.h"

#include <QList>
#include <QString>

#include <optional>

namespace tessal::dashboard {

// What the dashboard shows, decided from plain values so it can be checked without a window. The
// widgets (DashboardRoot and its parts) only lay out and draw what these builders give.

// A text colour of the card palette, by role.
enum class Tone { primary, secondary, tertiary, green, orange };
QColor toneColor(Tone tone);

struct DashRow {
    QString label;
    QString value;
    Tone tone = Tone::primary;
    bool operator==(const DashRow&) const = default;
};

// Everything one build reads.
struct DashboardInputs {
    PowerState power;
    QList<ProcEnergy> top;
    DashboardLayout prefs;
    WhyDrain why;
    bool lowPower = false;
    bool kolvaneInstalled = false;
};

// Which parts of the card column stand, in column order; the footer always does.
struct CardPresence {
    bool hero = false;
    bool power = false;
    bool energyMode = false;
    bool apps = false;
    bool why = false;
    bool operator==(const CardPresence&) const = default;
};
CardPresence cardPresence(const DashboardLayout& prefs);

// "87% · 1h 05m", "87% · 45m", "87%" (no usable time), "AC" (no battery).
QString batterySummary(const PowerState& power);
// "12.3 W": a figure in tenths of a watt.
QString wattsText(double watts);

struct StatusChip {
    QString text;
    Tone tone = Tone::secondary;
    bool operator==(const StatusChip&) const = default;
};
StatusChip statusChip(const PowerState& power, const WhyDrain& why);

struct HeaderView {
    QString symbol;
    QString title;
    StatusChip chip;
    QString summary;
    QString pill;        // the watts
    QString pillToolTip; // "Processor power draw"
    bool operator==(const HeaderView&) const = default;
};

struct HeroView {
    std::optional<QString> large; // "87%" or "AC"
    QString source;               // "Battery" or "Power Adapter"
    std::optional<QString> packageLine;
    std::optional<QString> timeLine;
    bool pill = false; // "TESSAL"
    bool operator==(const HeroView&) const = default;
};

struct AppRowView {
    qint32 id = 0;
    QString name;
    QString cpu;    // the share capped at 999, "37%"
    QString energy; // from the uncapped share
    bool operator==(const AppRowView&) const = default;
};

struct WhyCardView {
    QString message;
    bool detail = false;
    std::optional<DashRow> drop;
    QList<DashRow> culprits; // at most five
    bool operator==(const WhyCardView&) const = default;
};

struct FooterView {
    QString kolvaneTitle; // "Open Kolvane" or "Get Kolvane"
    QString localOnly;
    QString version;
    bool operator==(const FooterView&) const = default;
};

// One card's header and expansion as the card primitive takes them.
ui::MonitorSectionState powerSectionState(const DashboardInputs& in);
ui::MonitorSectionState energyModeSectionState(const DashboardInputs& in);
ui::MonitorSectionState appsSectionState(const DashboardInputs& in);
ui::MonitorSectionState whySectionState(const DashboardInputs& in);

HeaderView headerView(const DashboardInputs& in);
HeroView heroView(const DashboardInputs& in);
QList<DashRow> powerRows(const DashboardInputs& in);
DashRow energyModeRow(bool lowPower);
QString appsSummary(const QList<ProcEnergy>& top);
// Eight rows with the full app list, else one; none for an empty list.
QList<AppRowView> appRows(const DashboardInputs& in);
QString whySummary(const WhyDrain& why);
WhyCardView whyCard(const DashboardInputs& in);
FooterView footerView(bool kolvaneInstalled);

// Texts of the window and its layout panel.
namespace DashCopy {
QString title();               // "Tessal — Battery"
QString layoutToolTip();       // "Layout (Ctrl+,)"
QString layoutName();          // "Layout options"
QString openBatterySettings(); // "Open Battery Settings…"
QString refreshAnalysis();     // "Refresh analysis"
QString batterySettings();     // "Battery Settings"
QString updates();             // "Updates"
QString heroPill();            // "TESSAL"
} // namespace DashCopy

} // namespace tessal::dashboard
