/*
 * Turns plain values into what the cards draw: capitalised titles, sparkline points and wrapped or
 * shrunken text. Both text fitters go through wrapAt, which takes a font enlarged by kMeasureScale
 * and a width enlarged by the same factor, so the two must be scaled together. The line strings
 * and the scale they return carry no enlargement.
 */
#include "ui/CardLayout.h"

#include "base/Settings.h"
#include "ui/Fonts.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tessal::ui {

namespace {

// Text is measured through a font this many times larger, so fractional sizes measure exactly.
constexpr double kMeasureScale = 8;

QFont measuringFont(const QFont& font, double scale) {
    QFont f = font;
    setLogicalPixelSize(f, logicalPixelSize(font) * scale * kMeasureScale);
    return f;
}

bool isWordBreak(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0B) ||
           c == QChar(0x0C) || c == QChar(0x85);
}

QStringList wrapAt(const QString& text, const QFont& measuring, double width) {
    QStringList lines;
    QString flat = text;
    // QTextLayout does not break at '\n', so it becomes a line separator first. The swap is one
    // character for one, which keeps the layout's offsets valid in `text`.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, measuring);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(width, 1.0));
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// Works per character and lowers the rest of a word, so "CPU usage" becomes "Cpu Usage".
QString capitalisedTitle(const QString& title) {
    QString out;
    out.reserve(title.size());
    bool wordStart = true;
    for (const QChar c : title) {
        if (isWordBreak(c)) {
            out.append(c);
            wordStart = true;
        } else {
            out.append(wordStart ? c.toUpper() : c.toLower());
            wordStart = false;
        }
    }
    return out;
}

// The values 1, 4, 2 in a 100 by 20 frame give (0, 15), (50, 0), (100, 10).
QList<QPointF> sparklinePoints(const QList<double>& values, QSizeF size) {
    QList<double> data;
    data.reserve(values.size());
    for (const double v : values)
        data.append(std::isfinite(v) ? v : 0.0);
    if (data.isEmpty()) data.append(0.0);
    // The floor keeps an all-zero series from dividing by zero.
    const double top = std::max(*std::max_element(data.cbegin(), data.cend()), 0.001);
    const auto n = data.size();
    const double step = static_cast<double>(std::max<qsizetype>(n - 1, 1));
    QList<QPointF> points;
    points.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        points.append(
            QPointF(size.width() * static_cast<double>(i) / step, (1.0 - data[i] / top) * size.height()));
    return points;
}

// Taking first() is valid because sparklinePoints() returns at least one point.
QPainterPath sparklinePath(const QList<double>& values, QSizeF size) {
    const QList<QPointF> points = sparklinePoints(values, size);
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

QStringList wrapText(const QString& text, const QFont& font, double width) {
    return wrapAt(text, measuringFont(font, 1.0), width * kMeasureScale);
}

RowValueFit fitRowValue(const QString& text, const QFont& font, double width, int maxLines) {
    // At least one line must remain, since lines.last() is written below.
    maxLines = std::max(maxLines, 1);
    if (text.isEmpty()) return RowValueFit{1.0, {QString()}, false};
    // 1.00, 0.95, 0.90, 0.85: whole steps, so the same text always settles on the same size.
    constexpr int kSteps = 3;
    // From largest to smallest, so the first scale that fits wins; s = 1 gives 0.95.
    for (int s = 0; s <= kSteps; ++s) {
        const double scale = 1.0 - (1.0 - kRowValueMinScale) * s / kSteps;
        const QStringList lines = wrapAt(text, measuringFont(font, scale), width * kMeasureScale);
        if (lines.size() <= maxLines) return RowValueFit{scale, lines, false};
    }
    const QFont measuring = measuringFont(font, kRowValueMinScale);
    QStringList lines = wrapAt(text, measuring, width * kMeasureScale).mid(0, maxLines);
    // The last line shows what is left of the text, cut short.
    QString rest = text;
    // Removes the lines already shown in full, so `rest` starts at the last visible one: "a b", "c
    // d", "e f" cut to two lines leave "c d e f" to be elided.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const qsizetype at = rest.indexOf(lines[i]);
        if (at >= 0) rest = rest.mid(at + lines[i].size());
    }
    // Breaks inside the rest become single spaces, since it is drawn as one line.
    rest = rest.simplified();
    lines.last() = QFontMetricsF(measuring).elidedText(rest, Qt::ElideRight, width * kMeasureScale);
    return RowValueFit{kRowValueMinScale, lines, true};
}

bool storedExpansion(const Settings& settings, const QString& key, bool defaultExpanded) {
    return settings.boolValue(key, defaultExpanded);
}

} // namespace tessal::ui
