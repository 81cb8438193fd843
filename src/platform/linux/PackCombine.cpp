#include "platform/linux/PackCombine.h"

#include <algorithm>
#include <cmath>

namespace tessal::platform {
namespace {

// Every figure handed to the readers fits a 32-bit integer; a conversion that leaves that range
// came from a broken driver and is dropped rather than passed on.
constexpr double kMaxFigure = 2147483647.0;
// Below this battery power no time to empty or to full is worked out (µW).
constexpr double kMinPowerForTimeUW = 100000.0;

std::optional<qint64> positive(std::optional<qint64> v) {
    return v && *v > 0 ? v : std::nullopt;
}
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

// One pack in its own terms: energies in µWh (a charge-based pack's charge taken at its conversion
// voltage), power in µW, signed like the current.
struct OneBattery {
    SupplyStatus status = SupplyStatus::Unknown;
    std::optional<qint64> percent;
    bool chargeBased = true;      // not energy-based: CURRENT_NOW is µA
    std::optional<double> convUV; // the one voltage its charge and energy figures convert at
    std::optional<double> voltageNowUV;
    std::optional<double> chargeNowUAh, chargeFullUAh, chargeDesignUAh; // charge-based packs only
    std::optional<double> energyNowUWh, energyFullUWh, energyDesignUWh;
    std::optional<double> currentUA; // charge-based packs: the driver's own current
    std::optional<double> powerUW;
    std::optional<qint64> cycles;
    std::optional<qint64> tteMin;
    std::optional<qint64> ttfMin;
    std::optional<qint64> chargeCurrentMA;
};

std::optional<qint64> ratioPercent(std::optional<double> now, std::optional<double> full) {
    if (!now || !full || *now < 0 || *full <= 0) return std::nullopt;
    const double pct = std::clamp(*now / *full * 100.0, 0.0, 100.0);
    return static_cast<qint64>(std::llround(pct));
}

std::optional<qint64> minutesFromSeconds(std::optional<qint64> seconds) {
    if (!seconds || *seconds <= 0) return std::nullopt;
    return figure(asDouble(*seconds) / 60.0);
}

std::optional<double> real(std::optional<qint64> v) {
    if (!v) return std::nullopt;
    return asDouble(*v);
}

std::optional<double> times(std::optional<double> a, std::optional<double> b, double scale) {
    if (!a || !b) return std::nullopt;
    return *a * *b * scale;
}

// A pack power beyond any laptop's is a misread unit or a broken driver: dropped.
std::optional<double> plausiblePower(double uw) {
    if (!std::isfinite(uw) || std::fabs(uw) > kMaxPackWatts * 1e6) return std::nullopt;
    return uw;
}

OneBattery figuresOf(const PowerSupply& s) {
    using A = SupplyAttr;
    OneBattery b;
    b.status = s.status;
    b.voltageNowUV = real(positive(s.value(A::VoltageNow)));
    // A fixed voltage, so that mAh figures, their ratios and the health stay where they are while
    // the pack voltage moves with load and charge.
    if (const auto v = positive(s.value(A::VoltageMinDesign)))
        b.convUV = asDouble(*v);
    else if (const auto vmax = positive(s.value(A::VoltageMaxDesign)))
        b.convUV = asDouble(*vmax);
    else
        b.convUV = b.voltageNowUV;

    // Energy-based: the driver counts µWh (and nothing in µAh). A pack that counts neither has its
    // CURRENT_NOW in µA, as every current kernel reports it.
    const bool countsCharge = s.value(A::ChargeNow) || s.value(A::ChargeFull) || s.value(A::ChargeFullDesign);
    const bool countsEnergy = s.value(A::EnergyNow) || s.value(A::EnergyFull) || s.value(A::EnergyFullDesign);
    b.chargeBased = countsCharge || !countsEnergy;
    if (b.chargeBased) {
        b.chargeNowUAh = real(nonNegative(s.value(A::ChargeNow)));
        b.chargeFullUAh = real(nonNegative(s.value(A::ChargeFull)));
        b.chargeDesignUAh = real(nonNegative(s.value(A::ChargeFullDesign)));
        b.energyNowUWh = times(b.chargeNowUAh, b.convUV, 1e-6);
        b.energyFullUWh = times(b.chargeFullUAh, b.convUV, 1e-6);
        b.energyDesignUWh = times(b.chargeDesignUAh, b.convUV, 1e-6);
    } else {
        b.energyNowUWh = real(nonNegative(s.value(A::EnergyNow)));
        b.energyFullUWh = real(nonNegative(s.value(A::EnergyFull)));
        b.energyDesignUWh = real(nonNegative(s.value(A::EnergyFullDesign)));
    }

    if (const auto cap = s.value(A::Capacity); cap && *cap >= 0 && *cap <= 100)
        b.percent = cap;
    else
        b.percent = b.chargeBased ? ratioPercent(b.chargeNowUAh, b.chargeFullUAh)
                                  : ratioPercent(b.energyNowUWh, b.energyFullUWh);

    const auto current = real(s.value(A::CurrentNow));
    const std::optional<double> rateVoltage = b.voltageNowUV ? b.voltageNowUV : b.convUV;
    if (const auto power = real(s.value(A::PowerNow))) {
        b.powerUW = plausiblePower(signedByStatus(*power, s.status));
    } else if (current && !b.chargeBased) {
        // Older kernels put an energy-based pack's rate in CURRENT_NOW, in µW.
        b.powerUW = plausiblePower(signedByStatus(*current, s.status));
    } else if (current && rateVoltage) {
        b.powerUW = plausiblePower(signedByStatus(*current, s.status) * *rateVoltage / 1e6);
    }
    if (b.chargeBased && current) {
        const double i = signedByStatus(*current, s.status);
        if (!rateVoltage || plausiblePower(i * *rateVoltage / 1e6)) b.currentUA = i;
    } else if (b.chargeBased && b.powerUW && rateVoltage) {
        b.currentUA = *b.powerUW / *rateVoltage * 1e6;
    }

    b.cycles = positive(s.value(A::CycleCount));
    if (b.cycles && asDouble(*b.cycles) > kMaxFigure) b.cycles.reset();
    b.tteMin = minutesFromSeconds(s.value(A::TimeToEmptyNow));
    b.ttfMin = minutesFromSeconds(s.value(A::TimeToFullNow));
    if (const auto cc = positive(s.value(A::ConstantChargeCurrent)))
        b.chargeCurrentMA = figure(asDouble(*cc) / 1000.0);
    return b;
}

// The sum of a figure over the packs, absent unless every pack gives it.
std::optional<double> sumOfAll(const std::vector<OneBattery>& bs, std::optional<double> OneBattery::*field) {
    double sum = 0;
    for (const auto& b : bs) {
        if (!(b.*field)) return std::nullopt;
        sum += *(b.*field);
    }
    return sum;
}

std::optional<qint64> meanPercent(const std::vector<OneBattery>& bs) {
    double sum = 0;
    int n = 0;
    for (const auto& b : bs) {
        if (b.percent) {
            sum += asDouble(*b.percent);
            ++n;
        }
    }
    if (n == 0) return std::nullopt;
    return std::clamp<qint64>(std::llround(sum / n), 0, 100);
}

// Minutes to empty (power out of the packs) or to full (power into them) from energies and power.
std::optional<qint64> combinedMinutes(double nowUWh, double fullUWh, double powerUW, bool toFull) {
    if (std::fabs(powerUW) < kMinPowerForTimeUW) return std::nullopt;
    const double left = toFull ? fullUWh - nowUWh : nowUWh;
    if ((toFull && powerUW < 0) || (!toFull && powerUW > 0) || left <= 0) return std::nullopt;
    return figure(left / std::fabs(powerUW) * 60.0);
}

std::optional<qint64> milli(std::optional<double> micro) {
    if (!micro) return std::nullopt;
    return figure(*micro / 1000.0);
}

// Energy (µWh) or power (µW) expressed in mAh or mA at the voltage v (µV).
std::optional<qint64> atVoltage(std::optional<double> energyOrPower, std::optional<double> vUV) {
    if (!energyOrPower || !vUV || *vUV <= 0) return std::nullopt;
    return figure(*energyOrPower / *vUV * 1000.0);
}

void put(QVariantMap& map, const QString& key, std::optional<qint64> v) {
    if (v) map.insert(key, QVariant(static_cast<qlonglong>(*v)));
}

QVariant flag(bool b) {
    return QVariant(static_cast<qlonglong>(b ? 1 : 0));
}

} // namespace

FlowDirection netFlow(bool anyCharging, bool anyDischarging, std::optional<double> netPower) {
    // Packs that disagree (one charging while another feeds the machine) are one store of energy:
    // it fills or drains as their summed power says.
    if (netPower && std::fabs(*netPower) >= kMinPowerForTimeUW)
        return *netPower > 0 ? FlowDirection::In : FlowDirection::Out;
    if (anyCharging && !anyDischarging) return FlowDirection::In;
    if (anyDischarging && !anyCharging) return FlowDirection::Out;
    return FlowDirection::None;
}

std::optional<bool> PowerSupplyScan::externalConnected() const {
    if (hasAdapter) return adapterOnline;
    if (battery) return battery->impliedExternal;
    return std::nullopt;
}

std::optional<MachineBattery> combineBatteries(const std::vector<PowerSupply>& supplies) {
    std::vector<OneBattery> bs;
    for (const auto& s : supplies)
        if (s.isBattery() && s.isPresent() && !s.isDeviceScope()) bs.push_back(figuresOf(s));
    if (bs.empty()) return std::nullopt;

    MachineBattery m;
    m.batteryCount = static_cast<int>(bs.size());
    bool anyCharging = false;
    bool anyDischarging = false;
    bool anyFullOrHeld = false;
    bool anyPower = false;
    double power = 0;
    m.fullyCharged = true;
    for (const auto& b : bs) {
        if (b.cycles && (!m.cycleCount || *b.cycles > *m.cycleCount)) m.cycleCount = b.cycles;
        anyCharging = anyCharging || b.status == SupplyStatus::Charging;
        anyDischarging = anyDischarging || b.status == SupplyStatus::Discharging;
        m.fullyCharged = m.fullyCharged && b.status == SupplyStatus::Full;
        anyFullOrHeld =
            anyFullOrHeld || b.status == SupplyStatus::Full || b.status == SupplyStatus::NotCharging;
        if (b.powerUW) {
            power += *b.powerUW;
            anyPower = true;
        }
        if (b.chargeCurrentMA)
            m.chargeCurrentMA =
                figure(asDouble(m.chargeCurrentMA.value_or(0)) + asDouble(*b.chargeCurrentMA));
    }
    // A pack only charges from external power, whatever the other packs do.
    if (anyCharging)
        m.impliedExternal = true; // NOLINT(bugprone-branch-clone): the order of the tests decides
    else if (anyDischarging)
        m.impliedExternal = false;
    else if (anyFullOrHeld)
        m.impliedExternal = true;
    // Each pack's own watts, summed.
    const std::optional<double> powerUW = anyPower ? std::optional<double>(power) : std::nullopt;
    const FlowDirection flow = netFlow(anyCharging, anyDischarging, bs.size() > 1 ? powerUW : std::nullopt);
    m.charging = flow == FlowDirection::In;
    m.discharging = flow == FlowDirection::Out;
    m.powerMW = milli(powerUW);
    m.meanPercent = meanPercent(bs);

    if (bs.size() == 1) {
        const OneBattery& b = bs.front();
        m.percent = b.percent;
        m.timeToEmptyMin = b.tteMin;
        m.timeToFullMin = b.ttfMin;
        if (b.chargeBased) {
            // The driver's own units: µAh, µA and the present voltage.
            m.nowMAh = milli(b.chargeNowUAh);
            m.fullMAh = milli(b.chargeFullUAh);
            m.designMAh = milli(b.chargeDesignUAh);
            m.currentMA = milli(b.currentUA);
            m.voltageMV = milli(b.voltageNowUV ? b.voltageNowUV : b.convUV);
        } else {
            // Energy, and power with it, expressed at the pack's fixed voltage, which is the
            // voltage reported: mAh × V stays the energy and mA × V the power.
            m.nowMAh = atVoltage(b.energyNowUWh, b.convUV);
            m.fullMAh = atVoltage(b.energyFullUWh, b.convUV);
            m.designMAh = atVoltage(b.energyDesignUWh, b.convUV);
            m.currentMA = atVoltage(powerUW, b.convUV);
            m.voltageMV = milli(b.convUV);
        }
        return m;
    }

    // Several packs are one store of energy: level, capacities and time from the summed energies,
    // expressed at one voltage under which each pack's full capacity keeps its own mAh figure.
    const auto nowUWh = sumOfAll(bs, &OneBattery::energyNowUWh);
    const auto fullUWh = sumOfAll(bs, &OneBattery::energyFullUWh);
    double fullAh = 0;
    bool voltsKnown = true;
    for (const auto& b : bs) {
        if (!b.convUV || !b.energyFullUWh) {
            voltsKnown = false;
            break;
        }
        fullAh += *b.energyFullUWh / *b.convUV;
    }
    std::optional<double> combinedUV;
    if (voltsKnown && fullUWh && fullAh > 0) combinedUV = *fullUWh / fullAh;
    if (!combinedUV) {
        // No common scale: a mean voltage still turns the summed power into a current.
        double sum = 0;
        int n = 0;
        for (const auto& b : bs) {
            if (const auto v = b.voltageNowUV ? b.voltageNowUV : b.convUV) {
                sum += *v;
                ++n;
            }
        }
        if (n > 0) combinedUV = sum / n;
    }
    m.voltageMV = milli(combinedUV);
    m.currentMA = atVoltage(powerUW, combinedUV);
    if (nowUWh && fullUWh && voltsKnown) {
        m.percent = ratioPercent(nowUWh, fullUWh);
        m.nowMAh = atVoltage(nowUWh, combinedUV);
        m.fullMAh = atVoltage(fullUWh, combinedUV);
        m.designMAh = atVoltage(sumOfAll(bs, &OneBattery::energyDesignUWh), combinedUV);
        if (powerUW) {
            m.timeToEmptyMin = combinedMinutes(*nowUWh, *fullUWh, *powerUW, false);
            m.timeToFullMin = combinedMinutes(*nowUWh, *fullUWh, *powerUW, true);
        }
    }
    return m;
}

PowerSupplyScan summarizeSupplies(std::vector<PowerSupply> supplies, bool readable) {
    PowerSupplyScan scan;
    scan.readable = readable;
    scan.supplies = std::move(supplies);
    for (const auto& s : scan.supplies) {
        if (!s.isAdapter() || s.isDeviceScope()) continue;
        scan.hasAdapter = true;
        const auto online = s.value(SupplyAttr::Online);
        if (!online || *online <= 0) continue;
        scan.adapterOnline = true;
        const auto vMax = positive(s.value(SupplyAttr::VoltageMax));
        const auto iMax = positive(s.value(SupplyAttr::CurrentMax));
        if (!vMax || !iMax) continue;
        const auto watts = figure(asDouble(*vMax) * asDouble(*iMax) / 1e12);
        if (watts && *watts > 0 && (!scan.adapterWatts || *watts > *scan.adapterWatts))
            scan.adapterWatts = watts;
    }
    scan.battery = combineBatteries(scan.supplies);
    return scan;
}

std::optional<QVariantMap> batteryRegistryEntry(const PowerSupplyScan& scan) {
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

std::optional<QList<QVariantMap>> powerSourceDescriptions(const PowerSupplyScan& scan) {
    if (!scan.readable) return std::nullopt;
    QVariantMap d;
    d.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
    d.insert(QStringLiteral("Name"), QStringLiteral("InternalBattery-0"));
    d.insert(QStringLiteral("Provider"), QStringLiteral("sysfs"));
    // Left out while nothing decides it (no adapter node, a battery state that says nothing).
    if (const auto external = scan.externalConnected())
        d.insert(QStringLiteral("Power Source State"),
                 *external ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));
    if (!scan.battery) {
        // No battery: an adapter node still tells whether the machine is on external power.
        if (!scan.hasAdapter) return QList<QVariantMap>{};
        d.insert(QStringLiteral("Is Present"), false);
        return QList<QVariantMap>{d};
    }
    const MachineBattery& b = *scan.battery;
    put(d, QStringLiteral("Current Capacity"), b.percent ? b.percent : b.meanPercent);
    d.insert(QStringLiteral("Max Capacity"), QVariant(qlonglong{100}));
    d.insert(QStringLiteral("Is Present"), true);
    d.insert(QStringLiteral("Is Charging"), b.charging);
    d.insert(QStringLiteral("Time to Empty"),
             QVariant(static_cast<qlonglong>(b.timeToEmptyMin.value_or(-1))));
    d.insert(QStringLiteral("Time to Full Charge"),
             QVariant(static_cast<qlonglong>(b.timeToFullMin.value_or(-1))));
    return QList<QVariantMap>{d};
}

} // namespace tessal::platform
