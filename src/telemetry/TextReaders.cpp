/*
 * Turns the text printed by pmset and ioreg into BatSourceReading values. Each reader hands the
 * text from shellCapture to its parser, and a failed run arrives there as an empty string and
 * yields an empty reading. The pmset parser searches for patterns and keywords. The ioreg parser
 * looks properties up by name through IoregText, which prefers the outermost match. Later fields
 * build on earlier ones: capacities come before level and health, charging before the time
 * estimate, current and voltage before power.
 */
#include "telemetry/TextReaders.h"

#include "telemetry/BatteryReaders.h"
#include "telemetry/NumberUtil.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <limits>
#include <map>
#include <vector>

namespace tessal {

namespace {

constexpr int kMaxMinutes = 65534;
constexpr qint64 kMaxIoregCurrentMA = 30000;
// Beyond this no pack current is plausible; the 32-bit reading of a wrapped value is tried instead.
constexpr qint64 kMaxPlausibleCurrentMA = 499999;

template <typename T> std::optional<T> orElse(std::optional<T> a, std::optional<T> b) {
    return a ? a : b;
}

// The range is tested on the 64-bit value, before the cast, so a huge number cannot wrap into a
// valid one. Both 0 and 65535 give nullopt.
std::optional<int> minutesInRange(std::optional<qint64> v) {
    if (v && *v >= 1 && *v <= kMaxMinutes) return static_cast<int>(*v);
    return std::nullopt;
}

// ---- ioreg ----------------------------------------------------------------------------------------

// The patterns of one property: `"Name" = <digits>`, `= -<digits>`, `= Yes`, `= No`, `= 0|1`.
struct PropertyPatterns {
    QRegularExpression unsignedInt;
    QRegularExpression signedInt;
    QRegularExpression yes;
    QRegularExpression no;
    QRegularExpression bit;
};

// The patterns are compiled once, on the first call, and the table does not change afterwards, so
// the returned reference stays valid. The name has to be one of those listed below; Q_ASSERT
// checks this only where assertions are enabled.
const PropertyPatterns& patternsFor(const QString& name) {
    static const std::map<QString, PropertyPatterns> table = [] {
        std::map<QString, PropertyPatterns> t;
        const std::array names = {"AppleRawCurrentCapacity",
                                  "AppleRawMaxCapacity",
                                  "MaxCapacity",
                                  "CurrentCapacity",
                                  "IsCharging",
                                  "ExternalConnected",
                                  "CycleCount",
                                  "DesignCapacity",
                                  "AppleRawBatteryVoltage",
                                  "Voltage",
                                  "InstantAmperage",
                                  "Amperage",
                                  "AvgTimeToFull",
                                  "AvgTimeToEmpty",
                                  "TimeRemaining"};
        for (const char* n : names) {
            // The quotes belong to the pattern: without the opening one, MaxCapacity would also
            // match inside "AppleRawMaxCapacity".
            const QString quoted =
                QLatin1Char('"') + QRegularExpression::escape(QLatin1String(n)) + QLatin1Char('"');
            // The first pattern does not match a negative value. The word boundary in the last one
            // keeps the 1 of 12 from being read as a flag.
            t.emplace(QLatin1String(n),
                      PropertyPatterns{QRegularExpression(quoted + QStringLiteral("\\s*=\\s*(\\d+)")),
                                       QRegularExpression(quoted + QStringLiteral("\\s*=\\s*(-?\\d+)")),
                                       QRegularExpression(quoted + QStringLiteral("\\s*=\\s*Yes")),
                                       QRegularExpression(quoted + QStringLiteral("\\s*=\\s*No")),
                                       QRegularExpression(quoted + QStringLiteral("\\s*=\\s*([01])\\b"))});
        }
        return t;
    }();
    const auto it = table.find(name);
    Q_ASSERT(it != table.end());
    return it->second;
}

// ioreg text with the nesting depth of every position, so that a property of the entry itself is
// preferred over a same-named key inside one of its nested dictionaries or arrays ("BatteryData" =
// {... "Voltage"=...}). A full dump wraps the entry in { } on lines of their own; grep-filtered output
// has no wrapper: either way the entry's own properties are the shallowest.
class IoregText {
public:
    // Walks the text once with a bracket counter, ignoring brackets inside quotes. The depth is
    // stored before the character is handled, so in "A"={"B"=1} the key "A" and the opening brace
    // have depth 0, and "B" has depth 1.
    explicit IoregText(const QString& text) : m_text(text), m_depth(static_cast<size_t>(text.size()), 0) {
        int depth = 0;
        bool inQuote = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_depth[static_cast<size_t>(i)] = depth;
            const QChar c = text.at(i);
            if (c == QLatin1Char('\n')) {
                inQuote = false; // ioreg prints every value on one line; never let a stray quote leak
            } else if (c == QLatin1Char('"')) {
                inQuote = !inQuote;
            } else if (!inQuote) {
                if (c == QLatin1Char('{') || c == QLatin1Char('(')) {
                    ++depth;
                } else if ((c == QLatin1Char('}') || c == QLatin1Char(')')) && depth > 0) {
                    // Never below 0: filtered text may hold a closing bracket whose opening line
                    // was dropped.
                    --depth;
                }
            }
        }
    }

    struct Found {
        int depth = 0;
        QRegularExpressionMatch match;
    };

    // The first match at the shallowest depth at which the pattern occurs.
    [[nodiscard]] std::optional<Found> shallowest(const QRegularExpression& re) const {
        // Matches arrive in text order and only a strictly smaller depth replaces the best, so the
        // earliest of equals stays. Nothing can beat depth 0, so the scan ends there.
        std::optional<Found> best;
        QRegularExpressionMatchIterator it = re.globalMatch(m_text);
        while (it.hasNext()) {
            QRegularExpressionMatch m = it.next();
            const int d = m_depth[static_cast<size_t>(m.capturedStart(0))];
            if (!best || d < best->depth) {
                best = Found{d, m};
                if (d == 0) break;
            }
        }
        return best;
    }

    // The first capture of the shallowest match as a signed 64-bit integer.
    [[nodiscard]] std::optional<qint64> matchInt(const QRegularExpression& re) const {
        const std::optional<Found> f = shallowest(re);
        // A pattern without a capture group gives no number. Digits beyond 64 signed bits give
        // nullopt as well; no deeper match is tried.
        if (!f || f->match.lastCapturedIndex() < 1) return std::nullopt;
        bool ok = false;
        const qint64 v = f->match.captured(1).toLongLong(&ok);
        if (!ok) return std::nullopt;
        return v;
    }

    // As matchInt, for a current: digits beyond the signed range that fit 64 unsigned bits are a
    // negative value printed as its unsigned pattern (v - 2^64).
    [[nodiscard]] std::optional<qint64> matchCurrent(const QRegularExpression& re) const {
        const std::optional<Found> f = shallowest(re);
        if (!f || f->match.lastCapturedIndex() < 1) return std::nullopt;
        const QString digits = f->match.captured(1);
        bool ok = false;
        const qint64 v = digits.toLongLong(&ok);
        if (ok) return v;
        // For a current of -1500 printed as 18446744073709550116, the signed conversion fails, the
        // unsigned one succeeds and the cast gives -1500.
        const quint64 u = digits.toULongLong(&ok);
        if (!ok) return std::nullopt;
        return static_cast<qint64>(u);
    }

    [[nodiscard]] std::optional<bool> matchBool(const QString& name) const {
        const PropertyPatterns& p = patternsFor(name);
        // The shallowest of the three spellings wins; at the same depth Yes, then No, then 0/1.
        std::optional<bool> result;
        // The strict comparison below makes the order of the three calls decide ties. With no
        // match the result stays empty, which is distinct from false.
        int bestDepth = std::numeric_limits<int>::max();
        auto consider = [&](const QRegularExpression& re, auto valueOf) {
            const std::optional<Found> f = shallowest(re);
            if (f && f->depth < bestDepth) {
                bestDepth = f->depth;
                result = valueOf(f->match);
            }
        };
        consider(p.yes, [](const QRegularExpressionMatch&) { return true; });
        consider(p.no, [](const QRegularExpressionMatch&) { return false; });
        consider(p.bit, [](const QRegularExpressionMatch& m) { return m.captured(1) == QLatin1String("1"); });
        return result;
    }

    std::optional<qint64> unsignedInt(const char* name) const {
        return matchInt(patternsFor(QLatin1String(name)).unsignedInt);
    }
    std::optional<qint64> signedInt(const char* name) const {
        return matchInt(patternsFor(QLatin1String(name)).signedInt);
    }

private:
    // Not a copy: the caller's string has to outlive this object, as it does in parseIoreg.
    const QString& m_text;
    std::vector<int> m_depth;
};

} // namespace

QString shellCapture(platform::ToolRunner& tools, const QString& path, const QStringList& args) {
    const platform::ToolResult result = tools.run(path, args, kToolTimeoutMs);
    if (!result.started || result.timedOut) return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(result.output);
    // The decoder does its work when its result is converted to the QString above, so the error
    // flag means something only from here on.
    if (decoder.hasError()) return {};
    return text;
}

BatSourceReading parsePmset(const QString& text) {
    BatSourceReading r = emptyReading(QStringLiteral("pmset"));
    if (text.isEmpty()) return r;

    static const QRegularExpression sourceRe(QStringLiteral("InternalBattery|Battery Power|AC Power"));
    static const QRegularExpression percentRe(QStringLiteral("(\\d{1,3})\\s*%"));
    static const QRegularExpression remainingRe(QStringLiteral("(\\d{1,3}):(\\d{2})\\s+remaining"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression clockRe(QStringLiteral("(\\d{1,3}):(\\d{2})"));

    // Text that names only AC Power, with no battery line and no percent sign, is taken as a
    // machine without a battery: present becomes false.
    if (sourceRe.match(text).hasMatch()) {
        r.present = text.contains(QLatin1String("InternalBattery")) ||
                    text.contains(QLatin1String("Battery Power")) || text.contains(QLatin1Char('%'));
    }

    // Only the first percentage counts. "87 %" becomes 87 once the sign and the space are removed;
    // 250 passes the pattern but fails the range check, and the level is not set.
    if (const QRegularExpressionMatch m = percentRe.match(text); m.hasMatch()) {
        QString digits = m.captured(0);
        digits.remove(QLatin1Char('%'));
        bool ok = false;
        const int level = digits.trimmed().toInt(&ok);
        if (ok && level >= 0 && level <= 100) r.level = level;
    }

    const QString lower = text.toLower();
    // "AC attached; not charging": plugged in while the battery is held where it is.
    const bool notCharging = lower.contains(QLatin1String("not charging"));
    // Both "discharging" and "not charging" contain "charging", so the longer phrases have to be
    // excluded before the plain word is believed.
    if (!notCharging && lower.contains(QLatin1String("charging")) &&
        !lower.contains(QLatin1String("discharging"))) {
        r.charging = true;
        r.onAC = true;
    } else if (!notCharging && lower.contains(QLatin1String("discharging"))) {
        r.charging = false;
        r.onAC = false;
    } else if (notCharging || lower.contains(QLatin1String("charged")) ||
               lower.contains(QLatin1String("finishing charge"))) {
        r.charging = false;
        r.onAC = true;
    }
    // Runs after the chain so that it can override it: "AC Power" together with "discharging" ends
    // as charging false and onAC true.
    if (lower.contains(QLatin1String("ac power")) || lower.contains(QLatin1String("attached"))) r.onAC = true;

    // The word "remaining" is required, so another time in the text is not taken for the estimate.
    // "3:25 remaining" gives 3 * 60 + 25 = 205 minutes; "0:00 remaining" gives 0, which
    // minutesInRange drops.
    if (const QRegularExpressionMatch m = remainingRe.match(text); m.hasMatch()) {
        const QRegularExpressionMatch clock = clockRe.match(m.captured(0));
        if (clock.hasMatch()) {
            const QStringList parts = clock.captured(0).split(QLatin1Char(':'), Qt::SkipEmptyParts);
            bool okHours = false;
            bool okMinutes = false;
            if (parts.size() == 2) {
                const int hours = parts.at(0).toInt(&okHours);
                const int minutes = parts.at(1).toInt(&okMinutes);
                if (okHours && okMinutes) r.minutes = minutesInRange(qint64(hours) * 60 + minutes);
            }
        }
    }
    return r;
}

BatSourceReading parseIoreg(const QString& text) {
    BatSourceReading r = emptyReading(QStringLiteral("ioreg"));
    if (!text.contains(QLatin1String("AppleSmartBattery")) && !text.contains(QLatin1String("MaxCapacity")) &&
        !text.contains(QLatin1String("CurrentCapacity"))) {
        return r;
    }
    const IoregText t(text);
    r.present = true;

    r.rawCurrent = num::narrowInt(
        orElse(t.unsignedInt("AppleRawCurrentCapacity"), t.signedInt("AppleRawCurrentCapacity")));
    const std::optional<qint64> design = t.unsignedInt("DesignCapacity");
    r.design = num::narrowInt(design);
    r.rawMax = num::narrowInt(t.unsignedInt("AppleRawMaxCapacity"));
    // "MaxCapacity" and "CurrentCapacity" are mAh on Intel-era machines but a percentage (of 100) on
    // newer ones; a maximum of at most 100 next to capacities in mAh is that percentage.
    const std::optional<int> maxCapacity = num::narrowInt(t.unsignedInt("MaxCapacity"));
    const std::optional<qint64> currentCapacity = t.unsignedInt("CurrentCapacity");
    const bool maxInMAh = maxCapacity && *maxCapacity > 100;
    // With DesignCapacity 5000, a MaxCapacity of 100 is a percentage and rawMax stays unset, while
    // 4800 is taken as mAh. If nothing else exceeds 100, even a MaxCapacity of 100 is used as the
    // maximum.
    if (!r.rawMax) {
        const bool othersInMAh = (r.rawCurrent && *r.rawCurrent > 100) || (design && *design > 100);
        if (maxCapacity && !(*maxCapacity <= 100 && othersInMAh)) r.rawMax = maxCapacity;
    }

    // The raw pair comes first, and the test for at least 1 keeps a zero maximum from reaching
    // percentOf. CurrentCapacity 87 with MaxCapacity 100 and no raw values skips both ratio
    // branches and becomes level 87 in the last one.
    if (r.rawCurrent && r.rawMax && *r.rawMax >= 1) {
        r.level = num::percentOf(*r.rawCurrent, *r.rawMax);
    } else if (currentCapacity && maxInMAh) {
        // Both in mAh: the level is their ratio, never the current capacity taken as a percentage.
        r.level = num::percentOf(static_cast<double>(*currentCapacity), *maxCapacity);
    } else if (currentCapacity && *currentCapacity <= 100) {
        r.level = static_cast<int>(*currentCapacity);
    }

    r.charging = t.matchBool(QStringLiteral("IsCharging"));
    // Charging implies external power, so ExternalConnected decides only when charging is false or
    // unknown, and it may leave onAC unset.
    r.onAC = r.charging.value_or(false) ? std::optional<bool>(true)
                                        : t.matchBool(QStringLiteral("ExternalConnected"));
    r.cycles = num::narrowInt(t.unsignedInt("CycleCount"));
    if (r.rawMax && design && *design >= 1)
        r.health = num::percentOf(*r.rawMax, static_cast<double>(*design));
    r.voltageMV = num::narrowInt(orElse(t.unsignedInt("AppleRawBatteryVoltage"), t.unsignedInt("Voltage")));

    const PropertyPatterns& instant = patternsFor(QStringLiteral("InstantAmperage"));
    std::optional<qint64> amperage = orElse(
        t.matchCurrent(instant.signedInt), t.matchCurrent(patternsFor(QStringLiteral("Amperage")).signedInt));
    // An oversized current gets two more chances. The unsigned pattern may find another
    // InstantAmperage when the first match was negative. Failing that, a value above
    // kMaxPlausibleCurrentMA is cut to its low 32 bits and read as signed: 4294965796 becomes
    // -1500. Without a better candidate, values between the two limits stay as they are.
    if (amperage && num::magnitudeExceeds(*amperage, kMaxIoregCurrentMA)) {
        const std::optional<qint64> instantUnsigned = t.matchCurrent(instant.unsignedInt);
        if (instantUnsigned && !num::magnitudeExceeds(*instantUnsigned, kMaxIoregCurrentMA)) {
            amperage = instantUnsigned;
        } else if (num::magnitudeExceeds(*amperage, kMaxPlausibleCurrentMA)) {
            const qint64 low32 = static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(*amperage)));
            if (!num::magnitudeExceeds(low32, kMaxPlausibleCurrentMA)) amperage = low32;
        }
    }
    // Whatever is still beyond any plausible current is garbage, not a reading.
    if (amperage && !num::magnitudeExceeds(*amperage, kMaxPlausibleCurrentMA))
        r.amperageMA = static_cast<int>(*amperage);

    // Power is a magnitude whichever way the current flows: -1500 mA at 12000 mV gives 1.5 * 12 =
    // 18 W. A zero current gives no power value rather than 0.
    if (r.amperageMA && *r.amperageMA != 0 && r.voltageMV && *r.voltageMV > 0) {
        const double w =
            static_cast<double>(num::saturatingAbs(*r.amperageMA)) / 1000.0 * (*r.voltageMV / 1000.0);
        if (plausibleWatts(w)) r.chargeW = w;
    }

    // Unknown charging counts as not charging here. An AvgTimeToFull of 65535 fails the range
    // check, so TimeRemaining is used in its place.
    std::optional<int> minutes = r.charging.value_or(false) ? minutesInRange(t.unsignedInt("AvgTimeToFull"))
                                                            : minutesInRange(t.unsignedInt("AvgTimeToEmpty"));
    r.minutes = orElse(minutes, minutesInRange(t.unsignedInt("TimeRemaining")));
    return r;
}

BatSourceReading readBatteryPmset(platform::ToolRunner& tools) {
    return parsePmset(shellCapture(tools, QStringLiteral("/usr/bin/pmset"),
                                   {QStringLiteral("-g"), QStringLiteral("batt")}));
}

BatSourceReading readBatteryIoreg(platform::ToolRunner& tools) {
    return parseIoreg(shellCapture(tools, QStringLiteral("/usr/sbin/ioreg"),
                                   {QStringLiteral("-rn"), QStringLiteral("AppleSmartBattery"),
                                    QStringLiteral("-c"), QStringLiteral("AppleSmartBattery")}));
}

} // namespace tessal
