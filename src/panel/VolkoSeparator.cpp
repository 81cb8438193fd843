/*
 * Paints a fixed-height divider as two stacked one-pixel lines and reports it to assistive
 * technologies as a separator with an empty name and description.
 */
#include "panel/VolkoSeparator.h"

#include "panel/RowAccessible.h"

#include <QPainter>

namespace tessal {

VolkoSeparator::VolkoSeparator(QWidget* parent) : QWidget(parent) {
    registerRowAccessible(QStringLiteral("tessal::VolkoSeparator"), QAccessible::Separator,
                          [](const QWidget*) { return std::pair(QString(), QString()); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

QColor VolkoSeparator::upperColor() {
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.17f);
}

QColor VolkoSeparator::lowerColor() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.10f);
}

void VolkoSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // kPadding is 2, so the dark line fills y = 2 and the light one y = 3.
    p.fillRect(QRect(0, kPadding, width(), 1), upperColor());
    p.fillRect(QRect(0, kPadding + 1, width(), 1), lowerColor());
}

} // namespace tessal
