/*
 * Holds the dashboard's layout choices in memory and maps them to and from the settings store.
 * Constant tables carry the densities, the card widths and the boolean fields, so loading, saving
 * and listing keys walk the same boolean rows. Construction loads. Later changes replace the whole
 * layout through setLayout(), which emits changed(), and reach the settings only through save(),
 * which then posts on the bus. Presets, reset and seeding change the layout first and save after
 * it.
 */
#include "dashboard/DashboardPrefs.h"

#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Settings.h"

#include <array>

namespace tessal::dashboard {

namespace {

// raw is the text that is stored and parsed back; label is separate, so its wording can change
// without making stored values unreadable.
struct DensityRow {
    Density density;
    const char16_t* raw;
    const char16_t* label;
    int rowPad, hPad, heroSize;
};
// Rows must stand in the order of the enumerators, because row() uses the enum value as the index:
// comfortable is 1 and so gets 13, 28 and 56.
constexpr std::array<DensityRow, 3> kDensities{{
    {Density::compact, u"compact", u"Compact", 8, 20, 42},
    {Density::comfortable, u"comfortable", u"Comfortable", 13, 28, 56},
    {Density::roomy, u"roomy", u"Roomy", 17, 32, 64},
}};

struct WidthRow {
    CardWidth width;
    const char16_t* raw;
    const char16_t* label;
    int points;
};
constexpr std::array<WidthRow, 3> kWidths{{
    {CardWidth::narrow, u"narrow", u"Narrow", 360},
    {CardWidth::regular, u"regular", u"Regular", 440},
    {CardWidth::wide, u"wide", u"Wide", 520},
}};

// The value is used as an index without a range check, so it must be one of the declared
// enumerators.
const DensityRow& row(Density density) {
    return kDensities[static_cast<size_t>(density)];
}
const WidthRow& row(CardWidth width) {
    return kWidths[static_cast<size_t>(width)];
}

struct BoolField {
    bool DashboardLayout::*member;
    const char16_t* suffix;
};
// A row here makes a field take part in load(), save(), keys() and the "full" preset; a new flag
// in DashboardLayout needs one too. The suffix is part of the stored key, so renaming it orphans
// what users have saved.
constexpr std::array<BoolField, 13> kBools{{
    {&DashboardLayout::showFauxMenubar, u"fauxMenubar"},
    {&DashboardLayout::showTessalPill, u"pill"},
    {&DashboardLayout::showPackageLine, u"packageLine"},
    {&DashboardLayout::largePercent, u"largePercent"},
    {&DashboardLayout::showPowerSource, u"powerSource"},
    {&DashboardLayout::showEnergyMode, u"energyMode"},
    {&DashboardLayout::showAppsRow, u"appsRow"},
    {&DashboardLayout::showWhyRow, u"whyRow"},
    {&DashboardLayout::showSparkline, u"sparkline"},
    {&DashboardLayout::showTopAppsList, u"topApps"},
    {&DashboardLayout::showWhyDetail, u"whyDetail"},
    {&DashboardLayout::showHealth, u"health"},
    {&DashboardLayout::showTimeRemaining, u"timeRemaining"},
}};
constexpr char16_t kDensitySuffix[] = u"density";
constexpr char16_t kWidthSuffix[] = u"width";
constexpr char16_t kCornerSuffix[] = u"corner";

QString key(const char16_t* suffix) {
    return dashboardPrefsKey(QStringView(suffix));
}

} // namespace

QList<Density> allDensities() {
    return {Density::compact, Density::comfortable, Density::roomy};
}
QString rawValue(Density density) {
    return QString::fromUtf16(row(density).raw);
}
QString label(Density density) {
    return QString::fromUtf16(row(density).label);
}
int rowPad(Density density) {
    return row(density).rowPad;
}
int hPad(Density density) {
    return row(density).hPad;
}
int heroSize(Density density) {
    return row(density).heroSize;
}
// Empty or unknown text gives nullopt, which lets load() leave the default in place.
std::optional<Density> densityFromRaw(const QString& raw) {
    for (const DensityRow& r : kDensities)
        if (raw == QStringView(r.raw)) return r.density;
    return std::nullopt;
}

QList<CardWidth> allCardWidths() {
    return {CardWidth::narrow, CardWidth::regular, CardWidth::wide};
}
QString rawValue(CardWidth width) {
    return QString::fromUtf16(row(width).raw);
}
QString label(CardWidth width) {
    return QString::fromUtf16(row(width).label);
}
int points(CardWidth width) {
    return row(width).points;
}
std::optional<CardWidth> cardWidthFromRaw(const QString& raw) {
    for (const WidthRow& r : kWidths)
        if (raw == QStringView(r.raw)) return r.width;
    return std::nullopt;
}

DashboardPrefs::DashboardPrefs(Settings& settings, AppBus& bus, QObject* parent)
    : QObject(parent), m_settings(settings), m_bus(bus) {
    load();
}

QStringList DashboardPrefs::keys() {
    QStringList out;
    for (const BoolField& f : kBools)
        out << key(f.suffix);
    out << key(kDensitySuffix) << key(kWidthSuffix) << key(kCornerSuffix);
    return out;
}

void DashboardPrefs::load() {
    const DashboardLayout initial;
    // A key holding another type than its own is treated as absent: the initial value stands.
    for (const BoolField& f : kBools)
        m_layout.*f.member = m_settings.boolValue(key(f.suffix), initial.*f.member);
    // Runs only from the constructor, so on unreadable text m_layout still holds its initial
    // density and width.
    if (auto d = densityFromRaw(m_settings.stringValue(key(kDensitySuffix)))) m_layout.density = *d;
    if (auto w = cardWidthFromRaw(m_settings.stringValue(key(kWidthSuffix)))) m_layout.width = *w;

    const QString corner = key(kCornerSuffix);
    // Starts below the minimum, so a key of neither number type ends at the default. A stored
    // integer 12 becomes 12.0, while a stored 4 is under 8 and gives 18.
    double radius = 0.0;
    if (m_settings.type(corner) == Settings::Type::Double)
        radius = m_settings.doubleValue(corner);
    else if (m_settings.type(corner) == Settings::Type::Int)
        radius = static_cast<double>(m_settings.intValue(corner));
    m_layout.cornerRadius = radius >= kMinCornerRadius ? radius : initial.cornerRadius;
}

void DashboardPrefs::setLayout(const DashboardLayout& layout) {
    m_layout = layout;
    Q_EMIT changed();
}

void DashboardPrefs::save() {
    for (const BoolField& f : kBools)
        m_settings.setBool(key(f.suffix), m_layout.*f.member);
    m_settings.setString(key(kDensitySuffix), rawValue(m_layout.density));
    m_settings.setString(key(kWidthSuffix), rawValue(m_layout.width));
    m_settings.setDouble(key(kCornerSuffix), m_layout.cornerRadius);
    // Posted after the last write, so a receiver that reads the settings finds the new values.
    m_bus.post(AppNotification::tessalDashboardPrefsChanged);
}

void DashboardPrefs::resetToDefaults() {
    setLayout(DashboardLayout{});
    save();
}

void DashboardPrefs::applyPreset(const QString& name) {
    DashboardLayout next = m_layout;
    if (name == QLatin1String("minimal")) {
        // Starts from the defaults, not the current layout, so earlier choices do not leak in. The
        // package line, large percent, why row and time remaining end up on.
        next = DashboardLayout{};
        next.showFauxMenubar = false;
        next.showTessalPill = false;
        next.showPowerSource = false;
        next.showEnergyMode = false;
        next.showAppsRow = false;
        next.showTimeRemaining = true;
        next.density = Density::compact;
        next.width = CardWidth::narrow;
    } else if (name == QLatin1String("full")) {
        for (const BoolField& f : kBools)
            next.*f.member = true;
        next.density = Density::roomy;
        next.width = CardWidth::wide;
    } else {
        // Already emits and saves, so returning here avoids doing both twice; the corner radius
        // goes back to its default as well.
        resetToDefaults();
        return;
    }
    // Matters for "minimal", whose fresh defaults would otherwise bring the radius back to 18.
    next.cornerRadius = m_layout.cornerRadius;
    setLayout(next);
    save();
}

void applyDetailedLook(DashboardLayout& l) {
    l.showSparkline = true;
    l.showTopAppsList = true;
    l.showWhyDetail = true;
    l.showTimeRemaining = true;
    l.showFauxMenubar = false;
    l.showTessalPill = false;
}

bool DashboardPrefs::seedFirstAppearance() {
    const QString flag = kDashboardKolvaneStyleSeeded;
    if (m_settings.boolValue(flag, false)) return false;
    // edit() works on a copy of the current layout, so density, width, radius and the flags not
    // named above keep their loaded values.
    edit(applyDetailedLook);
    save();
    // Set last, after the seeded layout is written, so the flag does not stand without the layout
    // it vouches for.
    m_settings.setBool(flag, true);
    return true;
}

} // namespace tessal::dashboard
