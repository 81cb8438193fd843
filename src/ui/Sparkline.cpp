/*
 * Holds a series of values and strokes it as a line scaled to the widget's current size. The
 * setters skip equal input, so a repaint, and for values an accessibility event, follows only a
 * real change. The path is computed anew on each paint, so a resize needs no extra handling.
 */
#include "ui/Sparkline.h"

#include "ui/AccessibleEvents.h"
#include "ui/CardLayout.h"
#include "ui/CardSupport.h"
#include "ui/Tokens.h"

#include <QPainter>

#include <utility>

namespace tessal::ui {

Sparkline::Sparkline(QList<double> values, QColor colour, QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_colour(std::move(colour)) {
    cardsupport::installCardAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Sparkline::setValues(const QList<double>& values) {
    // Sizes first: Qt 6.4 compares two empty lists, one without storage, through memcmp with a null pointer.
    if (m_values.size() == values.size() && (values.isEmpty() || m_values == values)) return;
    m_values = values;
    update();
    // The last value stands for the whole series in the event; an empty series sends an invalid
    // QVariant, as last() must not be called on an empty list.
    notifyAccessible(this, QAccessible::ValueChanged,
                     m_values.isEmpty() ? QVariant() : QVariant(m_values.last()));
}

void Sparkline::setColour(const QColor& colour) {
    if (m_colour == colour) return;
    m_colour = colour;
    update();
}

void Sparkline::paintEvent(QPaintEvent*) {
    QColor stroke = cardsupport::orDefault(m_colour, Palette::labelSecondary());
    // The factor scales the colour's own alpha: 0.5 becomes 0.425.
    stroke.setAlphaF(stroke.alphaF() * 0.85f);
    QPen pen(stroke, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(sparklinePath(m_values, size()));
}

} // namespace tessal::ui
