/*
 * Draws a push button by hand: the title and font give its fixed size, and the pressed state picks
 * the fill.
 */
#include "panel/BorderedButton.h"

#include "panel/PanelStyle.h"
#include "panel/SettingsPaint.h"

#include <QPainter>
#include <QPainterPath>

namespace tessal {

using namespace settingspaint;

BorderedButton::BorderedButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFocusPolicy(Qt::TabFocus);
    setFont(PanelStyle::font(TextStyle::body));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BorderedButton::sizeHint() const {
    // Leaves 10 px on each side and 2 px above and below, since the title is drawn centred.
    return {textWidth(font(), text()) + 20, textHeight(font()) + 4};
}

void BorderedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in, the 1 px outline centred on this path fills whole pixels and is not
    // clipped: at width 100 it runs from 0 to 100.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.fillPath(path, white(isDown() ? 0.26f : 0.16f));
    p.setPen(QPen(white(0.08f), 1));
    p.drawPath(path);
    p.setFont(font());
    p.setPen(PanelStyle::color(TextRole::primary));
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

} // namespace tessal
