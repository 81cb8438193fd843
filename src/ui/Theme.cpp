/*
 * Sets up the dark look of the application and of single widgets. darkPalette() maps the system
 * colours to Qt's palette roles, and installTheme() and applyDarkTheme() apply it to the
 * application or to one window. The style helpers put colours into a widget's palette and then
 * mark the widget with a FlatStyle look. drawSwitch() stands apart and paints straight onto the
 * painter it is given.
 */
#include "ui/Theme.h"

#include "ui/FlatStyle.h"
#include "ui/Fonts.h"
#include "ui/Resources.h"
#include "ui/Tokens.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QWidget>

namespace tessal::ui {
namespace {

// Replaces the alpha and does not scale it, so a colour that was already translucent loses its
// former value.
QColor withAlpha(QColor c, float alpha) {
    c.setAlphaF(alpha);
    return c;
}

} // namespace

// setColor() without a group writes the active, inactive and disabled groups alike. The disabled
// overrides therefore come last; placed earlier, they would be overwritten.
QPalette darkPalette() {
    const QColor window = SystemColor::windowBackground();
    const QColor base = SystemColor::controlBackground();
    const QColor button = SystemColor::control();
    const QColor text = SystemColor::label();
    const QColor accent = SystemColor::accent();

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // A factor of 112 makes the window colour 12 % brighter, enough to tell alternate rows apart.
    p.setColor(QPalette::AlternateBase, window.lighter(112));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, SystemColor::tertiaryLabel());
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, SystemColor::red());
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent.lighter(120));
    p.setColor(QPalette::LinkVisited, accent.lighter(140));
    p.setColor(QPalette::ToolTipBase, SystemColor::control());
    p.setColor(QPalette::ToolTipText, text);
    // Fusion draws bevels and frames from these.
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(125));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(170));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));

    const QColor dimText = withAlpha(text, 0.35f);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        p.setColor(QPalette::Disabled, role, dimText);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, button.lighter(130));
    p.setColor(QPalette::Disabled, QPalette::Button, button.darker(115));
    return p;
}

// Call it once the QApplication exists, since the bundled fonts are only added then. The palette
// follows the style because Qt may reset the application palette when a style is set.
void installTheme(QApplication& app) {
    initResources();
    app.setStyle(new FlatStyle); // the application owns it
    app.setPalette(darkPalette());
    app.setFont(uiFont(TextStyle::body));
}

// Child widgets inherit the palette and font from the window unless they set their own. A null
// window is accepted and ignored.
void applyDarkTheme(QWidget* window) {
    if (!window) return;
    window->setPalette(darkPalette());
    window->setFont(uiFont(TextStyle::body));
    // Without this a plain child widget would not fill its background with the Window colour.
    window->setAutoFillBackground(true);
}

void styleSlimScrollBar(QScrollBar* bar, int width) {
    FlatStyle::setLook(bar, FlatStyle::Look::slimScrollBar, width);
}

void styleLinkButton(QPushButton* button) {
    FlatStyle::setLook(button, FlatStyle::Look::linkButton);
}

// Starts from the button's current palette, so the roles not named here keep their colours. The
// accent fills the disabled state too; only the fainter text then shows that the button is off.
void styleProminentButton(QPushButton* button, const QColor& accent) {
    QPalette p = button->palette();
    p.setColor(QPalette::Button, accent);
    p.setColor(QPalette::ButtonText, Qt::white);
    // Has to follow the line above, which sets the text to opaque white in every group.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(Qt::white, 0.45f));
    button->setPalette(p);
    FlatStyle::setLook(button, FlatStyle::Look::prominentButton);
}

void styleFlatComboBox(QComboBox* combo) {
    QPalette p = combo->palette();
    p.setColor(QPalette::ButtonText, withAlpha(Qt::white, 0.92f));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(Qt::white, 0.92f));
    combo->setPalette(p);
    // The popup list is a widget of its own with its own palette, so its colours are set on the
    // view and not on the combo box.
    QPalette list = combo->view()->palette();
    list.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2e));
    list.setColor(QPalette::Window, QColor(0x2a, 0x2a, 0x2e));
    list.setColor(QPalette::Text, Qt::white);
    list.setColor(QPalette::Highlight, QColor::fromRgbF(10 / 255.0f, 132 / 255.0f, 1.0f, 0.9f));
    list.setColor(QPalette::HighlightedText, Qt::white);
    combo->view()->setPalette(list);
    FlatStyle::setLook(combo, FlatStyle::Look::flatComboBox);
}

void styleThinSlider(QSlider* slider, const QColor& accent) {
    QPalette p = slider->palette();
    p.setColor(QPalette::Highlight, accent);
    // A disabled slider keeps its accent, unlike other widgets, which get the grey highlight of
    // darkPalette().
    p.setColor(QPalette::Disabled, QPalette::Highlight, accent);
    slider->setPalette(p);
    FlatStyle::setLook(slider, FlatStyle::Look::thinSlider);
}

// The knob is a circle 4 smaller than the track is high, with a margin of 2 around it. In a track
// 38 wide and 22 high the knob is 18 across and its left edge lies at 2 when off and at 38 - 2 -
// 18 = 18 when on. Painter settings changed here are restored at the end, so the caller's pen and
// brush survive.
void drawSwitch(QPainter& painter, const QRectF& track, bool on, bool pressed) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = track.height() / 2;
    painter.setBrush(on ? SystemColor::accent() : withAlpha(Qt::white, 0.16f));
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4.0;
    const qreal x = on ? track.right() - 2.0 - knob : track.left() + 2.0;
    painter.setBrush(withAlpha(Qt::white, pressed ? 0.80f : 0.95f));
    painter.drawEllipse(QRectF(x, track.top() + 2.0, knob, knob));
    painter.restore();
}

} // namespace tessal::ui
