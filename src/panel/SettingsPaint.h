#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <cmath>

// What the settings block's controls (the picker, its segments, the bordered buttons) draw and
// measure with. Only their own sources use this.
namespace tessal::settingspaint {

// White at `alpha`, the tint of the controls' fills and outlines.
inline QColor white(float alpha) {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, alpha);
}

// A text's width and a line's height in `font`, rounded up to whole pixels.
inline int textWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

inline int textHeight(const QFont& font) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).height()));
}

} // namespace tessal::settingspaint
