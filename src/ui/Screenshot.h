#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace tessal::ui {

// The device pixel ratio screenshots are drawn at.
inline constexpr qreal kScreenshotScale = 2;

// Draws a widget (shown or not) offscreen at kScreenshotScale: its layout is settled first and an
// empty widget is sized to its size hint. The image carries the ratio, so its device size is twice
// the widget's size.
QImage renderWidget(QWidget* widget);

// Writes an image as `<dir>/<name>.png`, creating the folder. `name` must be a plain file name
// (letters, digits, '-', '_', '.'; no folders). Returns the file written, or an empty string (with
// a warning) when it could not be written.
QString saveScreenshotImage(const QImage& image, const QString& name, const QString& dir);

// renderWidget() then saveScreenshotImage().
QString saveScreenshotTo(QWidget* widget, const QString& name, const QString& dir);

#ifdef TESSAL_SCREENS_DIR
// In the project's test programs: into the build folder's screens/.
inline QString saveScreenshot(QWidget* widget, const QString& name) {
    return saveScreenshotTo(widget, name, QStringLiteral(TESSAL_SCREENS_DIR));
}
inline QString saveScreenshot(const QImage& image, const QString& name) {
    return saveScreenshotImage(image, name, QStringLiteral(TESSAL_SCREENS_DIR));
}
#endif

} // namespace tessal::ui
