/*
 * Turns the loosely typed maps of the power sources and the registry into battery readings. The
 * lookup helpers come first: a missing key, a wrong type or an unusable number becomes nullopt,
 * never a made-up 0, so the merge can tell unknown from zero. Every reader starts from an empty
 * reading with its name and returns it as it is when its input is missing. The registry readers
 * share one entry but look at different parts of it, and they can be called in any order because
 * they keep no state.
 */
#include "telemetry/BatteryReaders.h"

#include "telemetry/NumberUtil.h"

#include <QMetaType>
#include <QVariantHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessal {

namespace battery {

namespace {

enum class NumberKind { None, Signed, Unsigned, Real };

// Only real numeric types count. A string such as "85" is None, although QVariant could convert
// it, and a bool is Signed, so true reads as 1.
NumberKind numberKind(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return NumberKind::Signed;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return NumberKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberKind::Real;
    default:
        return NumberKind::None;
    }
}

// The number's value as an unsigned 64-bit pattern.
std::optional<quint64> unsignedPattern(const QVariant& v) {
    // A negative number wraps here, -1 becoming the largest 64-bit value; the cast back to signed
    // in currentCandidates restores it.
    switch (numberKind(v)) {
    case NumberKind::Signed:
        return static_cast<quint64>(v.toLongLong());
    case NumberKind::Unsigned:
        return v.toULongLong();
    case NumberKind::Real:
        return static_cast<quint64>(num::truncToInt64(v.toDouble()));
    case NumberKind::None:
        break;
    }
    return std::nullopt;
}

// The number's signed 64-bit value (an unsigned value taken as its bit pattern).
std::optional<qint64> signedValue(const QVariant& v) {
    switch (numberKind(v)) {
    case NumberKind::Signed:
        return v.toLongLong();
    case NumberKind::Unsigned:
        return static_cast<qint64>(v.toULongLong());
    case NumberKind::Real:
        return num::truncToInt64(v.toDouble());
    case NumberKind::None:
        break;
    }
    return std::nullopt;
}

// The integer value of a number. An unsigned value beyond the signed 64-bit range has no integer
// value (it is a wrapped pattern; currents are decoded separately).
std::optional<qint64> integerValue(const QVariant& v) {
    switch (numberKind(v)) {
    case NumberKind::Signed:
        return v.toLongLong();
    case NumberKind::Unsigned: {
        const quint64 u = v.toULongLong();
        if (u > static_cast<quint64>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    case NumberKind::Real:
        // Infinity and NaN are turned away before truncation, so they read as unknown and not as
        // some arbitrary integer.
        if (!std::isfinite(v.toDouble())) return std::nullopt;
        return num::truncToInt64(v.toDouble());
    case NumberKind::None:
        break;
    }
    return std::nullopt;
}

// The decoding candidates of a current, in order: the unsigned value as a signed pattern, the signed
// value, the low 32 bits as a signed 32-bit value. A real number has no bit pattern: its value alone.
QList<qint64> currentCandidates(const QVariant& value) {
    if (numberKind(value) == NumberKind::Real) {
        const double d = value.toDouble();
        if (!std::isfinite(d)) return {};
        return {num::truncToInt64(d)};
    }
    const std::optional<quint64> u = unsignedPattern(value);
    const std::optional<qint64> s = signedValue(value);
    if (!u || !s) return {};
    // The three readings cover the ways a negative current may be stored. 18446744073709550116,
    // which is 2^64 - 1500, is -1500 as a signed pattern. 4294965796, which is 2^32 - 1500, stays
    // large in the first two candidates, and only the low 32 bits give -1500.
    return {static_cast<qint64>(*u), *s, static_cast<qint64>(static_cast<qint32>(static_cast<quint32>(*u)))};
}

} // namespace

// Accepts a map or a hash and returns a map either way. An empty dictionary counts as absent, so a
// caller that gets a value has at least one key.
std::optional<QVariantMap> propDict(const QVariantMap& entry, const QString& key) {
    const QVariant v = entry.value(key);
    QVariantMap dict;
    if (v.typeId() == QMetaType::QVariantMap) {
        dict = v.toMap();
    } else if (v.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            dict.insert(it.key(), it.value());
    } else {
        return std::nullopt;
    }
    if (dict.isEmpty()) return std::nullopt;
    return dict;
}

std::optional<qint64> dictInt(const QVariantMap& dict, const QString& key) {
    const auto it = dict.constFind(key);
    if (it == dict.cend()) return std::nullopt;
    return integerValue(*it);
}

std::optional<qint64> iopsInt(const QVariantMap& description, const QString& key) {
    return dictInt(description, key);
}

std::optional<double> dictReal(const QVariantMap& dict, const QString& key) {
    const auto it = dict.constFind(key);
    if (it == dict.cend() || numberKind(*it) == NumberKind::None) return std::nullopt;
    const double d = it->toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// A number is true when it is not 0. Text such as "Yes" stays unknown, not false.
std::optional<bool> dictBool(const QVariantMap& dict, const QString& key) {
    const auto it = dict.constFind(key);
    if (it == dict.cend()) return std::nullopt;
    switch (numberKind(*it)) {
    case NumberKind::Signed:
    case NumberKind::Unsigned:
        return it->toULongLong() != 0;
    case NumberKind::Real:
        return it->toDouble() != 0;
    case NumberKind::None:
        break;
    }
    return std::nullopt;
}

// Takes the first candidate within the bound. When none fits the result is nullopt, which lets the
// caller try another key.
std::optional<qint64> decodeCurrent(const QVariant& value, qint64 bound) {
    for (qint64 c : currentCandidates(value)) {
        if (!num::magnitudeExceeds(c, bound)) return c;
    }
    return std::nullopt;
}

// Unlike decodeCurrent, this falls back to the last candidate when none is within the bound, so
// the result can exceed it and the caller must check the range itself. It is nullopt only when the
// value is not a usable number.
std::optional<qint64> decodeCurrentUnbounded(const QVariant& value, qint64 bound) {
    const QList<qint64> candidates = currentCandidates(value);
    if (candidates.isEmpty()) return std::nullopt;
    for (qint64 c : candidates) {
        if (!num::magnitudeExceeds(c, bound)) return c;
    }
    return candidates.last();
}

} // namespace battery

using battery::dictBool;
using battery::dictInt;
using battery::dictReal;
using battery::propDict;

namespace {

constexpr int kMaxMinutes = 65534;

// A value of another type gives an empty string, the same as a missing key.
QString stringValue(const QVariantMap& m, const QString& key) {
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}
constexpr double kMaxAdapterFallbackW = 140.0;

// 0, negative values and 65535 all become unknown, so they are not shown as a time.
std::optional<int> minutesInRange(std::optional<qint64> v) {
    if (v && *v >= 1 && *v <= kMaxMinutes) return static_cast<int>(*v);
    return std::nullopt;
}

std::optional<int> percentInRange(std::optional<qint64> v) {
    if (v && *v >= 0 && *v <= 100) return static_cast<int>(*v);
    return std::nullopt;
}

// Only a missing first value gives way to the second. A known 0 is kept, so callers that distrust
// 0 must test for it themselves.
template <typename T> std::optional<T> orElse(std::optional<T> a, std::optional<T> b) {
    return a ? a : b;
}

// abs(current) / 1000 * voltage / 1000, in watts.
double currentWatts(qint64 amperageMA, qint64 voltageMV) {
    return static_cast<double>(num::saturatingAbs(amperageMA)) / 1000.0 *
           (static_cast<double>(voltageMV) / 1000.0);
}

} // namespace

BatSourceReading emptyReading(const QString& name) {
    BatSourceReading r;
    r.name = name;
    return r;
}

BatSourceReading readBatteryIOPS(const std::optional<QList<QVariantMap>>& sources) {
    BatSourceReading r = emptyReading(QStringLiteral("IOPS"));
    if (!sources || sources->isEmpty()) return r;

    // Points into the caller's list, which outlives this call.
    const QVariantMap* chosen = nullptr;
    for (const QVariantMap& desc : *sources) {
        if (desc.isEmpty()) continue; // a source without a description
        const QString type = stringValue(desc, QStringLiteral("Type"));
        const QString name = stringValue(desc, QStringLiteral("Name"));
        // Takes the first description that has no type, names an internal battery, or belongs to a
        // list of one. A lone source of another type is therefore accepted, while two described
        // sources that are both of another type leave the reading empty.
        if (type.isEmpty() || type == QLatin1String("InternalBattery") ||
            name.contains(QLatin1String("InternalBattery")) ||
            name.contains(QLatin1String("Internal Battery")) || sources->size() < 2) {
            chosen = &desc;
            break;
        }
    }
    if (!chosen) return r;
    const QVariantMap& d = *chosen;

    r.origin = stringValue(d, QStringLiteral("Provider"));
    // "AC Power" or another state; a description without one leaves the question open.
    if (d.value(QStringLiteral("Power Source State")).typeId() == QMetaType::QString)
        r.onAC = stringValue(d, QStringLiteral("Power Source State")) == QLatin1String("AC Power");
    // Comparing the optional with false matches only a known false; a missing key goes on as
    // present.
    if (const std::optional<bool> isPresent = dictBool(d, QStringLiteral("Is Present")); isPresent == false) {
        // A source that is not there (a machine without a battery) says only where power comes from.
        r.present = false;
        return r;
    }
    r.present = true;
    const std::optional<qint64> cur = battery::iopsInt(d, QStringLiteral("Current Capacity"));
    const std::optional<qint64> max = battery::iopsInt(d, QStringLiteral("Max Capacity"));
    if (cur) {
        // A maximum above 100 means the values are capacities and not percentages, so 3000 of 4000
        // has to be converted. With a maximum of 100 or none, 85 is taken as 85 percent and 3000
        // is dropped.
        if (max && *max >= 101 && *cur >= 0) {
            r.level = num::percentOf(static_cast<double>(*cur), static_cast<double>(*max));
        } else {
            r.level = percentInRange(cur);
        }
    }
    r.charging = dictBool(d, QStringLiteral("Is Charging"));
    // Charging decides which of the two times applies; an unknown state counts as not charging.
    if (r.charging.value_or(false)) {
        r.minutes = minutesInRange(battery::iopsInt(d, QStringLiteral("Time to Full Charge")));
    } else {
        r.minutes = minutesInRange(battery::iopsInt(d, QStringLiteral("Time to Empty")));
    }
    return r;
}

BatSourceReading readBatterySmartBattery(const std::optional<QVariantMap>& entry) {
    BatSourceReading r = emptyReading(QStringLiteral("SmartBattery"));
    if (!entry) return r;
    const QVariantMap& e = *entry;
    const std::optional<QVariantMap> bd = propDict(e, QStringLiteral("BatteryData"));
    // Gives nullopt when there is no BatteryData, so it can be combined with the top-level keys
    // through orElse.
    auto bdInt = [&bd](const char* key) -> std::optional<qint64> {
        return bd ? dictInt(*bd, QLatin1String(key)) : std::nullopt;
    };
    auto prop = [&e](const char* key) { return dictInt(e, QLatin1String(key)); };

    r.present = true;
    r.rawCurrent = num::narrowInt(prop("AppleRawCurrentCapacity"));
    r.rawMax = num::narrowInt(orElse(prop("AppleRawMaxCapacity"), prop("NominalChargeCapacity")));

    // CurrentCapacity counts only if it lies in 0..100, since it may also hold a capacity: 3000 is
    // refused here and the raw capacities decide instead.
    if (const auto soc = percentInRange(bdInt("StateOfCharge"))) {
        r.level = soc;
    } else if (const auto cc = percentInRange(prop("CurrentCapacity"))) {
        r.level = cc;
    } else if (r.rawCurrent && r.rawMax && *r.rawMax >= 51) {
        r.level = num::percentOf(*r.rawCurrent, *r.rawMax);
    }

    r.charging = dictBool(e, QStringLiteral("IsCharging"));
    std::optional<bool> external = dictBool(e, QStringLiteral("ExternalConnected"));
    // The raw key is asked only when the first is missing or not a number; a known false stands.
    if (!external) external = dictBool(e, QStringLiteral("AppleRawExternalConnected"));
    const bool chargingAsRead = r.charging.value_or(false);
    // Charging overrides a false external flag. If neither is known, onAC stays unset and the
    // merge can ask another source.
    if (external) {
        r.onAC = *external || chargingAsRead;
    } else if (chargingAsRead) {
        r.onAC = true;
    }
    // A full battery overrides both flags. This has to come before the power and time steps below,
    // which read the corrected charging state.
    if (dictBool(e, QStringLiteral("FullyCharged")).value_or(false)) {
        r.charging = false;
        r.onAC = true;
    }

    r.cycles = num::narrowInt(orElse(prop("CycleCount"), bdInt("CycleCount")));
    const std::optional<int> design = num::narrowInt(orElse(prop("DesignCapacity"), bdInt("DesignCapacity")));
    // Requiring at least 1 keeps a zero design capacity out of the health division.
    if (design && *design >= 1) {
        r.design = design;
        if (r.rawMax) r.health = num::percentOf(*r.rawMax, *design);
    }

    std::optional<qint64> voltage = orElse(prop("AppleRawBatteryVoltage"), prop("Voltage"));
    // A top-level voltage of 0 is treated like a missing one here, which orElse alone would not
    // do.
    if ((!voltage || *voltage == 0) && bd)
        voltage = orElse(bdInt("Voltage"), bdInt("AppleRawBatteryVoltage"));
    if (voltage && *voltage >= 1) r.voltageMV = num::narrowInt(voltage);

    // The instantaneous value is preferred. Amperage is tried when that key is absent or nothing
    // within the bound can be decoded from it; a decoded 0 is kept and ends the search.
    for (const char* key : {"InstantAmperage", "Amperage"}) {
        const auto it = e.constFind(QLatin1String(key));
        if (it == e.cend()) continue;
        if (const auto a = battery::decodeCurrent(*it, kMaxCurrentMA)) {
            r.amperageMA = static_cast<int>(*a);
            break;
        }
    }

    if (const auto adapter = propDict(e, QStringLiteral("AdapterDetails"))) {
        const std::optional<double> watts = dictReal(*adapter, QStringLiteral("Watts"));
        if (watts && *watts > 0) r.adapterW = watts;
    }

    const bool charging = r.charging.value_or(false);
    if (r.amperageMA && *r.amperageMA != 0 && r.voltageMV) {
        const int a = *r.amperageMA;
        // Current is positive while charging and negative otherwise. A small current with the
        // wrong sign is ignored, but from 41 mA up it counts: while charging at 12000 mV, -30 mA
        // gives no power and -500 mA gives 6 W.
        const bool signAgrees = charging ? a > 0 : a < 0;
        if (signAgrees || num::saturatingAbs(a) >= 41) r.chargeW = currentWatts(a, *r.voltageMV);
        if (r.chargeW && !plausibleWatts(*r.chargeW)) r.chargeW.reset();
    }
    if (charging) {
        // With no measured power, or next to none, the adapter's rating stands in, capped at 140
        // W: a 180 W adapter counts as 140.
        if (r.adapterW && (!r.chargeW || *r.chargeW <= 0.1))
            r.chargeW = std::min(*r.adapterW, kMaxAdapterFallbackW);
        // Reached only when the adapter's wattage is unknown too, as a known one would have filled
        // the gap. The charger's own current is then the last resort, and its power must still be
        // plausible.
        if (!r.chargeW || !(*r.chargeW > 0)) {
            if (const auto charger = propDict(e, QStringLiteral("ChargerData"))) {
                const std::optional<qint64> cc = dictInt(*charger, QStringLiteral("ChargingCurrent"));
                if (cc && *cc > 0 && r.voltageMV && plausibleWatts(currentWatts(*cc, *r.voltageMV)))
                    r.chargeW = currentWatts(*cc, *r.voltageMV);
            }
        }
    }

    const std::optional<int> timeRemaining = minutesInRange(prop("TimeRemaining"));
    // The average that matches the direction fills in for a missing TimeRemaining. On AC without
    // charging neither average applies.
    if (charging) {
        r.minutes = orElse(timeRemaining, minutesInRange(prop("AvgTimeToFull")));
    } else if (r.onAC.value_or(false)) {
        r.minutes = timeRemaining;
    } else {
        r.minutes = orElse(timeRemaining, minutesInRange(prop("AvgTimeToEmpty")));
    }
    return r;
}

// Reads only the nested BatteryData dictionary, so it can supply level, health and voltage when
// the top-level keys are missing. It sets neither charging nor onAC.
BatSourceReading readBatteryGauge(const std::optional<QVariantMap>& entry) {
    BatSourceReading r = emptyReading(QStringLiteral("Gauge"));
    if (!entry) return r;
    const std::optional<QVariantMap> gd = propDict(*entry, QStringLiteral("BatteryData"));
    if (!gd) return r;
    auto get = [&gd](const char* key) { return dictInt(*gd, QLatin1String(key)); };

    r.present = true;
    r.level = percentInRange(get("StateOfCharge"));
    r.cycles = num::narrowInt(get("CycleCount"));
    const std::optional<int> design = num::narrowInt(get("DesignCapacity"));
    if (design && *design > 0) r.design = design;
    // FccComp2 is used only when FccComp1 is missing or not an integer; a FccComp1 of 0 leaves
    // rawMax and health unset.
    const std::optional<int> fcc = num::narrowInt(orElse(get("FccComp1"), get("FccComp2")));
    if (fcc && *fcc > 0) {
        r.rawMax = fcc;
        if (r.design) r.health = num::percentOf(*fcc, *r.design);
    }

    const std::optional<qint64> voltage = get("Voltage");
    if (voltage && *voltage >= 1) {
        r.voltageMV = num::narrowInt(voltage);
    } else if (gd->value(QStringLiteral("CellVoltage")).typeId() == QMetaType::QVariantList) {
        qint64 sum = 0;
        bool any = false;
        for (const QVariant& cell : gd->value(QStringLiteral("CellVoltage")).toList()) {
            const std::optional<qint64> mv = battery::integerValue(cell);
            if (!mv || *mv <= 0) continue;
            // Saturate: a garbage cell value must not wrap the sum.
            sum = (*mv > std::numeric_limits<qint64>::max() - sum) ? std::numeric_limits<qint64>::max()
                                                                   : sum + *mv;
            any = true;
        }
        if (any) r.voltageMV = num::narrowInt(sum);
    }
    return r;
}

BatSourceReading readBatteryTelemetry(const std::optional<QVariantMap>& entry) {
    BatSourceReading r = emptyReading(QStringLiteral("Telemetry"));
    if (!entry) return r;
    const QVariantMap& e = *entry;
    const std::optional<QVariantMap> td = propDict(e, QStringLiteral("PowerTelemetryData"));
    if (!td) return r;

    r.present = true;
    std::optional<double> systemW;
    // The load is in milliwatts, so anything up to 0.15 W is ignored. It serves as the power
    // figure until BatteryPower gives a better one.
    if (const std::optional<double> load = dictReal(*td, QStringLiteral("SystemLoad")); load && *load > 150) {
        systemW = *load / 1000.0;
        r.chargeW = systemW;
    }
    const auto power = td->constFind(QStringLiteral("BatteryPower"));
    if (power != td->cend()) {
        if (const auto value = battery::decodeCurrentUnbounded(*power, kMaxBatteryPowerMW)) {
            const double batteryW = static_cast<double>(num::saturatingAbs(*value)) / 1000.0;
            // The decoder may return a value beyond its bound, so this window is what keeps absurd
            // figures out.
            if (batteryW > 0.15 && batteryW < 100) {
                // Two figures within 1.5 W are averaged: 12 and 13 W give 12.5 W. If they differ
                // more, as 12 and 20 W do, the battery's own 20 W wins.
                r.chargeW = (!systemW || std::abs(*systemW - batteryW) > 1.5) ? batteryW
                                                                              : (*systemW + batteryW) / 2.0;
            }
        }
    }

    const bool isCharging = dictBool(e, QStringLiteral("IsCharging")).value_or(false);
    if (r.chargeW && *r.chargeW > 0.15) {
        const std::optional<qint64> voltage = orElse(dictInt(e, QStringLiteral("AppleRawBatteryVoltage")),
                                                     dictInt(e, QStringLiteral("Voltage")));
        // Current is derived from power only with a voltage above 8000 mV: 12 W at 12000 mV is
        // 1000 mA, stored as -1000 when not charging to match the sign rule of the other readings.
        if (voltage && *voltage > 8000) {
            r.voltageMV = num::narrowInt(voltage);
            const qint64 magnitude =
                num::roundToInt64(*r.chargeW / (static_cast<double>(*voltage) / 1000.0) * 1000.0);
            r.amperageMA = num::narrowInt(isCharging ? magnitude : -magnitude);
        }
    }
    // Stored as read, so a missing flag stays unknown here even though the sign above took it as
    // not charging.
    r.charging = dictBool(e, QStringLiteral("IsCharging"));
    r.onAC = dictBool(e, QStringLiteral("ExternalConnected"));
    return r;
}

} // namespace tessal
