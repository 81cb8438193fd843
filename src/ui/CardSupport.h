#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// What the card widgets (MonitorSection and its parts) share: the accessibility they read through
// and text measured at exact, possibly fractional, sizes. Only their own sources use this.
namespace tessal::ui::cardsupport {

// Installs, once, the accessibility factory that gives every card widget one accessible object with
// its own name and value and no children.
void installCardAccessibility();

// `font` at `scale` times its logical pixel size.
QFont scaledFont(const QFont& font, double scale);
double ascentOf(const QFont& font);
double lineHeightOf(const QFont& font);
double widthOf(const QFont& font, const QString& text);
// `text` cut short with "…" to fit `width`.
QString elided(const QFont& font, const QString& text, double width);

inline QColor orDefault(const QColor& colour, const QColor& fallback) {
    return colour.isValid() ? colour : fallback;
}

// The header's leading and trailing padding, which the card's hairline lines up with.
inline constexpr double kHeaderPadH = 14;

} // namespace tessal::ui::cardsupport
