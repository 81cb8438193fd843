/*
 * Decides which of two version strings is newer and formats them for display. The comparison goes
 * in stages, numbers, then channel, then collation, and a later stage is reached only when the
 * earlier ones tie. The functions share no state.
 */
#include "update/VersionCompare.h"

#include <QChar>
#include <QCollator>

#include <algorithm>
#include <limits>

namespace tessal::update {
namespace {

bool isTrimmed(char32_t c) {
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// A run of numeric characters as a decimal number: ASCII digits only, within 64 bits.
std::optional<qint64> runValue(const std::u32string& run) {
    qint64 value = 0;
    for (char32_t c : run) {
        if (c < U'0' || c > U'9') return std::nullopt;
        const int digit = static_cast<int>(c - U'0');
        // Tested before multiplying, because signed overflow is undefined. At the last digit of
        // 9223372036854775807 the limit is 922337203685477580 and the value just fits; with a
        // final 8 the limit is one lower and the run is dropped.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

QList<qint64> versionNumbers(const QString& text) {
    // Whole code points, so that a digit stored as a surrogate pair counts as one character.
    const QList<uint> ucs4 = text.toUcs4();
    std::u32string chars(ucs4.begin(), ucs4.end());
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && isTrimmed(chars[begin]))
        ++begin;
    while (end > begin && isTrimmed(chars[end - 1]))
        --end;
    if (begin < end && (chars[begin] == U'v' || chars[begin] == U'V')) ++begin;

    QList<qint64> numbers;
    std::u32string run;
    const auto closeRun = [&] {
        if (run.empty()) return;
        // A dropped run leaves no gap: "1.½.3" gives 1, 3.
        if (const auto v = runValue(run)) numbers.append(*v);
        run.clear();
    };
    for (std::size_t i = begin; i < end; ++i) {
        if (QChar::isNumber(chars[i]))
            run.push_back(chars[i]);
        else
            closeRun();
    }
    // A run that reaches the end has no separator after it to close it.
    closeRun();
    return numbers;
}

int channelRank(const QString& text) {
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("experimental"))) return 3;
    if (lower.contains(QLatin1String("beta"))) return 2;
    if (lower.contains(QLatin1String("final")) || lower.contains(QLatin1String("stable"))) return 1;
    return 0;
}

bool isNewer(const QString& a, const QString& b) {
    if (a == b) return false;
    const QList<qint64> na = versionNumbers(a);
    const QList<qint64> nb = versionNumbers(b);
    for (qsizetype i = 0; i < std::max(na.size(), nb.size()); ++i) {
        // Padding with 0 makes "1.2" and "1.2.0" tie.
        const qint64 x = na.value(i, 0);
        const qint64 y = nb.value(i, 0);
        if (x != y) return x > y;
    }
    const int ra = channelRank(a);
    const int rb = channelRank(b);
    // With equal numbers, "v1.0-Beta" (2) is newer than "v1.0-Final" (1).
    if (ra != rb) return ra > rb;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b) > 0;
}

QString displayLabel(const QString& text) {
    QString label = text;
    // These replacements are case-sensitive: "-beta" stays as it is.
    label.replace(QLatin1String("-Experimental"), QLatin1String(" Experimental"));
    label.replace(QLatin1String("-Beta"), QLatin1String(" Beta"));
    label.replace(QLatin1String("-Final"), QLatin1String(" Final"));
    return label;
}

} // namespace tessal::update
