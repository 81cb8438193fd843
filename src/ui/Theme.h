#pragma once

#include <QPalette>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

class QColor;
class QComboBox;
class QPushButton;
class QScrollBar;
class QSlider;

namespace tessal::ui {

// Our windows are always dark, whatever the desktop's theme: the Fusion style (with our flat controls,
// ui::FlatStyle) and this palette.
QPalette darkPalette();

// App-wide: the Fusion style, darkPalette() and the bundled face at the body size as the default
// font. Call once after the QApplication is built, before any window exists.
void installTheme(QApplication& app);

// One window (and its children, which inherit it): darkPalette(), the default font and a filled
// background. The style itself is app-wide and comes from installTheme().
void applyDarkTheme(QWidget* window);

// A thin light handle on no track, `width` wide, without arrow buttons: the scroll bar of our dark
// scrolling columns.
void styleSlimScrollBar(QScrollBar* bar, int width);

// A button that is only its text (in the button text colour it has), 2 px either side.
void styleLinkButton(QPushButton* button);

// The prominent button: white text on a rounded fill of `accent`, both dimmed while disabled.
void styleProminentButton(QPushButton* button, const QColor& accent);

// A flat combo box in the panel's look: a light rounded fill, no frame, a small chevron; its list
// dark, the chosen row in the accent colour.
void styleFlatComboBox(QComboBox* combo);

// A thin track, the part up to the knob in `accent`, a round white knob.
void styleThinSlider(QSlider* slider, const QColor& accent);

// The one on/off switch of every view: a pill-shaped track, the accent colour when on, with a white
// round knob at the trailing end when on and the leading end when off. `pressed` dims the knob.
void drawSwitch(QPainter& painter, const QRectF& track, bool on, bool pressed);

} // namespace tessal::ui
