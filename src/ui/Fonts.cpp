/*
 * Builds fonts of fractional logical pixel size, and measures and paints text at that exact size.
 * A size is stored as points and read back as logical pixels through the same screen DPI, so the
 * two conversions cancel only while that DPI stays the same. Painting and measuring choose between
 * a direct and an enlarged route by the same whole-size test, which keeps a measured box in step
 * with the drawn text.
 */
#include "ui/Fonts.h"

#include "ui/Resources.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tessal::ui {
namespace {

constexpr double kDefaultSize = 13;
constexpr double kMinSize = 1;
constexpr double kMaxSize = 512;

double logicalDpi() {
    // The primary screen is asked only once a QGuiApplication exists; under a plain
    // QCoreApplication, or none, the result is 96.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const double dpi = screen->logicalDotsPerInchY();
            if (std::isfinite(dpi) && dpi > 1) return dpi;
        }
    }
    return 96;
}

double sanitiseSize(double size) {
    if (!std::isfinite(size) || size <= 0) return kDefaultSize;
    return std::clamp(size, kMinSize, kMaxSize);
}

QFont makeFont(double size, QFont::Weight weight) {
    QFont font(uiFontFamily());
    font.setWeight(bundledWeight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    setLogicalPixelSize(font, size);
    return font;
}

} // namespace

QFont::Weight bundledWeight(QFont::Weight requested) {
    if (requested <= QFont::Normal) return QFont::Normal;
    if (requested < QFont::Bold) return QFont::DemiBold;
    return QFont::Bold;
}

void setLogicalPixelSize(QFont& font, double size) {
    // At 96 DPI, 12.5 pixels become 12.5 * 72 / 96 = 9.375 points. setPixelSize() takes an int and
    // would lose the half.
    font.setPointSizeF(sanitiseSize(size) * 72.0 / logicalDpi());
}

double logicalPixelSize(const QFont& font) {
    // pixelSize() is -1 on a font set in points, so such a font goes on to the conversion below.
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

namespace {

constexpr int kOversample = 8;

bool isWhole(double size) {
    // The trip through points can leave a tiny rounding error, so 13 must still count as whole
    // when it comes back slightly off.
    return std::abs(size - std::round(size)) < 1e-6;
}

// The font at kOversample times its exact size, in whole pixels.
QFont oversampled(const QFont& font) {
    QFont big = font;
    // 12.5 becomes exactly 100 pixels. Sizes between eighths go to the nearest one: 12.3 * 8 =
    // 98.4 gives 98, drawn as 12.25.
    big.setPixelSize(static_cast<int>(std::lround(logicalPixelSize(font) * kOversample)));
    return big;
}

QRectF scaled(const QRectF& r, double k) {
    return {r.x() * k, r.y() * k, r.width() * k, r.height() * k};
}

} // namespace

void drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font) {
    const double size = logicalPixelSize(font);
    if (isWhole(size)) {
        painter.save();
        painter.setFont(font);
        painter.drawText(rect, flags, text);
        painter.restore();
        return;
    }
    painter.save();
    painter.scale(1.0 / kOversample, 1.0 / kOversample);
    painter.setFont(oversampled(font));
    painter.drawText(scaled(rect, kOversample), flags, text);
    painter.restore();
}

QSizeF textSize(const QFont& font, const QString& text, int flags) {
    if (isWhole(logicalPixelSize(font))) return QFontMetricsF(font).size(flags, text);
    return QFontMetricsF(oversampled(font)).size(flags, text) / kOversample;
}

QFont uiFont(double size, QFont::Weight weight) {
    return makeFont(size, weight);
}

QFont mono(double size, QFont::Weight weight) {
    return makeFont(size, weight);
}

} // namespace tessal::ui
