/*
 * Two battery readings become one pass-or-fail check with a readable message. COMPARE_READING
 * copies both sides, lets sameReading decide field by field and, on a mismatch, prints them
 * through describe and its show overloads. The wanted side usually comes from expected, which
 * starts with a bare name, so whatever a test leaves out must be unset in the actual reading too.
 */
#pragma once

#include "telemetry/BatteryTypes.h"

#include <QString>
#include <QTest>

#include <cmath>
#include <functional>
#include <optional>

// Comparing whole battery readings in tests: exact for integers and Booleans, within 1e-9 W for watts,
// with both readings spelled out when they differ.
namespace tessal::test {

// An unset value prints as "-", so an unknown level cannot be mistaken for a known 0.
inline QString show(const std::optional<int>& v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}
inline QString show(const std::optional<bool>& v) {
    return v ? (*v ? QStringLiteral("yes") : QStringLiteral("no")) : QStringLiteral("-");
}
// Twelve digits suffice to show what sameWatts rejects: near 18 W the last one stands for 1e-10 W.
inline QString show(const std::optional<double>& v) {
    return v ? QString::number(*v, 'g', 12) : QStringLiteral("-");
}

inline QString describe(const BatSourceReading& r) {
    // The first call fills %1 to %9 and the second the lowest markers left, %10 to %15, so the
    // arguments must keep the order of the numbers.
    return QStringLiteral(
               "%1{present %2 level %3 charging %4 onAC %5 chargeW %6 adapterW %7 minutes %8 cycles %9 "
               "health %10 rawMax %11 design %12 rawCurrent %13 amperage %14 voltage %15}")
        .arg(r.name, show(r.present), show(r.level), show(r.charging), show(r.onAC), show(r.chargeW),
             show(r.adapterW), show(r.minutes), show(r.cycles))
        .arg(show(r.health), show(r.rawMax), show(r.design), show(r.rawCurrent), show(r.amperageMA),
             show(r.voltageMV));
}

// Two unset values match, while an unset one differs from 0 W. A NaN matches nothing, itself
// included, because its difference is not below 1e-9.
inline bool sameWatts(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::abs(*a - *b) < 1e-9;
}

// The origin takes no part here; a test that cares about it compares it separately.
inline bool sameReading(const BatSourceReading& a, const BatSourceReading& b) {
    return a.name == b.name && a.present == b.present && a.level == b.level && a.charging == b.charging &&
           a.onAC == b.onAC && sameWatts(a.chargeW, b.chargeW) && sameWatts(a.adapterW, b.adapterW) &&
           a.minutes == b.minutes && a.cycles == b.cycles && a.health == b.health && a.rawMax == b.rawMax &&
           a.design == b.design && a.rawCurrent == b.rawCurrent && a.amperageMA == b.amperageMA &&
           a.voltageMV == b.voltageMV;
}

// The reading a test expects: the name, then whatever the setter fills in.
inline BatSourceReading expected(const char* name, const std::function<void(BatSourceReading&)>& set = {}) {
    BatSourceReading r;
    r.name = QLatin1String(name);
    // The default setter is empty, and calling an empty std::function would throw.
    if (set) set(r);
    return r;
}

} // namespace tessal::test

// The copies evaluate each argument once. On failure QVERIFY2 returns from the function around it,
// so the macro belongs directly in a void test function.
#define COMPARE_READING(actual, wanted)                                                                      \
    do {                                                                                                     \
        const tessal::BatSourceReading a_ = (actual);                                                        \
        const tessal::BatSourceReading w_ = (wanted);                                                        \
        QVERIFY2(tessal::test::sameReading(a_, w_),                                                          \
                 qPrintable(QStringLiteral("\n  got  %1\n  want %2")                                         \
                                .arg(tessal::test::describe(a_), tessal::test::describe(w_))));              \
    } while (false)
