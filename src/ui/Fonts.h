#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace tessal::ui {

// The two font functions the card-style views name their fonts with. Sizes are logical pixels and
// may be fractional (12.5). The size is stored exactly, as a point size converted at the primary
// screen's logical DPI (96 unless the desktop says otherwise), so logicalPixelSize() gives it back.
// Qt itself loads every font at a whole number of logical pixels (halves rounded up), so widgets
// draw 12.5 as 13; text painted through drawText() below is drawn at the exact size, 25 device
// pixels at scale 2, distinct from 12 and 13.
// Both use the bundled face, whose digits are tabular, so "monospaced digits" needs no extra switch.
// The bundled face has three weights: up to Normal draws Regular, Medium and DemiBold draw Semibold,
// Bold and heavier draw Bold. A size that is not a finite number above 0 becomes 13; sizes are
// clamped to 1...512.
QFont uiFont(double size, QFont::Weight weight = QFont::Normal);

// Same face and sizing as uiFont. The design's rounded face has no Linux counterpart, so `mono`
// differs from `uiFont` only in name; it is not a monospaced face either.
QFont mono(double size, QFont::Weight weight = QFont::Normal);

// Sets a (possibly fractional) logical pixel size on a font, the way uiFont does.
void setLogicalPixelSize(QFont& font, double size);

// The exact logical pixel size set on a font (fractional when set so; widgets draw it rounded).
double logicalPixelSize(const QFont& font);

// Paints text at the font's exact logical size, fractional sizes included (drawn through an
// eight-times larger font under a matching scale). The pen is the caller's.
void drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font);
// The size that drawText() gives the text (QFontMetricsF::size() at the exact size).
QSizeF textSize(const QFont& font, const QString& text, int flags = 0);

// The weight the bundled face actually draws for a requested weight.
QFont::Weight bundledWeight(QFont::Weight requested);

} // namespace tessal::ui
