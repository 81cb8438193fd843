/*
 * Turns the text of power_supply attribute files into PowerSupply fields and answers simple
 * questions about the result. A uevent text is walked line by line: the key loses its prefix, then
 * TYPE, STATUS and SCOPE are handled by name and the numeric keys go through a table. Type, status
 * and scope words are compared without regard to case, while keys must match exactly.
 */
#include "platform/linux/UeventParse.h"

#include "base/Parse.h"

namespace tessal::platform {
namespace {

constexpr std::string_view kKeyPrefix = "POWER_SUPPLY_";

struct AttrKey {
    std::string_view key;
    SupplyAttr attr;
};
// Keys are written without the prefix and compared whole, so VOLTAGE_MAX does not catch
// VOLTAGE_MAX_DESIGN and the order of entries is free. A numeric attribute is read from a uevent
// only if it is listed here.
constexpr AttrKey kAttrKeys[] = {
    {"PRESENT", SupplyAttr::Present},
    {"ONLINE", SupplyAttr::Online},
    {"CAPACITY", SupplyAttr::Capacity},
    {"VOLTAGE_NOW", SupplyAttr::VoltageNow},
    {"VOLTAGE_MIN_DESIGN", SupplyAttr::VoltageMinDesign},
    {"VOLTAGE_MAX_DESIGN", SupplyAttr::VoltageMaxDesign},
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

// Folds ASCII letters only, so the result does not depend on the locale.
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

// The view does not own its bytes; the array must outlive it and stay unchanged.
std::string_view view(const QByteArray& b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

SupplyStatus parseStatus(std::string_view v) {
    if (equalsNoCase(v, "Charging")) return SupplyStatus::Charging;
    if (equalsNoCase(v, "Discharging")) return SupplyStatus::Discharging;
    if (equalsNoCase(v, "Not charging")) return SupplyStatus::NotCharging;
    if (equalsNoCase(v, "Full")) return SupplyStatus::Full;
    return SupplyStatus::Unknown;
}

} // namespace

bool PowerSupply::isBattery() const {
    return equalsNoCase(view(type), "Battery");
}

bool PowerSupply::isAdapter() const {
    const std::string_view t = view(type);
    // USB is matched as a prefix, so USB_PD and USB_C count as adapters too.
    return equalsNoCase(t, "Mains") || startsWithNoCase(t, "USB") || equalsNoCase(t, "BrickID") ||
           equalsNoCase(t, "Wireless");
}

bool PowerSupply::isDeviceScope() const {
    return equalsNoCase(view(scope), "Device");
}

bool PowerSupply::isPresent() const {
    const auto p = value(SupplyAttr::Present);
    // A supply that does not report PRESENT is taken to be there; only an explicit 0 says
    // otherwise.
    return !p || *p != 0;
}

std::optional<qint64> parseSupplyInt(std::string_view text) {
    return parseDecimal<qint64>(text, {.trimSpace = true, .allowPlus = true});
}

// Writes over the supply passed in: fields whose keys are not in the text keep their values, and
// for a repeated TYPE, STATUS or SCOPE the last line wins.
void parseUeventInto(std::string_view text, PowerSupply& supply) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline is still parsed; pos then lands past the end and stops the
        // loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are skipped.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trimmedAscii(line.substr(0, eq));
        const std::string_view value = trimmedAscii(line.substr(eq + 1));
        if (!key.starts_with(kKeyPrefix)) continue;
        key.remove_prefix(kKeyPrefix.size());
        if (key == "TYPE") {
            // Copied, because value only points into the caller's text.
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

PowerSupply parseUevent(std::string_view text) {
    PowerSupply s;
    parseUeventInto(text, s);
    return s;
}

// Keeps the first line without surrounding blanks: "Mains" followed by a newline gives "Mains",
// and empty text gives an empty array.
QByteArray parseAttributeText(std::string_view text) {
    const std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos) text = text.substr(0, nl);
    text = trimmedAscii(text);
    return {text.data(), static_cast<qsizetype>(text.size())};
}

} // namespace tessal::platform
