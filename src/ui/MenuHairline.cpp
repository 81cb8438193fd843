/*
 * Paints a divider half a pixel thick at y = 2 in a widget fixed at 5 pixels high, stretching
 * across whatever width the layout gives.
 */
#include "ui/MenuHairline.h"

#include "ui/CardSupport.h"
#include "ui/Tokens.h"

#include <QPainter>

namespace tessal::ui {

MenuHairline::MenuHairline(QWidget* parent) : QWidget(parent) {
    cardsupport::installCardAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void MenuHairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(0, 2, width(), 0.5), Palette::divider());
}

} // namespace tessal::ui
