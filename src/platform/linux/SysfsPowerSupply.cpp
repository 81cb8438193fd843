/*
 * Turns the kernel's power supply folder into battery and adapter figures and hands them to
 * readers as property maps. scanFolder reads each supply's uevent text, parseUeventInto sorts the
 * keys into a PowerSupply, and summarizeSupplies and combineBatteries boil the list down to one
 * PowerSupplyScan. The kernel reports micro-units, which become mA, mAh, mV and mW on the way, and
 * a figure that is missing or unusable stays absent instead of becoming 0. SysfsPowerSupplyTree
 * keeps the latest scan under a mutex, so the registry and the power source list can share one
 * snapshot. Both only translate that snapshot and read no files themselves.
 */
#include "platform/linux/SysfsPowerSupply.h"

#include "base/Clock.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tessal::platform {
namespace {

// Every figure handed to the readers fits a 32-bit integer; a conversion that leaves that range
// came from a broken driver and is dropped rather than passed on.
constexpr double kMaxFigure = 2147483647.0;

// Removed from a uevent key before the lookup, so the table below holds bare names:
// POWER_SUPPLY_CAPACITY is found as CAPACITY. A key without the prefix is ignored.
constexpr std::string_view kKeyPrefix = "POWER_SUPPLY_";

struct AttrKey {
    std::string_view key;
    SupplyAttr attr;
};
// Matched exactly and case-sensitively. A numeric key has to be listed here to reach PowerSupply;
// TYPE, STATUS and SCOPE hold text and are handled apart in parseUeventInto.
constexpr AttrKey kAttrKeys[] = {
    {"PRESENT", SupplyAttr::Present},
    {"ONLINE", SupplyAttr::Online},
    {"CAPACITY", SupplyAttr::Capacity},
    {"VOLTAGE_NOW", SupplyAttr::VoltageNow},
    {"VOLTAGE_MIN_DESIGN", SupplyAttr::VoltageMinDesign},
    {"VOLTAGE_MAX", SupplyAttr::VoltageMax},
    {"CURRENT_NOW", SupplyAttr::CurrentNow},
    {"CURRENT_MAX", SupplyAttr::CurrentMax},
    {"CHARGE_NOW", SupplyAttr::ChargeNow},
    {"CHARGE_FULL", SupplyAttr::ChargeFull},
    {"CHARGE_FULL_DESIGN", SupplyAttr::ChargeFullDesign},
    {"ENERGY_NOW", SupplyAttr::EnergyNow},
    {"ENERGY_FULL", SupplyAttr::EnergyFull},
    {"ENERGY_FULL_DESIGN", SupplyAttr::EnergyFullDesign},
    {"POWER_NOW", SupplyAttr::PowerNow},
    {"CYCLE_COUNT", SupplyAttr::CycleCount},
    {"TIME_TO_EMPTY_NOW", SupplyAttr::TimeToEmptyNow},
    {"TIME_TO_FULL_NOW", SupplyAttr::TimeToFullNow},
    {"CONSTANT_CHARGE_CURRENT", SupplyAttr::ConstantChargeCurrent},
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// ASCII only and independent of the locale, so driver text compares the same under any user
// setting.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

std::string_view view(const QByteArray& b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

// Text that matches none of these becomes Unknown, which later counts as neither charging nor
// discharging and implies nothing about external power.
SupplyStatus parseStatus(std::string_view v) {
    if (equalsNoCase(v, "Charging")) return SupplyStatus::Charging;
    if (equalsNoCase(v, "Discharging")) return SupplyStatus::Discharging;
    if (equalsNoCase(v, "Not charging")) return SupplyStatus::NotCharging;
    if (equalsNoCase(v, "Full")) return SupplyStatus::Full;
    return SupplyStatus::Unknown;
}

// Reads a small file into buf; the length read, or -1 when it cannot be opened or read.
qint64 readSmallFile(const std::string& path, char* buf, std::size_t cap) {
    // O_NONBLOCK keeps the open from hanging if the path turns out to be a FIFO, and O_CLOEXEC
    // keeps the descriptor out of launched child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    std::size_t total = 0;
    bool failed = false;
    while (total < cap) {
        const ssize_t r = ::read(fd, buf + total, cap - total);
        if (r < 0) {
            // A signal arrived before any data did; the read is simply repeated.
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (r == 0) break;
        total += static_cast<std::size_t>(r);
    }
    ::close(fd);
    if (failed) return -1;
    if (total == cap) {
        // Possibly cut: keep whole lines only.
        const std::string_view all(buf, total);
        // Without this, "CAPACITY=87" cut after the 8 would parse as a valid 8. A full buffer that
        // ends in a newline keeps all its text; one with no newline at all counts as empty, not as
        // a failure.
        const std::size_t lastNewline = all.rfind('\n');
        total = lastNewline == std::string_view::npos ? 0 : lastNewline + 1;
    }
    return static_cast<qint64>(total);
}

// First line of a single-value file, trimmed. An unreadable file gives nullopt, while a blank one
// gives an empty array.
std::optional<QByteArray> readAttributeFile(const std::string& path) {
    char buf[512];
    const qint64 n = readSmallFile(path, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    std::string_view text(buf, static_cast<std::size_t>(n));
    const std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos) text = text.substr(0, nl);
    text = trimmed(text);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// For readings where zero carries no information, and for voltages used as divisors: a zero here
// would otherwise turn into a division by zero.
std::optional<qint64> positive(std::optional<qint64> v) {
    return v && *v > 0 ? v : std::nullopt;
}
// For capacities, where zero is a real reading: an empty battery.
std::optional<qint64> nonNegative(std::optional<qint64> v) {
    return v && *v >= 0 ? v : std::nullopt;
}

// A converted figure: rounded half away from zero, absent when not finite or out of range.
std::optional<qint64> figure(double x) {
    if (!std::isfinite(x) || std::fabs(x) > kMaxFigure) return std::nullopt;
    return static_cast<qint64>(std::llround(x));
}

double asDouble(qint64 v) {
    return static_cast<double>(v);
}

// Most drivers report the current (and power) unsigned: out of the battery while discharging.
// A driver that signs its figures itself keeps its sign.
double signedByStatus(double magnitudeOrSigned, SupplyStatus status) {
    if (magnitudeOrSigned < 0) return magnitudeOrSigned;
    return status == SupplyStatus::Discharging ? -magnitudeOrSigned : magnitudeOrSigned;
}

// One battery after conversion, with the unit in each field's name. Current and power are negative
// while energy leaves the battery. Fields are filled independently, so any of them may be absent
// while others are set.
struct OneBattery {
    std::optional<qint64> percent;
    std::optional<qint64> nowMAh;
    std::optional<qint64> fullMAh;
    std::optional<qint64> designMAh;
    std::optional<qint64> voltageMV;
    std::optional<qint64> currentMA;
    std::optional<qint64> powerMW;
    std::optional<qint64> cycles;
    std::optional<qint64> tteMin;
    std::optional<qint64> ttfMin;
    std::optional<qint64> chargeCurrentMA;
    SupplyStatus status = SupplyStatus::Unknown;
};

// Both arguments must share a unit, which cancels out. A worn or badly calibrated battery can
// report more than full: 5100 of 5000 is 102 % and is clamped to 100.
std::optional<qint64> ratioPercent(std::optional<qint64> now, std::optional<qint64> full) {
    if (!now || !full || *now < 0 || *full <= 0) return std::nullopt;
    const double pct = std::clamp(asDouble(*now) / asDouble(*full) * 100.0, 0.0, 100.0);
    return static_cast<qint64>(std::llround(pct));
}

// Zero or negative seconds mean no estimate. The rest is rounded to the nearest minute, so 90 s
// gives 2 and 20 s gives 0.
std::optional<qint64> minutesFromSeconds(std::optional<qint64> seconds) {
    if (!seconds || *seconds <= 0) return std::nullopt;
    return figure(asDouble(*seconds) / 60.0);
}

// Converts one supply's micro-unit readings. Drivers differ in what they expose, so capacity,
// current and power can each be derived from a related reading plus the voltage when the direct
// one is missing.
OneBattery figuresOf(const PowerSupply& s) {
    using A = SupplyAttr;
    OneBattery b;
    b.status = s.status;
    // One voltage converts every energy figure, so ratios between them stay as the driver gave them.
    const std::optional<qint64> convV = positive(s.value(A::VoltageNow))
                                            ? positive(s.value(A::VoltageNow))
                                            : positive(s.value(A::VoltageMinDesign));
    // Charge in µAh only needs scaling and is preferred. Energy in µWh is divided by the voltage:
    // 50,000,000 µWh at 11,400,000 µV is 50,000,000 * 1000 / 11,400,000 = 4386 mAh. Without a
    // usable voltage the energy reading is not converted.
    auto capacity = [&](A charge, A energy) -> std::optional<qint64> {
        if (const auto c = nonNegative(s.value(charge))) return figure(asDouble(*c) / 1000.0);
        if (const auto e = nonNegative(s.value(energy)); e && convV)
            return figure(asDouble(*e) * 1000.0 / asDouble(*convV));
        return std::nullopt;
    };
    b.nowMAh = capacity(A::ChargeNow, A::EnergyNow);
    b.fullMAh = capacity(A::ChargeFull, A::EnergyFull);
    b.designMAh = capacity(A::ChargeFullDesign, A::EnergyFullDesign);

    // The driver's own percentage wins when it lies within 0 to 100. Otherwise it is computed from
    // the raw charge pair, then from the raw energy pair; using raw values avoids the rounding to
    // mAh and needs no voltage.
    if (const auto cap = s.value(A::Capacity); cap && *cap >= 0 && *cap <= 100)
        b.percent = cap;
    else if (const auto p = ratioPercent(s.value(A::ChargeNow), s.value(A::ChargeFull)))
        b.percent = p;
    else
        b.percent = ratioPercent(s.value(A::EnergyNow), s.value(A::EnergyFull));

    // Only the measured voltage is reported. The design voltage may stand in for conversions
    // above, but it is not shown as a reading.
    if (const auto v = positive(s.value(A::VoltageNow))) b.voltageMV = figure(asDouble(*v) / 1000.0);

    // A direct reading wins over a derived one. With 15,000,000 µW at 12,000,000 µV the current is
    // 15,000,000 * 1000 / 12,000,000 = 1250 mA; in the other direction 1,250,000 µA * 12,000,000
    // µV / 1e9 = 15,000 mW. The sign is applied before rounding, so discharging turns these into
    // -1250 and -15,000.
    const auto currentUA = s.value(A::CurrentNow);
    const auto powerUW = s.value(A::PowerNow);
    if (currentUA)
        b.currentMA = figure(signedByStatus(asDouble(*currentUA), s.status) / 1000.0);
    else if (powerUW && convV)
        b.currentMA = figure(signedByStatus(asDouble(*powerUW) * 1000.0 / asDouble(*convV), s.status));
    if (powerUW)
        b.powerMW = figure(signedByStatus(asDouble(*powerUW), s.status) / 1000.0);
    else if (currentUA && convV)
        b.powerMW = figure(signedByStatus(asDouble(*currentUA) * asDouble(*convV) / 1e9, s.status));

    // A count of zero is treated as not reported, and one beyond the 32-bit range is dropped like
    // any other oversized figure.
    b.cycles = positive(s.value(A::CycleCount));
    if (b.cycles && asDouble(*b.cycles) > kMaxFigure) b.cycles.reset();
    b.tteMin = minutesFromSeconds(s.value(A::TimeToEmptyNow));
    b.ttfMin = minutesFromSeconds(s.value(A::TimeToFullNow));
    if (const auto cc = positive(s.value(A::ConstantChargeCurrent)))
        b.chargeCurrentMA = figure(asDouble(*cc) / 1000.0);
    return b;
}

// Sum over the batteries that give the figure (any = true) or only when all of them do.
std::optional<qint64> sumOf(const std::vector<OneBattery>& bs, std::optional<qint64> OneBattery::*field,
                            bool any) {
    double sum = 0;
    bool seen = false;
    for (const auto& b : bs) {
        if (const auto& v = b.*field) {
            sum += asDouble(*v);
            seen = true;
        } else if (!any) {
            // A partial total would mislead: the charge of one battery set against the full
            // capacity of two would give a wrong percentage.
            return std::nullopt;
        }
    }
    // The total is range-checked again, because figures that each fit in 32 bits can add up to
    // more.
    return seen ? figure(sum) : std::nullopt;
}

// Batteries without the figure are left out of the divisor too, so they do not pull the mean down.
std::optional<qint64> meanOf(const std::vector<OneBattery>& bs, std::optional<qint64> OneBattery::*field) {
    double sum = 0;
    int n = 0;
    for (const auto& b : bs) {
        if (const auto& v = b.*field) {
            sum += asDouble(*v);
            ++n;
        }
    }
    return n > 0 ? figure(sum / n) : std::nullopt;
}

} // namespace

bool PowerSupply::isBattery() const {
    return equalsNoCase(view(type), "Battery");
}

// The USB test is a prefix match so that variants such as USB_C and USB_PD count as well.
bool PowerSupply::isAdapter() const {
    const std::string_view t = view(type);
    return equalsNoCase(t, "Mains") || startsWithNoCase(t, "USB") || equalsNoCase(t, "BrickID") ||
           equalsNoCase(t, "Wireless");
}

// Device scope marks a supply that powers a peripheral, such as a wireless mouse, and not the
// machine. Such supplies are left out of the battery and adapter totals.
bool PowerSupply::isDeviceScope() const {
    return equalsNoCase(view(scope), "Device");
}

// A driver that does not report PRESENT is taken to have its battery in place; only an explicit 0
// excludes it.
bool PowerSupply::isPresent() const {
    const auto p = value(SupplyAttr::Present);
    return !p || *p != 0;
}

// Accepts surrounding whitespace and one sign, then digits only. An empty text, a lone sign,
// trailing characters or a value outside 64 bits gives nullopt; nothing saturates.
std::optional<qint64> parseSupplyInt(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate negatively so the most negative value parses too.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 acc = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests for overflow before it happens. Division truncates toward zero, so with acc at
        // -922337203685477580 the digit 8 passes and lands exactly on the minimum, while 9 makes
        // the limit -922337203685477579 and is refused.
        if (acc < (kMin + digit) / 10) return std::nullopt;
        acc = acc * 10 - digit;
    }
    if (negative) return acc;
    // 9223372036854775808 without a minus sign reaches this point, and negating the minimum would
    // overflow.
    if (acc == kMin) return std::nullopt;
    return -acc;
}

// Overwrites only what the text mentions, so fields set earlier, such as the folder name, survive.
// Lines without '=' and unlisted keys are skipped, and when a key occurs twice the later line
// wins. The last line needs no newline.
void parseUeventInto(std::string_view text, PowerSupply& supply) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Split at the first '=', so a value may itself contain one.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, eq));
        const std::string_view value = trimmed(line.substr(eq + 1));
        if (!key.starts_with(kKeyPrefix)) continue;
        key.remove_prefix(kKeyPrefix.size());
        if (key == "TYPE") {
            supply.type = QByteArray(value.data(), static_cast<qsizetype>(value.size()));
        } else if (key == "STATUS") {
            supply.status = parseStatus(value);
        } else if (key == "SCOPE") {
            supply.scope = QByteArray(value.data(), static_cast<qsizetype>(value.size()));
        } else {
            for (const auto& k : kAttrKeys) {
                if (k.key == key) {
                    supply.setValue(k.attr, parseSupplyInt(value));
                    break;
                }
            }
        }
    }
}

// The result has no name set, because the name key is not in the table; scanFolder takes the name
// from the folder instead.
PowerSupply parseUevent(std::string_view text) {
    PowerSupply s;
    parseUeventInto(text, s);
    return s;
}

// An adapter supply is direct evidence and decides even when it is offline. The batteries' status
// is consulted only on machines that list no adapter, and with neither the answer is unknown.
std::optional<bool> PowerSupplyScan::externalConnected() const {
    if (hasAdapter) return adapterOnline;
    if (battery) return battery->impliedExternal;
    return std::nullopt;
}

// Merges the machine's own, present batteries into one, or gives nullopt when there are none.
// Capacities need a value from every battery, while current and power accept partial sums, since
// one battery often idles while another works.
std::optional<MachineBattery> combineBatteries(const std::vector<PowerSupply>& supplies) {
    std::vector<OneBattery> bs;
    for (const auto& s : supplies)
        if (s.isBattery() && s.isPresent() && !s.isDeviceScope()) bs.push_back(figuresOf(s));
    if (bs.empty()) return std::nullopt;

    MachineBattery m;
    m.batteryCount = static_cast<int>(bs.size());
    m.nowMAh = sumOf(bs, &OneBattery::nowMAh, false);
    m.fullMAh = sumOf(bs, &OneBattery::fullMAh, false);
    m.designMAh = sumOf(bs, &OneBattery::designMAh, false);
    // Several batteries are weighted by capacity: 4000 of 5000 mAh with 500 of 2000 mAh is 4500 /
    // 7000 = 64 %, where the plain mean of 80 and 25 would say 53. The mean is used only when a
    // capacity is missing.
    if (bs.size() == 1)
        m.percent = bs.front().percent;
    else if (const auto p = ratioPercent(m.nowMAh, m.fullMAh))
        m.percent = p;
    else if (const auto mean = meanOf(bs, &OneBattery::percent))
        m.percent = std::clamp<qint64>(*mean, 0, 100);
    m.voltageMV = meanOf(bs, &OneBattery::voltageMV);
    m.currentMA = sumOf(bs, &OneBattery::currentMA, true);
    m.powerMW = sumOf(bs, &OneBattery::powerMW, true);
    m.timeToEmptyMin = sumOf(bs, &OneBattery::tteMin, true);
    m.timeToFullMin = sumOf(bs, &OneBattery::ttfMin, true);
    m.chargeCurrentMA = sumOf(bs, &OneBattery::chargeCurrentMA, true);

    bool anyFullOrHeld = false;
    // Starts true and is cleared by the first battery that is not Full. The early return for an
    // empty list keeps this from reporting a full battery where there is none.
    m.fullyCharged = true;
    for (const auto& b : bs) {
        if (b.cycles && (!m.cycleCount || *b.cycles > *m.cycleCount)) m.cycleCount = b.cycles;
        m.charging = m.charging || b.status == SupplyStatus::Charging;
        m.discharging = m.discharging || b.status == SupplyStatus::Discharging;
        m.fullyCharged = m.fullyCharged && b.status == SupplyStatus::Full;
        anyFullOrHeld =
            anyFullOrHeld || b.status == SupplyStatus::Full || b.status == SupplyStatus::NotCharging;
    }
    // Charging is tested first because it needs a source: with one battery charging and another
    // discharging, external power is implied. Full or held batteries count only when none is
    // discharging. If no status says anything, impliedExternal keeps its initial value.
    if (m.charging)
        m.impliedExternal = true; // NOLINT(bugprone-branch-clone): the order of the tests decides
    else if (m.discharging)
        m.impliedExternal = false;
    else if (anyFullOrHeld)
        m.impliedExternal = true;
    return m;
}

// A false readable means the folder could not be opened, which callers must be able to tell from a
// machine that has no supplies.
PowerSupplyScan summarizeSupplies(std::vector<PowerSupply> supplies, bool readable) {
    PowerSupplyScan scan;
    scan.readable = readable;
    scan.supplies = std::move(supplies);
    for (const auto& s : scan.supplies) {
        if (!s.isAdapter() || s.isDeviceScope()) continue;
        // Set before the online test, so an unplugged adapter still makes externalConnected answer
        // false instead of falling back to the battery.
        scan.hasAdapter = true;
        const auto online = s.value(SupplyAttr::Online);
        if (!online || *online <= 0) continue;
        scan.adapterOnline = true;
        const auto vMax = positive(s.value(SupplyAttr::VoltageMax));
        const auto iMax = positive(s.value(SupplyAttr::CurrentMax));
        if (!vMax || !iMax) continue;
        // Microvolts times microamps over 1e12 gives watts: 20,000,000 * 3,250,000 / 1e12 = 65.
        // With several adapters online the largest rating is kept, not the sum.
        const auto watts = figure(asDouble(*vMax) * asDouble(*iMax) / 1e12);
        if (watts && *watts > 0 && (!scan.adapterWatts || *watts > *scan.adapterWatts))
            scan.adapterWatts = watts;
    }
    scan.battery = combineBatteries(scan.supplies);
    return scan;
}

// ---- SysfsPowerSupplyTree ----

SysfsPowerSupplyTree::SysfsPowerSupplyTree(QString root)
    : SysfsPowerSupplyTree(std::move(root), Clock::system()) {}

SysfsPowerSupplyTree::SysfsPowerSupplyTree(QString root, const Clock& clock)
    : m_root(std::move(root)), m_clock(clock) {}

// The lock is held through the file reads, so callers arriving together wait for one scan and then
// share it. A negative age, from a clock that stepped back, forces a fresh scan instead of keeping
// the old one for an unknown time.
std::shared_ptr<const PowerSupplyScan> SysfsPowerSupplyTree::scan() {
    std::lock_guard lock(m_mutex);
    const double age = m_clock.monotonic() - m_lastAt;
    if (m_last && age >= 0 && age < kReuseSeconds) return m_last;
    return rescanLocked();
}

std::shared_ptr<const PowerSupplyScan> SysfsPowerSupplyTree::rescan() {
    std::lock_guard lock(m_mutex);
    return rescanLocked();
}

// The caller must hold m_mutex. Each scan is a new const object, so a reader still holding the
// previous pointer keeps consistent data. The time is taken after the reads, so the reuse window
// starts when the data is complete. A scan of an unreadable folder is kept and counted too.
std::shared_ptr<const PowerSupplyScan> SysfsPowerSupplyTree::rescanLocked() {
    m_last = std::make_shared<const PowerSupplyScan>(scanFolder(m_root));
    m_lastAt = m_clock.monotonic();
    ++m_scans;
    return m_last;
}

int SysfsPowerSupplyTree::scansTaken() const {
    std::lock_guard lock(m_mutex);
    return m_scans;
}

PowerSupplyScan SysfsPowerSupplyTree::scanFolder(const QString& root) {
    const QByteArray rootPath = QFile::encodeName(root);
    DIR* dir = ::opendir(rootPath.constData());
    if (!dir) return summarizeSupplies({}, false);

    std::vector<PowerSupply> supplies;
    std::string base(rootPath.constData(), static_cast<std::size_t>(rootPath.size()));
    if (base.empty() || base.back() != '/') base.push_back('/');
    std::string path;
    char buf[kUeventReadLimit];
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || name.front() == '.') continue;
        // Supplies in the class folder are symbolic links, and some filesystems report no type at
        // all, so only plain files are ruled out here.
        if (entry->d_type == DT_REG) continue;
        path.assign(base).append(name).append("/");
        const std::size_t folderLength = path.size();
        path.append("uevent");
        const qint64 n = readSmallFile(path, buf, sizeof buf);
        // An entry without a readable uevent, for example a supply unplugged since the listing, is
        // skipped without failing the scan.
        if (n < 0) continue;

        PowerSupply s;
        s.name = QByteArray(name.data(), static_cast<qsizetype>(name.size()));
        parseUeventInto(std::string_view(buf, static_cast<std::size_t>(n)), s);
        // If the type file is missing as well, the supply is kept with an empty type and counts as
        // neither battery nor adapter.
        if (s.type.isEmpty()) {
            // Older kernels leave TYPE (and SCOPE) out of uevent.
            path.resize(folderLength);
            path.append("type");
            if (auto t = readAttributeFile(path)) s.type = std::move(*t);
            if (s.scope.isEmpty()) {
                path.resize(folderLength);
                path.append("scope");
                if (auto sc = readAttributeFile(path)) s.scope = std::move(*sc);
            }
        }
        supplies.push_back(std::move(s));
    }
    ::closedir(dir);
    // readdir promises no order; sorting by name keeps the list the same from one scan to the
    // next.
    std::sort(supplies.begin(), supplies.end(),
              [](const PowerSupply& a, const PowerSupply& b) { return a.name < b.name; });
    return summarizeSupplies(std::move(supplies), true);
}

// ---- SysfsBatteryRegistry ----

namespace {

// An absent figure leaves its key out, so readers can tell unknown from zero.
void put(QVariantMap& map, const QString& key, std::optional<qint64> v) {
    if (v) map.insert(key, QVariant(static_cast<qlonglong>(*v)));
}

QVariant flag(bool b) {
    return QVariant(static_cast<qlonglong>(b ? 1 : 0));
}

} // namespace

SysfsBatteryRegistry::SysfsBatteryRegistry(std::shared_ptr<SysfsPowerSupplyTree> tree)
    : m_tree(std::move(tree)) {}

// The temporary shared pointer lives until the call returns, so the snapshot cannot disappear
// while it is being translated, even if another thread rescans.
std::optional<QVariantMap> SysfsBatteryRegistry::smartBattery() {
    if (!m_tree) return std::nullopt;
    return propertiesFor(*m_tree->scan());
}

// Builds the registry-style map. CurrentCapacity carries the percentage while the raw capacity
// keys carry mAh, and voltage and current each go out under two keys with the same value. Nested
// maps are added only when they have something to hold.
std::optional<QVariantMap> SysfsBatteryRegistry::propertiesFor(const PowerSupplyScan& scan) {
    if (!scan.battery) return std::nullopt;
    const MachineBattery& b = *scan.battery;
    QVariantMap m;
    put(m, QStringLiteral("AppleRawCurrentCapacity"), b.nowMAh);
    put(m, QStringLiteral("AppleRawMaxCapacity"), b.fullMAh);
    put(m, QStringLiteral("DesignCapacity"), b.designMAh);
    put(m, QStringLiteral("CurrentCapacity"), b.percent);
    put(m, QStringLiteral("CycleCount"), b.cycleCount);
    m.insert(QStringLiteral("IsCharging"), flag(b.charging));
    m.insert(QStringLiteral("FullyCharged"), flag(b.fullyCharged));
    if (const auto ext = scan.externalConnected()) m.insert(QStringLiteral("ExternalConnected"), flag(*ext));
    put(m, QStringLiteral("Voltage"), b.voltageMV);
    put(m, QStringLiteral("AppleRawBatteryVoltage"), b.voltageMV);
    put(m, QStringLiteral("Amperage"), b.currentMA);
    put(m, QStringLiteral("InstantAmperage"), b.currentMA);
    // TimeRemaining follows the direction of charge and can be absent while an average is present:
    // when charging with only a time to empty of 95, AvgTimeToEmpty is 95 and TimeRemaining is
    // left out.
    if (b.timeToEmptyMin || b.timeToFullMin) {
        put(m, QStringLiteral("TimeRemaining"), b.charging ? b.timeToFullMin : b.timeToEmptyMin);
        put(m, QStringLiteral("AvgTimeToEmpty"), b.timeToEmptyMin);
        put(m, QStringLiteral("AvgTimeToFull"), b.timeToFullMin);
    }

    QVariantMap data;
    put(data, QStringLiteral("StateOfCharge"), b.percent);
    put(data, QStringLiteral("CycleCount"), b.cycleCount);
    put(data, QStringLiteral("DesignCapacity"), b.designMAh);
    put(data, QStringLiteral("FccComp1"), b.fullMAh);
    put(data, QStringLiteral("Voltage"), b.voltageMV);
    if (!data.isEmpty()) m.insert(QStringLiteral("BatteryData"), data);

    if (b.powerMW) {
        QVariantMap telemetry;
        put(telemetry, QStringLiteral("BatteryPower"), b.powerMW);
        m.insert(QStringLiteral("PowerTelemetryData"), telemetry);
    }
    if (scan.adapterWatts) {
        QVariantMap adapter;
        put(adapter, QStringLiteral("Watts"), scan.adapterWatts);
        m.insert(QStringLiteral("AdapterDetails"), adapter);
    }
    if (b.chargeCurrentMA) {
        QVariantMap charger;
        put(charger, QStringLiteral("ChargingCurrent"), b.chargeCurrentMA);
        m.insert(QStringLiteral("ChargerData"), charger);
    }
    return m;
}

// ---- SysfsPowerSources ----

SysfsPowerSources::SysfsPowerSources(std::shared_ptr<SysfsPowerSupplyTree> tree) : m_tree(std::move(tree)) {}

std::optional<QList<QVariantMap>> SysfsPowerSources::copyPowerSources() {
    if (!m_tree) return std::nullopt;
    return descriptionsFor(*m_tree->scan());
}

// An unreadable folder gives nullopt, while a readable one without a battery gives an empty list.
// Otherwise there is one entry that stands for all batteries together.
std::optional<QList<QVariantMap>> SysfsPowerSources::descriptionsFor(const PowerSupplyScan& scan) {
    if (!scan.readable) return std::nullopt;
    QList<QVariantMap> list;
    if (!scan.battery) return list;
    const MachineBattery& b = *scan.battery;
    QVariantMap d;
    d.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
    d.insert(QStringLiteral("Name"), QStringLiteral("InternalBattery-0"));
    put(d, QStringLiteral("Current Capacity"), b.percent);
    // The current capacity above is a percentage, so the maximum is fixed at 100 and not given in
    // mAh.
    d.insert(QStringLiteral("Max Capacity"), QVariant(qlonglong{100}));
    // When nothing tells whether external power is connected, the entry says battery power.
    d.insert(QStringLiteral("Power Source State"), scan.externalConnected().value_or(false)
                                                       ? QStringLiteral("AC Power")
                                                       : QStringLiteral("Battery Power"));
    d.insert(QStringLiteral("Is Charging"), b.charging);
    // Here an unknown time is written as -1 instead of leaving the key out, unlike in the registry
    // map.
    d.insert(QStringLiteral("Time to Empty"),
             QVariant(static_cast<qlonglong>(b.timeToEmptyMin.value_or(-1))));
    d.insert(QStringLiteral("Time to Full Charge"),
             QVariant(static_cast<qlonglong>(b.timeToFullMin.value_or(-1))));
    list.append(d);
    return list;
}

} // namespace tessal::platform
