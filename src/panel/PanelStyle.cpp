/*
 * Maps the panel's text styles and label roles to pixel sizes, fonts and colours, so a view names
 * a role and leaves the numbers here. The switches cover each enumerator; the returns after them
 * give a value outside the enum the body size or the primary colour.
 */
#include "panel/PanelStyle.h"

#include "ui/Fonts.h"
#include "ui/Tokens.h"

namespace tessal {

double PanelStyle::pixelSize(TextStyle style) {
    switch (style) {
    case TextStyle::body:
        return ui::TextStyle::body;
    case TextStyle::callout:
        return ui::TextStyle::callout;
    case TextStyle::caption:
        return ui::TextStyle::caption;
    case TextStyle::caption2:
        return ui::TextStyle::caption2;
    }
    return ui::TextStyle::body;
}

QFont PanelStyle::font(TextStyle style, bool semibold) {
    return ui::uiFont(pixelSize(style), semibold ? QFont::DemiBold : QFont::Normal);
}

QColor PanelStyle::color(TextRole role) {
    switch (role) {
    case TextRole::primary:
        return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.85f);
    case TextRole::secondary:
        return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.55f);
    case TextRole::tertiary:
        return ui::SystemColor::tertiaryLabel();
    }
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.85f);
}

QColor PanelStyle::background() {
    return QColor::fromRgbF(0.10f, 0.10f, 0.11f, 1.0f);
}

QColor PanelStyle::chevronColor() {
    // The secondary label's alpha, 0.55, times the chevron's own opacity, 0.55: about 0.30 in one
    // colour.
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.55f * 0.55f);
}

} // namespace tessal
