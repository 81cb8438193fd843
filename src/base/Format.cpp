/*
 * Turns a double into fixed-point text with std::to_chars, which ignores the locale, after
 * replacing non-finite values with 0 and holding decimals to 0 through 6; 2.5 with no decimals
 * gives "2".
 */
#include "base/Format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tessal {

QString formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    decimals = std::clamp(decimals, 0, 6);
    // Room for the largest finite double in fixed notation.
    std::array<char, 400> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return QStringLiteral("0");
    return QString::fromLatin1(buf.data(), static_cast<qsizetype>(res.ptr - buf.data()));
}

} // namespace tessal
