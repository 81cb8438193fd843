#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tessal {

class AppBus;
class Settings;

namespace dashboard {

// How tightly the dashboard's rows are packed. Metrics in points.
enum class Density { compact, comfortable, roomy };
// The card column's minimum and ideal width.
enum class CardWidth { narrow, regular, wide };

QList<Density> allDensities();
QString rawValue(Density density); // "compact", "comfortable", "roomy"
QString label(Density density);    // "Compact", ...
int rowPad(Density density);
int hPad(Density density);
int heroSize(Density density);
// Exactly one of the raw values (case-sensitive), or nothing.
std::optional<Density> densityFromRaw(const QString& raw);

QList<CardWidth> allCardWidths();
QString rawValue(CardWidth width); // "narrow", "regular", "wide"
QString label(CardWidth width);    // "Narrow", ...
int points(CardWidth width);
std::optional<CardWidth> cardWidthFromRaw(const QString& raw);

// The dashboard's layout choices, in the order they are stored.
struct DashboardLayout {
    bool showFauxMenubar = true;
    bool showTessalPill = true;
    bool showPackageLine = true;
    bool largePercent = true;
    bool showPowerSource = true;
    bool showEnergyMode = true;
    bool showAppsRow = true;
    bool showWhyRow = true;
    bool showSparkline = false;
    bool showTopAppsList = false;
    bool showWhyDetail = false;
    bool showHealth = false;
    bool showTimeRemaining = false;
    Density density = Density::comfortable;
    CardWidth width = CardWidth::regular;
    double cornerRadius = 18.0;

    bool operator==(const DashboardLayout& other) const = default;
};

// The detailed look: the chart, the full app list, the why details and the time left on, the faux
// menu bar and the pill off. The first appearance's seeding and the "Detailed" preset both use it.
void applyDetailedLook(DashboardLayout& layout);

// The dashboard's layout preferences, kept in the per-user settings under
// "tessalvorn.dashboard.prefs.v1.<name>". Loaded once when made; edits stay in memory until save(),
// which writes every key and posts tessalDashboardPrefsChanged each time it is called. Main thread only.
class DashboardPrefs final : public QObject {
    Q_OBJECT
public:
    // Smaller stored corner radii are not used: the default stands in for them.
    static constexpr double kMinCornerRadius = 8.0;

    DashboardPrefs(Settings& settings, AppBus& bus, QObject* parent = nullptr);

    const DashboardLayout& layout() const { return m_layout; }
    // Changes the fields in memory and emits changed(), also when nothing differs. Does not save.
    void setLayout(const DashboardLayout& layout);
    template <typename Edit> void edit(Edit&& change) {
        DashboardLayout next = m_layout;
        change(next);
        setLayout(next);
    }

    void save();
    // Every field back to its initial value, then save().
    void resetToDefaults();
    // "minimal" and "full" (exact names) set those presets and keep the corner radius; any other
    // name resets. Saves either way.
    void applyPreset(const QString& name);
    // The dashboard's look on its first appearance: done once, remembered in the settings. True when
    // it ran now.
    bool seedFirstAppearance();

    // The settings key of one field ("tessalvorn.dashboard.prefs.v1." + suffix).
    static QStringList keys();

Q_SIGNALS:
    void changed();

private:
    void load();

    Settings& m_settings;
    AppBus& m_bus;
    DashboardLayout m_layout;
};

} // namespace dashboard
} // namespace tessal
