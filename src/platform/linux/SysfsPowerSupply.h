#pragma once

#include "platform/BatteryRegistry.h"
#include "platform/PowerSources.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tessal {
class Clock;
}

namespace tessal::platform {

// The numeric power_supply attributes the battery backends use, in the kernel's own units:
// µV, µA, µAh, µWh, µW, seconds and percent.
enum class SupplyAttr : int {
    Present,
    Online,
    Capacity,
    VoltageNow,
    VoltageMinDesign,
    VoltageMaxDesign,
    VoltageMax,
    CurrentNow,
    CurrentMax,
    ChargeNow,
    ChargeFull,
    ChargeFullDesign,
    EnergyNow,
    EnergyFull,
    EnergyFullDesign,
    PowerNow,
    CycleCount,
    TimeToEmptyNow,
    TimeToFullNow,
    ConstantChargeCurrent,
};
inline constexpr std::size_t kSupplyAttrCount =
    static_cast<std::size_t>(SupplyAttr::ConstantChargeCurrent) + 1;

enum class SupplyStatus { Unknown, Charging, Discharging, NotCharging, Full };

// The most of a uevent file that is read (sysfs attributes are at most one page). A file that
// fills it loses its last, possibly cut, line.
inline constexpr std::size_t kUeventReadLimit = 8192;

// One folder of /sys/class/power_supply as its uevent file (and, on kernels whose uevent lacks
// them, its type and scope files) describes it.
struct PowerSupply {
    QByteArray name;  // folder name, raw bytes
    QByteArray type;  // "Battery", "Mains", "USB", "USB_C", … (empty when unknown)
    QByteArray scope; // "System", "Device" or empty
    SupplyStatus status = SupplyStatus::Unknown;
    std::array<std::optional<qint64>, kSupplyAttrCount> attrs{};

    std::optional<qint64> value(SupplyAttr a) const { return attrs[static_cast<std::size_t>(a)]; }
    void setValue(SupplyAttr a, std::optional<qint64> v) { attrs[static_cast<std::size_t>(a)] = v; }

    bool isBattery() const;
    // Mains, USB*, BrickID and Wireless supplies: something that powers the machine.
    bool isAdapter() const;
    // Peripherals (a mouse, a keyboard) report SCOPE=Device: never the machine's own supply.
    bool isDeviceScope() const;
    // A missing PRESENT counts as present.
    bool isPresent() const;
};

// A decimal integer as the kernel prints it (optional sign, digits, nothing else). A value that
// does not fit in 64 bits is absent.
std::optional<qint64> parseSupplyInt(std::string_view text);

// Reads POWER_SUPPLY_<KEY>=<value> lines. Lines that are not assignments, unknown keys and
// values that are not numbers where numbers are expected are ignored; keys and values are
// trimmed and a value may be empty.
void parseUeventInto(std::string_view text, PowerSupply& supply);
PowerSupply parseUevent(std::string_view text);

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
    bool charging = false;     // any battery is charging
    bool discharging = false;  // any battery is discharging
    bool fullyCharged = false; // every battery reports Full
    // External power as the batteries' states imply it: any Charging -> true; else any
    // Discharging -> false; else any Full or Not charging -> true; else unknown.
    std::optional<bool> impliedExternal;
};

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

// The power_supply folder (root given, /sys/class/power_supply on a real machine), read once per
// poll. The smart-battery registry and the power-source list of one poll both ask for it within a
// few milliseconds of each other: a scan taken less than kReuseSeconds ago (monotonic clock) is
// handed out again instead of reading the files a second time. Polls are seconds apart, so a
// reused scan never outlives its poll. Thread-safe.
class SysfsPowerSupplyTree {
public:
    static constexpr double kReuseSeconds = 0.5;

    explicit SysfsPowerSupplyTree(QString root = QStringLiteral("/sys/class/power_supply"));
    SysfsPowerSupplyTree(QString root, const Clock& clock);

    std::shared_ptr<const PowerSupplyScan> scan();
    // Reads the folder now, whatever the age of the kept scan.
    std::shared_ptr<const PowerSupplyScan> rescan();
    // How many times the folder has been read.
    int scansTaken() const;
    QString root() const { return m_root; }

    // One pass over a folder: each supply's uevent is read once; the type file only when the
    // uevent lacks TYPE, and then the scope file when it also lacks SCOPE.
    static PowerSupplyScan scanFolder(const QString& root);

private:
    std::shared_ptr<const PowerSupplyScan> rescanLocked();

    QString m_root;
    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::shared_ptr<const PowerSupplyScan> m_last;
    double m_lastAt = 0;
    int m_scans = 0;
};

// The smart-battery property map from the power_supply batteries: capacities in mAh, voltages in
// mV, currents in signed mA, times in minutes, Booleans as 0/1, every number a qlonglong.
class SysfsBatteryRegistry final : public BatteryRegistry {
public:
    explicit SysfsBatteryRegistry(std::shared_ptr<SysfsPowerSupplyTree> tree);
    std::optional<QVariantMap> smartBattery() override;

    static std::optional<QVariantMap> propertiesFor(const PowerSupplyScan& scan);

private:
    std::shared_ptr<SysfsPowerSupplyTree> m_tree;
};

// One "InternalBattery" power source ("Provider" "sysfs") describing the machine's batteries
// combined; on a machine without a battery, one with "Is Present" false that carries only the
// adapters' "Power Source State", or an empty list when there is no adapter node either; nullopt
// when the folder cannot be listed. "Power Source State" is left out while nothing decides it.
class SysfsPowerSources final : public PowerSources {
public:
    explicit SysfsPowerSources(std::shared_ptr<SysfsPowerSupplyTree> tree);
    std::optional<QList<QVariantMap>> copyPowerSources() override;

    static std::optional<QList<QVariantMap>> descriptionsFor(const PowerSupplyScan& scan);

private:
    std::shared_ptr<SysfsPowerSupplyTree> m_tree;
};

} // namespace tessal::platform
