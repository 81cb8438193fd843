/*
 * Supplies button behaviour and a size hint, and leaves all drawing to the stored painter; without
 * one, nothing is drawn.
 */
#include "dashboard/PaintedButton.h"

#include <QPainter>

#include <utility>

namespace tessal::dashboard {

PaintedButton::PaintedButton(const QString& text, QSize hint, Painter paint, QWidget* parent)
    : QAbstractButton(parent), m_hint(hint), m_paint(std::move(paint)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void PaintedButton::setHint(QSize hint) {
    m_hint = hint;
    // Layouts cache the hint and must be told it changed.
    updateGeometry();
}

void PaintedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_paint) m_paint(p, *this);
}

} // namespace tessal::dashboard
