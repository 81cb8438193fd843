#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tessal::ui {

// Our own symbol set: 24 × 24 SVGs drawn in one opaque colour and tinted when drawn, under the names
// the views use ("battery.50.bolt", "chevron.right", …).
QStringList iconNames(); // sorted
bool hasIcon(const QString& name);
QString fallbackIconName(); // "questionmark.circle"

// The symbol `name` drawn at `logical` size (logical pixels) for a device pixel ratio `dpr`, every
// drawn pixel in `tint` (its alpha included). A symbol fills the largest centred square of a
// non-square size. An unknown name draws the fallback symbol and warns once per name. An empty size
// gives a null pixmap; dpr is clamped to 0.5…8 (not a finite number: 1) and the device size to
// 2048 pixels a side. Results are cached. Main thread.
QPixmap icon(const QString& name, const QColor& tint, QSize logical, qreal dpr);

// The same symbol as a QIcon for buttons and actions, drawn sharp at any size and scale; disabled mode
// draws the tint at 40 % of its alpha.
QIcon iconSet(const QString& name, const QColor& tint);

// The generic application icon (its own colours), for apps without a desktop entry or icon.
QIcon genericAppIcon();

} // namespace tessal::ui
