/*
 * Paints a rounded, outlined button around its own title and measures that title for its fixed
 * size. The title is kept apart from QAbstractButton's text, so the base class finds no '&' in it
 * to make a shortcut from.
 */
#include "ui/MinimalButton.h"

#include "ui/AccessibleEvents.h"
#include "ui/CardSupport.h"
#include "ui/Fonts.h"
#include "ui/Tokens.h"

#include <QPainter>

#include <cmath>
#include <utility>

namespace tessal::ui {

using namespace cardsupport;

namespace {

constexpr double kButtonPadH = 12;
constexpr double kButtonPadV = 7;

QFont buttonFont() {
    return uiFont(12, QFont::Medium);
}

} // namespace

MinimalButton::MinimalButton(const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
    installCardAccessibility();
    m_title = title;
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action stays unconnected, since calling an empty std::function throws.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void MinimalButton::setTitle(const QString& title) {
    if (m_title == title) return;
    m_title = title;
    updateGeometry();
    update();
    notifyAccessible(this, QAccessible::NameChanged);
}

QSize MinimalButton::sizeHint() const {
    const QFont font = buttonFont();
    // Rounded up so that the text is not squeezed: 50.3 wide gives 74.3, so 75.
    return {static_cast<int>(std::ceil(widthOf(font, m_title) + 2 * kButtonPadH)),
            static_cast<int>(std::ceil(lineHeightOf(font) + 2 * kButtonPadV))};
}

void MinimalButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 pen width, which keeps the outline inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QColor fill(Qt::white);
    fill.setAlphaF(isDown() ? 0.14f : 0.08f);
    p.setBrush(fill);
    p.setPen(QPen(Palette::border(), 0.5));
    p.drawRoundedRect(shape, 8, 8);
    p.setPen(Palette::labelPrimary());
    drawText(p, QRectF(rect()).adjusted(kButtonPadH, kButtonPadV, -kButtonPadH, -kButtonPadV),
             Qt::AlignCenter | Qt::TextSingleLine,
             elided(buttonFont(), m_title, width() - 2 * kButtonPadH + 0.5), buttonFont());
}

} // namespace tessal::ui
