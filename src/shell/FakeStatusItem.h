#pragma once

#include "shell/StatusItem.h"

#include <QStringList>

namespace tessal {

// A status item that records what it was told, for tests of whatever drives one. Every call is
// also written to calls() as one line ("setImage 102x20", "setToolTip …") in order.
class FakeStatusItem final : public StatusItem {
public:
    using StatusItem::StatusItem;

    void setImage(const QImage& image) override {
        lastImage = image;
        ++imageCount;
        const QSizeF size = image.deviceIndependentSize();
        calls << (image.isNull() ? QStringLiteral("setImage null")
                                 : QStringLiteral("setImage %1x%2").arg(size.width()).arg(size.height()));
    }
    void setGlyph(const BatteryGlyphState& glyph) override {
        lastGlyph = glyph;
        calls << QStringLiteral("setGlyph %1").arg(glyph.level);
    }
    void setLabel(const QString& label) override {
        lastLabel = label;
        calls << QStringLiteral("setLabel ") + label;
    }
    void setToolTip(const QString& toolTip) override {
        lastToolTip = toolTip;
        ++toolTipCount;
        calls << QStringLiteral("setToolTip ") + toolTip;
    }
    void setAccessibleName(const QString& name) override {
        lastAccessibleName = name;
        calls << QStringLiteral("setAccessibleName ") + name;
    }
    void setLength(int length) override {
        lastLength = length;
        calls << QStringLiteral("setLength %1").arg(length);
    }
    bool showsImage() const override { return imageShown; }
    QRect anchorGeometry() const override { return anchor; }
    GlyphInk ink() const override { return inkColor; }
    qreal devicePixelRatio() const override { return pixelRatio; }
    StatusItemKind kind() const override { return fakeKind; }
    void setMenu(QMenu* m) override { menu = m; }
    // As a host that passes where it was clicked.
    void clickAt(std::optional<QPoint> at) {
        setClickPoint(at);
        Q_EMIT clicked();
    }

    QStringList calls;
    QImage lastImage;
    BatteryGlyphState lastGlyph;
    QString lastLabel;
    QString lastToolTip;
    QString lastAccessibleName;
    // -1 tells a length that was never set from a real 0.
    int lastLength = -1;
    int imageCount = 0;
    int toolTipCount = 0;

    QRect anchor;
    GlyphInk inkColor;
    qreal pixelRatio = 1.0;
    // False: a host that draws its own square icon from the glyph state (a tray, a notifier item).
    bool imageShown = true;
    StatusItemKind fakeKind = StatusItemKind::strip;
    QMenu* menu = nullptr;
};

} // namespace tessal
