/*
 * A checkable text button that measures itself from its font and title and paints a rounded tint
 * behind the title. Clicks, keys and exclusivity come from QAbstractButton; the painting just
 * reads the checked and down states.
 */
#include "panel/SegmentButton.h"

#include "panel/PanelStyle.h"
#include "panel/SettingsPaint.h"

#include <QPainter>
#include <QPainterPath>

namespace tessal {

using namespace settingspaint;

SegmentButton::SegmentButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    // One of a set: assistive technologies read the segments as radio buttons (the group keeps
    // them exclusive either way).
    setAutoExclusive(true);
    setFocusPolicy(Qt::TabFocus);
    setFont(PanelStyle::font(TextStyle::callout));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The title is drawn centred, so the extra room falls as 8 px on each side: a text of 50 by 14 px
// asks for 66 by 18.
QSize SegmentButton::sizeHint() const {
    return {textWidth(font(), text()) + 16, textHeight(font()) + 4};
}

QSize SegmentButton::minimumSizeHint() const {
    return sizeHint();
}

void SegmentButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressing dims a checked segment from 0.22 to 0.18; an unchecked one is tinted only while
    // pressed.
    if (isChecked()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(path, white(isDown() ? 0.18f : 0.22f));
    } else if (isDown()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(path, white(0.08f));
    }
    p.setFont(font());
    p.setPen(PanelStyle::color(TextRole::primary));
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

} // namespace tessal
