/*
 * Turns SVG resources into tinted pixmaps and icons. Direct pixmap requests and the icon engine
 * both end in one cached renderer, keyed by path, tint, device size and ratio, so equal requests
 * share a rendering. Names are checked against the sorted resource listing and replaced by the
 * fallback before a path is built. An invalid tint means "keep the file's own colours" inside the
 * renderer, which is why the public functions swap it for white on the symbols.
 */
#include "ui/Icons.h"

#include "ui/Resources.h"

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace tessal::ui {
namespace {

const QString kIconDir = QStringLiteral(":/tessal/icons/");
const QString kGenericApp = QStringLiteral(":/tessal/application-generic.svg");
constexpr double kMaxDeviceSide = 2048;

QString iconPath(const QString& name) {
    return kIconDir + name + QStringLiteral(".svg");
}

qreal sanitiseDpr(qreal dpr) {
    if (!std::isfinite(dpr)) return 1;
    return std::clamp(dpr, 0.5, 8.0);
}

// A side of 16 at ratio 1.5 gives 24 pixels. Each side is clamped by itself, so 3000 x 1000 at
// ratio 1 becomes 2048 x 1000, and the result is at least 1.
int deviceSide(int logical, qreal dpr) {
    const double side = std::clamp(static_cast<double>(logical) * dpr, 1.0, kMaxDeviceSide);
    return static_cast<int>(std::lround(side));
}

// Renders an SVG file into a transparent image of `device` pixels, centred in the largest square;
// tinted (every pixel's alpha kept, its colour replaced) unless `tint` is invalid.
QImage renderSvg(const QString& path, QSize device, const QColor& tint) {
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    // A file that cannot be loaded gives a fully transparent image of the requested size, not a
    // null one.
    if (!renderer.isValid()) return image;
    const int side = std::min(device.width(), device.height());
    // For 40 x 24 pixels the side is 24 and the left offset (40 - 24) / 2 = 8.
    const QRectF target((device.width() - side) / 2.0, (device.height() - side) / 2.0, side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, target);
    if (tint.isValid()) {
        // SourceIn multiplies the tint by the alpha already in the image, so empty areas stay
        // empty and smoothed edges stay smooth. It has to follow the SVG rendering, since it works
        // on what is already drawn.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    return image;
}

QPixmap renderCached(const QString& path, const QColor& tint, QSize logical, qreal dpr) {
    if (logical.width() <= 0 || logical.height() <= 0) return {};
    dpr = sanitiseDpr(dpr);
    const QSize device(deviceSide(logical.width(), dpr), deviceSide(logical.height(), dpr));
    // The ratio is part of the key besides the device size: 16 at ratio 2 and 32 at ratio 1 both
    // need 32 pixels, but their pixmaps carry different ratios and must not be swapped. The ratio
    // is clamped before this, so out-of-range values share the entry of the limit they fall to.
    const QString key =
        QStringLiteral("tessal-icon|%1|%2|%3x%4|%5")
            .arg(path, tint.isValid() ? QString::number(tint.rgba64(), 16) : QStringLiteral("-"))
            .arg(device.width())
            .arg(device.height())
            .arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = QPixmap::fromImage(renderSvg(path, device, tint));
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QString resolveName(const QString& name) {
    if (hasIcon(name)) return name;
    // Remembers the names already reported, so a view that repaints with an unknown name logs it
    // once. The set has no lock, which relies on main thread use.
    static QSet<QString> warned;
    if (!warned.contains(name)) {
        warned.insert(name);
        qWarning("tessal ui: no icon named \"%s\"; drawing %s instead", qUtf8Printable(name),
                 qUtf8Printable(fallbackIconName()));
    }
    return fallbackIconName();
}

// Draws an SVG sharp at whatever size and scale a widget asks for.
class SvgIconEngine final : public QIconEngine {
public:
    SvgIconEngine(QString path, QColor tint) : m_path(std::move(path)), m_tint(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Uses the ratio of the surface being painted: a 24 x 24 rect at ratio 2 is rendered at 48
        // x 48 pixels and lands without resampling.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, render(rect.size(), dpr, mode));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return render(size, 1.0, mode);
    }
    // QIcon asks for the pixmap in device pixels here and sets its ratio itself.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // Rendering at ratio 1 keeps `size` from being multiplied by the scale a second time.
        // Setting the ratio detaches this copy, so the cached pixmap keeps its ratio of 1.
        QPixmap pm = render(size, 1.0, mode);
        pm.setDevicePixelRatio(sanitiseDpr(scale));
        return pm;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128)};
    }
    QIconEngine* clone() const override { return new SvgIconEngine(m_path, m_tint); }
    QString key() const override { return QStringLiteral("tessal-svg"); }
    bool isNull() override { return false; }

private:
    // Disabled mode has two routes. A tinted icon gets a weaker tint, alpha 0.5 becoming 0.2, and
    // is cached under that colour; an untinted one has no colour to weaken, so its finished pixmap
    // is faded instead, anew on each call.
    QPixmap render(QSize logical, qreal dpr, QIcon::Mode mode) const {
        QColor tint = m_tint;
        if (mode != QIcon::Disabled) return renderCached(m_path, tint, logical, dpr);
        if (tint.isValid()) {
            tint.setAlphaF(tint.alphaF() * 0.4f);
            return renderCached(m_path, tint, logical, dpr);
        }
        const QPixmap plain = renderCached(m_path, tint, logical, dpr);
        QPixmap faded(plain.size());
        // The same ratio on both pixmaps makes the draw at 0, 0 cover the copy pixel for pixel.
        faded.setDevicePixelRatio(plain.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(0.4);
        p.drawPixmap(0, 0, plain);
        p.end();
        return faded;
    }

    QString m_path;
    QColor m_tint;
};

} // namespace

QStringList iconNames() {
    initResources();
    // The folder is listed once, on the first call, so the resources must be registered before
    // this line or the list would stay empty for good. The sort is what hasIcon()'s binary search
    // depends on.
    static const QStringList names = [] {
        QStringList list;
        const QStringList files = QDir(kIconDir).entryList({QStringLiteral("*.svg")}, QDir::Files);
        for (const QString& file : files)
            list.append(file.chopped(4));
        std::sort(list.begin(), list.end());
        return list;
    }();
    return names;
}

bool hasIcon(const QString& name) {
    if (name.isEmpty()) return false;
    const QStringList names = iconNames();
    return std::binary_search(names.cbegin(), names.cend(), name);
}

QString fallbackIconName() {
    return QStringLiteral("questionmark.circle");
}

QPixmap icon(const QString& name, const QColor& tint, QSize logical, qreal dpr) {
    initResources();
    if (logical.width() <= 0 || logical.height() <= 0) return {};
    return renderCached(iconPath(resolveName(name)), tint.isValid() ? tint : QColor(Qt::white), logical, dpr);
}

QIcon iconSet(const QString& name, const QColor& tint) {
    initResources();
    return QIcon(new SvgIconEngine(iconPath(resolveName(name)), tint.isValid() ? tint : QColor(Qt::white)));
}

QIcon genericAppIcon() {
    initResources();
    // Never destroyed: it must not outlive the application object at exit.
    static const QIcon* const generic = new QIcon(new SvgIconEngine(kGenericApp, QColor()));
    return *generic;
}

} // namespace tessal::ui
