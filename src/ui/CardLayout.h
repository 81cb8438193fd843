#pragma once

#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tessal {
class Settings;
}

namespace tessal::ui {

// The pure pieces behind the card widgets (MonitorSection and its parts): what they draw is
// decided here, from plain values, so it can be checked without painting.

// A card title as its header shows it: the first character of every word in upper case and the
// rest in lower case. Words are split at spaces, tabs and line breaks, which are kept as they are.
QString capitalisedTitle(const QString& title);

// The points of a sparkline of `values` in a frame of `size`: x runs evenly from 0 to the width,
// the largest value (at least 0.001) touches the top edge and 0 lies on the bottom edge; values
// are not clamped, so a negative one lies below the frame. No values count as the single value 0.
// Values that are not finite numbers count as 0.
QList<QPointF> sparklinePoints(const QList<double>& values, QSizeF size);
// Those points joined by straight lines; one point gives a path that draws nothing.
QPainterPath sparklinePath(const QList<double>& values, QSizeF size);

// How a row value fits its width: wrapped onto at most `maxLines` lines at the largest scale
// (1, then in steps down to kRowValueMinScale) at which it fits, or at the smallest scale with its
// last line cut short with "…" when even that is not enough.
inline constexpr double kRowValueMinScale = 0.85;
struct RowValueFit {
    double scale = 1.0;
    QStringList lines;
    bool elided = false;
    bool operator==(const RowValueFit&) const = default;
};
RowValueFit fitRowValue(const QString& text, const QFont& font, double width, int maxLines = 2);

// The lines `text` wraps into at `width` in `font` (at its exact, possibly fractional size).
QStringList wrapText(const QString& text, const QFont& font, double width);

// A card's expansion as stored under `key`; `defaultExpanded` while nothing (or another type) is
// stored there.
bool storedExpansion(const Settings& settings, const QString& key, bool defaultExpanded);

} // namespace tessal::ui
