#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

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

// An attribute file's text (type, scope): its first line, trimmed.
QByteArray parseAttributeText(std::string_view text);

} // namespace tessal::platform
