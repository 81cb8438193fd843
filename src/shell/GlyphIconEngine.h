#pragma once

#include "shell/MenuBarBatteryIcon.h"

#include <QIconEngine>
#include <QImage>

namespace tessal {

// The tray glyph as an icon that is drawn for the size and pixel ratio it is asked for, when it is
// asked: a tray paints one slot, so one image is made (and the last one kept) instead of one for
// every size the icon could be shown at.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(const BatteryGlyphState& state, const GlyphInk& ink);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override { return false; }

private:
    const QImage& image(int size, qreal devicePixelRatio);

    BatteryGlyphState m_state;
    GlyphInk m_ink;
    QImage m_last; // the image last drawn, with its logical size and ratio
    int m_lastSize = 0;
};

} // namespace tessal
