#pragma once

#include <QList>
#include <QString>

namespace tessal::update {

// How version strings such as "v0.1.0-Vorn-Beta" compare: an optional leading "v", numeric
// components separated by anything else, and channel words joined with hyphens.

// The integers of a version: spaces and tabs trimmed at both ends (not line breaks), one leading
// "v" or "V" dropped, then every maximal run of numeric characters (digits of any script,
// fractions, numerals) read as a decimal integer. A run that is not all ASCII digits, or does not
// fit 64 bits, is dropped whole. "v0.1.0-Vorn-Beta" gives 0, 1, 0.
QList<qint64> versionNumbers(const QString& text);

// 3 for "experimental", 2 for "beta", 1 for "final" or "stable" (in any case, first match in that
// order), else 0.
int channelRank(const QString& text);

// True when a is newer than b: the first differing number (missing ones are 0), then the channel
// rank, then a case-insensitive comparison in the user's locale. Equal strings are never newer.
bool isNewer(const QString& a, const QString& b);

// As shown to the user: "-Experimental", "-Beta" and "-Final" each become the word after a space,
// in that order ("v0.1.0-Vorn-Beta" shows as "v0.1.0-Vorn Beta").
QString displayLabel(const QString& text);

} // namespace tessal::update
