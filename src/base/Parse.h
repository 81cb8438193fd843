#pragma once

#include <charconv>
#include <concepts>
#include <limits>
#include <optional>
#include <string_view>

namespace tessal {

// The ASCII white space the kernel and our own files use: space, \t, \n, \r, \v and \f.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

constexpr std::string_view trimmedAscii(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// How a decimal may be written and what a value outside the type's range gives.
struct DecimalRules {
    bool trimSpace = false; // ASCII white space around the number is dropped first
    bool allowPlus = false; // a leading '+' (signed types: instead of '-') is accepted
    bool saturate = false;  // out of range: the nearest bound instead of nothing
};

// A whole string as one decimal integer: digits, with a leading '-' for signed types (and '+'
// where the rules allow it), nothing else; no digits, another byte or a value outside T's range
// (unless saturating) gives nullopt.
template <std::integral T>
constexpr std::optional<T> parseDecimal(std::string_view text, DecimalRules rules = {}) {
    if (rules.trimSpace) text = trimmedAscii(text);
    if (rules.allowPlus && !text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    const char* const end = text.data() + text.size();
    T value{};
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range && rules.saturate)
        return text.front() == '-' ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

} // namespace tessal
