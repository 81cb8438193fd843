#pragma once

#include <QPalette>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

class QScrollBar;

namespace tessal::ui {

// Our windows are always dark, whatever the desktop's theme: the Fusion style with this palette.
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

// The one on/off switch of every view: a pill-shaped track, the accent colour when on, with a white
// round knob at the trailing end when on and the leading end when off. `pressed` dims the knob.
void drawSwitch(QPainter& painter, const QRectF& track, bool on, bool pressed);

} // namespace tessal::ui
