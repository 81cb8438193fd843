/*
 * Draws a square battery glyph on demand and keeps the last image. paint() and scaledPixmap() both
 * take the shorter side of what they are given and go through image(), which redraws when the size
 * or pixel ratio changes. State and ink are fixed at construction, so they are not part of that
 * test.
 */
#include "shell/GlyphIconEngine.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace tessal {

GlyphIconEngine::GlyphIconEngine(const BatteryGlyphState& state, const GlyphInk& ink)
    : m_state(state), m_ink(ink) {}

const QImage& GlyphIconEngine::image(int size, qreal devicePixelRatio) {
    if (m_last.isNull() || m_lastSize != size ||
        !qFuzzyCompare(m_last.devicePixelRatio(), devicePixelRatio)) {
        m_last = MenuBarBatteryIcon::trayImage(size, m_state, m_ink, devicePixelRatio);
        m_lastSize = size;
    }
    return m_last;
}

void GlyphIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) {
    const int size = std::min(rect.width(), rect.height());
    if (!painter || size <= 0) return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The reference points into the one-image cache and holds until the next image() call.
    const QImage& img = image(size, dpr);
    // A 30x22 rectangle gives a 22 wide glyph moved 4 to the right.
    const QPoint at(rect.x() + (rect.width() - size) / 2, rect.y() + (rect.height() - size) / 2);
    painter->drawImage(QRect(at, QSize(size, size)), img);
}

QPixmap GlyphIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap GlyphIconEngine::scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) {
    const int side = std::min(size.width(), size.height());
    if (side <= 0) return {};
    return QPixmap::fromImage(image(side, scale));
}

QSize GlyphIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    const int side = std::min(size.width(), size.height());
    return {side, side};
}

QList<QSize> GlyphIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    QList<QSize> out;
    for (int s : MenuBarBatteryIcon::trayIconSizes())
        out << QSize(s, s);
    return out;
}

QIconEngine* GlyphIconEngine::clone() const {
    // The copy starts with an empty cache and draws its own first image.
    return new GlyphIconEngine(m_state, m_ink);
}

QString GlyphIconEngine::key() const {
    return QStringLiteral("tessal-glyph");
}

} // namespace tessal
