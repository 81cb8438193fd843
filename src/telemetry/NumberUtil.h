#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <optional>

// Small numeric helpers for readers that take numbers from outside: magnitudes that never overflow,
// rounding half away from zero, and double -> integer conversions that clamp first.
namespace tessal::num {

// abs() that cannot overflow: the most negative value maps to the largest positive one.
constexpr qint64 saturatingAbs(qint64 v) {
    if (v == std::numeric_limits<qint64>::min()) return std::numeric_limits<qint64>::max();
    return v < 0 ? -v : v;
}

// |v| > bound, with the most negative value counting as larger than every bound.
constexpr bool magnitudeExceeds(qint64 v, qint64 bound) {
    return saturatingAbs(v) > bound;
}

// Rounds half away from zero and clamps to the int range; NaN gives 0.
inline int roundToInt(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

// Rounds half away from zero and clamps to the qint64 range; NaN gives 0.
inline qint64 roundToInt64(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    // 2^63 is exactly representable and one past the range; every double below it fits.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (r >= kTwo63) return std::numeric_limits<qint64>::max();
    if (r <= -kTwo63) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(r);
}

// Truncates toward zero (the integer value of a real number) with the same clamping; NaN gives 0.
inline qint64 truncToInt64(double v) {
    if (std::isnan(v)) return 0;
    return roundToInt64(std::trunc(v));
}

// The rounded value when it lies in lo..hi, else absent. Compared in floating point, so any finite or
// infinite input is safe.
inline std::optional<int> roundedInRange(double v, int lo, int hi) {
    if (std::isnan(v)) return std::nullopt;
    const double r = std::round(v);
    if (r < lo || r > hi) return std::nullopt;
    return static_cast<int>(r);
}

// A percentage: round(part / whole * 100) clamped to 0..100 before the conversion. whole must be non-zero.
inline int percentOf(double part, double whole) {
    double ratio = part / whole * 100.0;
    if (std::isnan(ratio)) ratio = 0;
    if (ratio < 0) ratio = 0;
    if (ratio > 100) ratio = 100;
    return static_cast<int>(std::round(ratio));
}

// The value when it fits an int, else absent.
constexpr std::optional<int> narrowInt(qint64 v) {
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

inline std::optional<int> narrowInt(std::optional<qint64> v) {
    if (!v) return std::nullopt;
    return narrowInt(*v);
}

} // namespace tessal::num
