/*
 * Settles a widget's layout, renders it into a transparent high-resolution image and writes that
 * as a PNG. Failure travels through return values: a widget that cannot be drawn gives a null
 * image, which the saving step refuses with a warning and an empty path.
 */
#include "ui/Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLayout>
#include <QRegularExpression>
#include <QSaveFile>
#include <QWidget>

namespace tessal::ui {

QImage renderWidget(QWidget* widget) {
    if (!widget) return {};
    // Style and fonts have to be applied before the layout reads size hints from them.
    widget->ensurePolished();
    QCoreApplication::sendPostedEvents(widget, QEvent::LayoutRequest);
    if (QLayout* layout = widget->layout()) layout->activate();
    if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized)) widget->adjustSize();
    // The resize above can post new layout requests to nested widgets; a null receiver delivers
    // those of all objects before the size is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    const QSize logical = widget->size();
    if (logical.isEmpty()) return {};
    QImage image(logical * kScreenshotScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScreenshotScale);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

QString saveScreenshotImage(const QImage& image, const QString& name, const QString& dir) {
    // Without a slash or a leading dot, a name such as "../a" is refused and the file stays
    // directly in `dir`.
    static const QRegularExpression kPlainName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    if (image.isNull() || !kPlainName.match(name).hasMatch() || dir.isEmpty()) {
        qWarning("tessal ui: screenshot \"%s\" not written (empty image or bad name)", qUtf8Printable(name));
        return {};
    }
    if (!QDir().mkpath(dir)) {
        qWarning("tessal ui: cannot create %s", qUtf8Printable(dir));
        return {};
    }
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit(), so a failed encode or write leaves an
    // earlier picture intact.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        qWarning("tessal ui: cannot write %s", qUtf8Printable(path));
        return {};
    }
    return path;
}

QString saveScreenshotTo(QWidget* widget, const QString& name, const QString& dir) {
    return saveScreenshotImage(renderWidget(widget), name, dir);
}

} // namespace tessal::ui
