#pragma once

#include "platform/linux/UeventParse.h"

#include <QList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace tessal::platform {

// No pack draws or takes more than this; a larger figure is a misread unit or a broken driver.
inline constexpr double kMaxPackWatts = 250.0;

// The machine's batteries seen as one: figures in mV, mA (signed, positive into the battery),
// mAh, mW (signed like the current), minutes and percent.
// One pack keeps its driver's terms: a charge-based pack its µAh, µA and present voltage; an
// energy-based pack has its µWh and µW expressed at one fixed voltage (the design minimum where the
// driver gives one), and that voltage is the one reported, so mAh × V is the energy and mA × V the
// power whatever the present voltage does.
// Several packs are combined in energy: the level is the summed energy now over the summed energy
// full, the power the sum of each pack's own power, times to empty or full come from these sums,
// and the mAh figures are expressed at one voltage at which each pack's full capacity keeps its own
// mAh. When a pack lacks what that needs, the level, capacities and times are left out (so a cooked
// source, the UPower daemon, decides them); meanPercent is then the only level there is.
struct MachineBattery {
    int batteryCount = 0;
    std::optional<qint64> percent;     // 0…100
    std::optional<qint64> meanPercent; // the packs' own levels averaged: a last resort
    std::optional<qint64> nowMAh;
    std::optional<qint64> fullMAh;
    std::optional<qint64> designMAh;
    std::optional<qint64> voltageMV;
    std::optional<qint64> currentMA;
    std::optional<qint64> powerMW;
    std::optional<qint64> cycleCount; // absent when no battery reports more than 0
    std::optional<qint64> timeToEmptyMin;
    std::optional<qint64> timeToFullMin;
    std::optional<qint64> chargeCurrentMA;
    // The packs taken together: charging while their summed energy grows, discharging while it
    // falls (one pack charging while another drains faster is discharging).
    bool charging = false;
    bool discharging = false;
    bool fullyCharged = false; // every battery reports Full
    // External power as the batteries' states imply it: any Charging -> true; else any
    // Discharging -> false; else any Full or Not charging -> true; else unknown.
    std::optional<bool> impliedExternal;
};

// Which way energy flows through a set of packs.
enum class FlowDirection { None, In, Out };
// The packs' net power (µW, positive into them) decides when it is known and at least 0.1 W away
// from zero; otherwise the packs' own states do, when they agree.
FlowDirection netFlow(bool anyCharging, bool anyDischarging, std::optional<double> netPowerUW);

// Everything one pass over the power_supply folder found.
struct PowerSupplyScan {
    bool readable = false;                 // the folder could be listed at all
    std::vector<PowerSupply> supplies;     // sorted by name
    bool hasAdapter = false;               // a machine-scope adapter supply exists
    bool adapterOnline = false;            // and one of them is online
    std::optional<qint64> adapterWatts;    // largest VOLTAGE_MAX × CURRENT_MAX of the online adapters
    std::optional<MachineBattery> battery; // absent when the machine has no battery

    // The adapters decide when there are any; otherwise the battery states do.
    std::optional<bool> externalConnected() const;
};

// The combined view of the machine's batteries (present, not device-scope); nullopt without one.
std::optional<MachineBattery> combineBatteries(const std::vector<PowerSupply>& supplies);
// Fills hasAdapter, adapterOnline, adapterWatts and battery from supplies.
PowerSupplyScan summarizeSupplies(std::vector<PowerSupply> supplies, bool readable);

// The smart-battery property map for the machine's batteries: capacities in mAh, voltages in mV,
// currents in signed mA, times in minutes, Booleans as 0/1, every number a qlonglong; nullopt
// without a battery.
std::optional<QVariantMap> batteryRegistryEntry(const PowerSupplyScan& scan);

// One "InternalBattery" power source ("Provider" "sysfs") describing the machine's batteries
// combined; on a machine without a battery, one with "Is Present" false that carries only the
// adapters' "Power Source State", or an empty list when there is no adapter node either; nullopt
// when the folder could not be listed. "Power Source State" is left out while nothing decides it.
std::optional<QList<QVariantMap>> powerSourceDescriptions(const PowerSupplyScan& scan);

} // namespace tessal::platform
