/*
 * Reads the checked, down and enabled states at each paint and leaves the drawing to
 * ui::drawSwitch(), in a rectangle half a pixel inside the fixed size.
 */
#include "panel/ToggleSwitch.h"

#include "ui/Theme.h"

#include <QPainter>

namespace tessal {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kWidth, kHeight);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.4);
    ui::drawSwitch(p, QRectF(0.5, 0.5, kWidth - 1.0, kHeight - 1.0), isChecked(), isDown());
}

} // namespace tessal
