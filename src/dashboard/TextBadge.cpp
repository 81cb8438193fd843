/*
 * Paints one line of text centred on a rounded shape and sizes the widget to fit it. The size hint
 * and the painting both take their font from font(), so the text is drawn as it was measured.
 */
#include "dashboard/TextBadge.h"

#include "ui/Fonts.h"

#include <QPainter>

#include <cmath>

namespace tessal::dashboard {

TextBadge::TextBadge(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextBadge::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextBadge::setLook(const Look& look) {
    m_look = look;
    updateGeometry();
    update();
}

QFont TextBadge::font() const {
    QFont f = ui::uiFont(m_look.fontSize, m_look.weight);
    if (m_look.letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, m_look.letterSpacing);
    return f;
}

QSize TextBadge::sizeHint() const {
    const QSizeF text = ui::textSize(font(), m_text, Qt::TextSingleLine);
    // Rounded up so no fraction of a pixel is lost: text 30.2 wide with padH 7 needs 44.2 and gets
    // 45.
    return {static_cast<int>(std::ceil(text.width() + 2 * m_look.padH)),
            static_cast<int>(std::ceil(text.height() + 2 * m_look.padV))};
}

void TextBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half its width must stay inside the widget or be
    // clipped: 0.5 wide insets by 0.25.
    const double inset = m_look.stroke.isValid() ? m_look.strokeWidth / 2 : 0;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double radius = m_look.radius < 0 ? shape.height() / 2 : m_look.radius;
    p.setPen(m_look.stroke.isValid() ? QPen(m_look.stroke, m_look.strokeWidth) : QPen(Qt::NoPen));
    p.setBrush(m_look.fill.isValid() ? QBrush(m_look.fill) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(shape, radius, radius);
    p.setPen(m_look.text);
    ui::drawText(p, QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, m_text, font());
}

} // namespace tessal::dashboard
