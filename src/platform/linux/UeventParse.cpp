#include "platform/linux/UeventParse.h"

#include <limits>

namespace tessal::platform {
namespace {

constexpr std::string_view kKeyPrefix = "POWER_SUPPLY_";

struct AttrKey {
    std::string_view key;
    SupplyAttr attr;
};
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

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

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
    return equalsNoCase(t, "Mains") || startsWithNoCase(t, "USB") || equalsNoCase(t, "BrickID") ||
           equalsNoCase(t, "Wireless");
}

bool PowerSupply::isDeviceScope() const {
    return equalsNoCase(view(scope), "Device");
}

bool PowerSupply::isPresent() const {
    const auto p = value(SupplyAttr::Present);
    return !p || *p != 0;
}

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
        if (acc < (kMin + digit) / 10) return std::nullopt;
        acc = acc * 10 - digit;
    }
    if (negative) return acc;
    if (acc == kMin) return std::nullopt;
    return -acc;
}

void parseUeventInto(std::string_view text, PowerSupply& supply) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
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

PowerSupply parseUevent(std::string_view text) {
    PowerSupply s;
    parseUeventInto(text, s);
    return s;
}

QByteArray parseAttributeText(std::string_view text) {
    const std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos) text = text.substr(0, nl);
    text = trimmed(text);
    return {text.data(), static_cast<qsizetype>(text.size())};
}

} // namespace tessal::platform
