/*
 * Decodes a flat list of numbers into one required and three optional colours.
 */
#include "platform/TrayColors.h"

#include <algorithm>

namespace tessal::platform {

std::optional<TrayColors> TrayColors::fromCardinals(std::span<const std::uint32_t> values) {
    if (values.size() < 3) return std::nullopt;
    auto colorAt = [&values](std::size_t first) -> std::optional<TrayColor> {
        if (values.size() < first + 3) return std::nullopt;
        auto channel = [&values, first](std::size_t i) {
            return static_cast<std::uint16_t>(std::min<std::uint32_t>(values[first + i], 0xFFFF));
        };
        return TrayColor{channel(0), channel(1), channel(2)};
    };
    // The size check above guarantees that colorAt(0) has a value. Eight values give a foreground
    // and an error colour, but no warning or success.
    return TrayColors{*colorAt(0), colorAt(3), colorAt(6), colorAt(9)};
}

} // namespace tessal::platform
