/*
 * Draws the battery glyph for the menu bar and the tray from QPainter shapes instead of icon
 * files. image() turns the battery state into a label, a tint and a symbol name, measures them in
 * layout() and paints symbol and text side by side; for a symbol it cannot draw it falls back to
 * text alone. trayImage() fits the same state into a square, and trayIcon() gathers those squares
 * at several sizes. Symbols go by name, such as "battery.75.bolt", and parsing that name settles
 * both the natural size and what is drawn.
 */
#include "shell/MenuBarBatteryIcon.h"

#include "ui/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>

namespace tessal {
namespace {

using Tint = BatteryMenuChrome::BatteryTint;

constexpr qreal kImageHeight = 20;
constexpr qreal kTextOnlyHeight = 16;
constexpr qreal kTextOnlyPixelSize = 12;
constexpr qreal kMaxWatts = 99999;
// Nothing we draw is anywhere near this wide; it keeps a runaway label from asking for a huge image.
constexpr qreal kMaxImageWidth = 2048;

// Our battery symbol at its natural size, and the plug.
constexpr QSizeF kBatterySize{27, 13};
constexpr QSizeF kPlugSize{17, 17};

// Rounds up so that no fraction of a pixel is cut off, and stays within 1 to 16384: 77 logical
// units at ratio 1.5 give 115.5, so 116 pixels.
int logicalToPixels(qreal logical, qreal dpr) {
    return static_cast<int>(std::ceil(std::clamp(logical * dpr, 1.0, 16384.0)));
}

// The ratio is limited to 0.5 to 8, with 1 for an infinite or non-number value, and stored in the
// image, so painters work in logical units. The fill is needed because a new QImage holds
// undefined pixels.
QImage transparentImage(QSizeF logical, qreal dpr) {
    dpr = std::isfinite(dpr) ? std::clamp(dpr, 0.5, 8.0) : 1.0;
    QImage img(logicalToPixels(logical.width(), dpr), logicalToPixels(logical.height(), dpr),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// All measures come from the rectangle, so the symbol scales. At 27x13 the stroke is 13 / 11,
// about 1.18, the nub 2.03 wide and the gap 0.71, which leaves a body of about 23.1; the nub then
// ends exactly at the right edge. The body is inset by half a stroke because a pen straddles its
// path.
void drawBattery(QPainter& p, const QRectF& r, int bucket, bool bolt, const QColor& color) {
    const qreal h = r.height();
    const qreal stroke = std::max<qreal>(1.0, h / 11.0);
    const qreal nubWidth = std::max<qreal>(1.5, r.width() * 0.075);
    const qreal nubGap = stroke * 0.6;
    const QRectF body(r.left() + stroke / 2, r.top() + stroke / 2, r.width() - nubWidth - nubGap - stroke,
                      h - stroke);
    const qreal radius = h * 0.27;

    p.setPen(QPen(color, stroke));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, radius, radius);

    const qreal nubHeight = h * 0.38;
    const QRectF nub(body.right() + stroke / 2 + nubGap, r.center().y() - nubHeight / 2, nubWidth, nubHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(nub, nubWidth * 0.5, nubWidth * 0.5);

    // The charge bar keeps a gap inside the outline. Its corner radius is at most half its width,
    // so a narrow bar keeps a proper shape; bucket 0 draws no bar at all.
    const qreal pad = stroke * 1.1;
    const QRectF inner =
        body.adjusted(stroke / 2 + pad, stroke / 2 + pad, -(stroke / 2 + pad), -(stroke / 2 + pad));
    if (bucket > 0 && inner.width() > 0 && inner.height() > 0) {
        QRectF fill = inner;
        fill.setWidth(inner.width() * bucket / 100.0);
        const qreal fillRadius = std::min(radius * 0.55, fill.width() / 2);
        p.drawRoundedRect(fill, fillRadius, fillRadius);
    }

    if (!bolt) return;
    // A bolt across the middle, cut out of the fill by a clear halo so it reads on any level.
    const qreal boltHeight = body.height() - stroke;
    const qreal boltWidth = boltHeight * 0.62;
    const QRectF box(body.center().x() - boltWidth / 2, body.center().y() - boltHeight / 2, boltWidth,
                     boltHeight);
    static constexpr std::array<QPointF, 6> kBolt{
        {{0.60, 0.00}, {0.10, 0.57}, {0.45, 0.57}, {0.38, 1.00}, {0.90, 0.42}, {0.55, 0.42}}};
    QPolygonF polygon;
    for (const QPointF& pt : kBolt) {
        polygon << QPointF(box.left() + pt.x() * box.width(), box.top() + pt.y() * box.height());
    }
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();

    // Clear erases whatever lies under the stroke, so the clip keeps the halo within the outline,
    // and restore() ends both clip and mode before the bolt is filled in colour. The target needs
    // an alpha channel for the halo to be transparent.
    p.save();
    p.setClipRect(body.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.strokePath(path, QPen(Qt::black, stroke * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
    p.fillPath(path, color);
}

void drawPlug(QPainter& p, const QRectF& r, const QColor& color) {
    // A plug standing upright: two prongs, a head narrowing to the cord.
    const qreal ph = std::min(r.height(), r.width() / 0.62);
    // The plug keeps a width of 0.62 of its height and is centred in r: a 22x17 box gives a plug
    // 17 high and 10.54 wide.
    const qreal pw = ph * 0.62;
    const QRectF b(r.center().x() - pw / 2, r.center().y() - ph / 2, pw, ph);
    auto at = [&b](qreal x, qreal y) { return QPointF(b.left() + x * b.width(), b.top() + y * b.height()); };

    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const qreal prongW = 0.15 * b.width();
    for (qreal x : {0.22, 0.63}) {
        p.drawRoundedRect(QRectF(at(x, 0.0), QSizeF(prongW, 0.30 * b.height())), prongW / 2, prongW / 2);
    }
    QPainterPath head;
    const qreal corner = 0.12 * b.width();
    head.moveTo(at(0.05, 0.27) + QPointF(corner, 0));
    head.lineTo(at(0.95, 0.27) - QPointF(corner, 0));
    head.quadTo(at(0.95, 0.27), at(0.95, 0.27) + QPointF(0, corner));
    head.lineTo(at(0.95, 0.55));
    head.cubicTo(at(0.95, 0.72), at(0.80, 0.82), at(0.64, 0.82));
    head.lineTo(at(0.36, 0.82));
    head.cubicTo(at(0.20, 0.82), at(0.05, 0.72), at(0.05, 0.55));
    head.lineTo(at(0.05, 0.27) + QPointF(0, corner));
    head.quadTo(at(0.05, 0.27), at(0.05, 0.27) + QPointF(corner, 0));
    head.closeSubpath();
    p.drawPath(head);
    p.drawRect(QRectF(at(0.40, 0.80), at(0.60, 1.0)));
}

// "battery.<bucket>[.bolt]" split into its parts; false for other names.
bool parseBatteryName(const QString& name, int* bucket, bool* bolt) {
    // For "battery.75.bolt" the rest is "75.bolt"; cutting the five characters of ".bolt" leaves
    // "75", which is in the list. "battery.60" fails. On failure bolt may already have been
    // written, while bucket is set only on success.
    static const QString prefix = QStringLiteral("battery.");
    if (!name.startsWith(prefix)) return false;
    QStringView rest = QStringView(name).mid(prefix.size());
    *bolt = rest.endsWith(QLatin1String(".bolt"));
    if (*bolt) rest.chop(5);
    for (int b : {0, 25, 50, 75, 100}) {
        if (rest == QString::number(b)) {
            *bucket = b;
            return true;
        }
    }
    return false;
}

} // namespace

// An explicit scheme wins. Without one the window colour decides by its lightness, 128 and up
// counting as light; an invalid colour gives the default ink, the same as a dark scheme.
QColor MenuBarBatteryIcon::inkFor(platform::ColorScheme scheme, const QColor& desktopWindow) {
    switch (scheme) {
    case platform::ColorScheme::dark:
        return defaultInk();
    case platform::ColorScheme::light:
        return lightPanelInk();
    case platform::ColorScheme::noPreference:
        break;
    }
    if (!desktopWindow.isValid()) return defaultInk();
    return desktopWindow.lightness() >= 128 ? lightPanelInk() : defaultInk();
}

QString MenuBarBatteryIcon::wattsFigure(double watts) {
    // Not a number is not below 10, so it takes the whole-watt form; it shows as 0, never "nan".
    if (!std::isfinite(watts)) return QStringLiteral("0");
    // Values under 10, negative ones included, get one decimal and the rest none. The limit keeps
    // an absurd reading from making a very long label.
    const double w = std::clamp(watts, -kMaxWatts, kMaxWatts);
    return formatFixed(w, w < 10 ? 1 : 0);
}

QString MenuBarBatteryIcon::wattsText(double watts) {
    return wattsFigure(watts) + QLatin1Char('W');
}

// Watts mode shows level and watts, or only watts without a battery. Otherwise the cases run in
// order: no battery gives "AC"; on AC but not charging gives "80% AC" or "100% Full"; else the
// remaining time is added if it lies within 1 to 65534 minutes. At level 80, 125 minutes reads
// "80% 2h 05m" and 45 minutes "80% 45m".
QString MenuBarBatteryIcon::label(int level, bool charging, bool onAC, bool present, double packageWatts,
                                  std::optional<int> remainingMinutes, MenuBarDisplayMode::Value mode) {
    if (mode == MenuBarDisplayMode::watts) {
        const QString w = wattsText(packageWatts);
        return present ? QString::number(level) + QStringLiteral("% ") + w : w;
    }
    if (!present) return QStringLiteral("AC");
    QString text = QString::number(level) + QLatin1Char('%');
    if (onAC && !charging) return text + (level < 100 ? QStringLiteral(" AC") : QStringLiteral(" Full"));
    if (remainingMinutes && *remainingMinutes >= 1 && *remainingMinutes <= 65534) {
        const int m = *remainingMinutes;
        if (m >= 60) {
            text += QLatin1Char(' ') + QString::number(m / 60) + QStringLiteral("h ") +
                    QStringLiteral("%1").arg(m % 60, 2, 10, QLatin1Char('0')) + QLatin1Char('m');
        } else {
            text += QLatin1Char(' ') + QString::number(m) + QLatin1Char('m');
        }
    }
    return text;
}

// A longer label gets a smaller font to save width: "80% AC" has 6 characters and takes 12.5, "80%
// 2h 05m" has 10 and takes 11.5.
qreal MenuBarBatteryIcon::labelFontPixelSize(const QString& label) {
    return label.size() <= 6 ? 12.5 : 11.5;
}

QFont MenuBarBatteryIcon::labelFont(qreal pixelSize) {
    QFont font = ui::uiFont(std::clamp(pixelSize, 1.0, 200.0), QFont::DemiBold);
    font.setKerning(true);
    return font;
}

// Uses the same labelFont() as drawText(), so the space layout() reserves matches what is painted.
QSizeF MenuBarBatteryIcon::measureText(const QString& text, qreal pixelSize) {
    return ui::textSize(labelFont(pixelSize), text);
}

void MenuBarBatteryIcon::drawText(QPainter& painter, const QString& text, qreal pixelSize,
                                  const QPointF& topLeft, const QColor& color) {
    const QFont font = labelFont(pixelSize);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    ui::drawText(painter, QRectF(topLeft, ui::textSize(font, text)), Qt::AlignLeft | Qt::AlignTop, text,
                 font);
    painter.restore();
}

// An empty size means an unknown name, and canDrawSymbol() relies on that; a new symbol needs an
// entry here and a branch in drawSymbol().
QSizeF MenuBarBatteryIcon::symbolNaturalSize(const QString& symbolName) {
    int bucket = 0;
    bool bolt = false;
    if (parseBatteryName(symbolName, &bucket, &bolt)) return kBatterySize;
    if (symbolName == QLatin1String("powerplug.fill")) return kPlugSize;
    return {};
}

bool MenuBarBatteryIcon::canDrawSymbol(const QString& symbolName) {
    return !symbolNaturalSize(symbolName).isEmpty();
}

bool MenuBarBatteryIcon::drawSymbol(QPainter& painter, const QString& symbolName, const QRectF& rect,
                                    const QColor& color) {
    int bucket = 0;
    bool bolt = false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    bool drawn = true;
    if (parseBatteryName(symbolName, &bucket, &bolt)) {
        drawBattery(painter, rect, bucket, bolt, color);
    } else if (symbolName == QLatin1String("powerplug.fill")) {
        drawPlug(painter, rect, color);
    } else {
        drawn = false;
    }
    painter.restore();
    return drawn;
}

// The width adds up as 2 + symbol + 5 + text + 2 + 1, so a battery 27 wide and text 40 wide give
// 77. The plug's 17 is widened to 22. Vertically, a symbol 13 high has (20 - 13) / 2 = 3.5,
// floored to 3 from the bottom, so its top is at 4; text 15 high gets 2 and starts at 3.
MenuBarBatteryIcon::GlyphLayout MenuBarBatteryIcon::layout(const QString& symbolName, const QString& label) {
    GlyphLayout l;
    const QSizeF natural = symbolNaturalSize(symbolName);
    l.symbolBox =
        QSizeF(std::clamp<qreal>(natural.width(), 22, 34), std::clamp<qreal>(natural.height(), 13, 18));
    l.fontPixelSize = labelFontPixelSize(label);
    const QSizeF text = measureText(label, l.fontPixelSize);
    l.textWidth = text.width();
    l.textHeight = text.height();
    const qreal width = std::ceil(2 + l.symbolBox.width() + 5 + l.textWidth + 2 + 1);
    l.imageSize = QSize(static_cast<int>(std::min(width, kMaxImageWidth)), static_cast<int>(kImageHeight));
    // Positions are worked out from the bottom edge, as the glyph was designed, then flipped.
    const qreal symbolBottom = std::floor((kImageHeight - l.symbolBox.height()) / 2);
    l.symbolRect = QRectF(QPointF(2, kImageHeight - symbolBottom - l.symbolBox.height()), l.symbolBox);
    const qreal textBottom = std::floor((kImageHeight - l.textHeight) / 2 - 0.5);
    l.textTopLeft = QPointF(2 + l.symbolBox.width() + 5, kImageHeight - textBottom - l.textHeight);
    return l;
}

// A normal tint takes the ink for both parts and marks the image as a template; other tints colour
// the symbol and make the text nearly opaque white, whatever the ink.
MenuBarBatteryIcon::GlyphColors MenuBarBatteryIcon::colors(BatteryMenuChrome::BatteryTint tint,
                                                           const QColor& ink) {
    if (tint == Tint::normal) return {ink, ink, true};
    QColor text(Qt::white);
    text.setAlphaF(0.92f);
    return {BatteryMenuChrome::tintColor(tint), text, false};
}

QImage MenuBarBatteryIcon::image(int level, bool charging, bool onAC, bool present, double packageWatts,
                                 std::optional<int> remainingMinutes, MenuBarDisplayMode::Value mode,
                                 const QColor& ink, qreal devicePixelRatio, bool lowPower,
                                 int criticalPercent) {
    const QString text = label(level, charging, onAC, present, packageWatts, remainingMinutes, mode);
    const Tint tint =
        BatteryMenuChrome::batteryTint(level, charging, onAC, present, lowPower, criticalPercent);
    const GlyphColors c = colors(tint, ink);
    const QString symbol = BatteryMenuChrome::batterySymbol(level, charging, onAC, present);
    // This exit comes before layout() because an unknown symbol has an empty natural size, which
    // the clamps there would turn into a blank 22x13 box.
    if (!canDrawSymbol(symbol)) return textOnlyImage(text, c.text, c.isTemplate, devicePixelRatio);

    const GlyphLayout l = layout(symbol, text);
    QImage img = transparentImage(l.imageSize, devicePixelRatio);

    // The symbol goes through a layer of its own: its bolt clears part of the fill.
    QImage layer = transparentImage(l.symbolBox, img.devicePixelRatio());
    {
        QPainter lp(&layer);
        drawSymbol(lp, symbol, QRectF(QPointF(0, 0), l.symbolBox), c.symbol);
    }
    QPainter p(&img);
    p.drawImage(l.symbolRect.topLeft(), layer);
    drawText(p, text, l.fontPixelSize, l.textTopLeft, c.text);
    p.end();
    img.setText(QStringLiteral("template"), c.isTemplate ? QStringLiteral("1") : QStringLiteral("0"));
    return img;
}

QImage MenuBarBatteryIcon::textOnlyImage(const QString& label, const QColor& ink, bool isTemplate,
                                         qreal devicePixelRatio) {
    const QSizeF text = measureText(label, kTextOnlyPixelSize);
    const qreal width = std::min(std::ceil(text.width() + 8), kMaxImageWidth);
    QImage img = transparentImage(QSizeF(width, kTextOnlyHeight), devicePixelRatio);
    QPainter p(&img);
    // Puts the bottom of the text 1 above the image's lower edge; the left margin of 4 is half of
    // the 8 added to the width.
    drawText(p, label, kTextOnlyPixelSize, QPointF(4, kTextOnlyHeight - 1 - text.height()), ink);
    p.end();
    img.setText(QStringLiteral("template"), isTemplate ? QStringLiteral("1") : QStringLiteral("0"));
    return img;
}

QList<int> MenuBarBatteryIcon::trayIconSizes() {
    return {16, 22, 24, 32, 48, 64};
}

// Without a battery the symbol fills most of the square. With one, sizes from 22 up are split: the
// battery ends at 0.46 of the height and the number's area starts at 0.48, so at 32 px that is
// 15.36. The number uses the ink even when the symbol is tinted, and is held to 0 to 100.
QImage MenuBarBatteryIcon::trayImage(int size, const BatteryGlyphState& state, const QColor& ink) {
    size = std::clamp(size, 8, 512);
    const qreal s = size;
    QImage img = transparentImage(QSizeF(s, s), 1.0);
    const GlyphColors c = colors(state.tint(), ink);
    const QString symbol =
        BatteryMenuChrome::batterySymbol(state.level, state.charging, state.onAC, state.present);

    QPainter p(&img);
    if (!state.present) {
        drawSymbol(p, symbol, QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9), c.symbol);
        return img;
    }
    // Below 22 px a number would be a smudge: the battery takes the whole square.
    if (size < 22) {
        drawSymbol(p, symbol, QRectF(0, s * 0.22, s, s * 0.56), c.symbol);
        return img;
    }
    drawSymbol(p, symbol, QRectF(s * 0.03, s * 0.04, s * 0.94, s * 0.42), c.symbol);
    const QString number = QString::number(std::clamp(state.level, 0, 100));
    const QRectF area(0, s * 0.48, s, s * 0.52);
    QFont font = ui::uiFont(13, QFont::Bold);
    // Starts at 95% of the area's height and shrinks until the number fits the width and the
    // capital height fits 80% of the area; at 22 px the search starts from 10. If nothing fits, it
    // ends at 6.
    int px = static_cast<int>(area.height() * 0.95);
    for (; px > 6; --px) {
        font.setPixelSize(px);
        const QFontMetricsF fm(font);
        if (fm.horizontalAdvance(number) <= area.width() && fm.capHeight() <= area.height() * 0.8) break;
    }
    font.setPixelSize(px);
    p.setFont(font);
    p.setPen(ink);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawText(area, Qt::AlignHCenter | Qt::AlignVCenter, number);
    return img;
}

QIcon MenuBarBatteryIcon::trayIcon(const BatteryGlyphState& state, const QColor& ink) {
    QIcon icon;
    // With one pixmap for each size Qt can pick a close match; the 16 px one is under the limit of
    // 22, so it shows no number.
    for (int size : trayIconSizes())
        icon.addPixmap(QPixmap::fromImage(trayImage(size, state, ink)));
    return icon;
}

} // namespace tessal
