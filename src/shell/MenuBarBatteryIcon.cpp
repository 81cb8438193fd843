/*
 * Renders the battery state in two forms. image() makes a wide picture with a symbol and a text
 * label: it derives label, tint and symbol name, lets layout() place them in logical units, then
 * paints. trayImage() makes a square glyph: trayLayout() works out whole-pixel rectangles first
 * and the draw helpers fill them. Both take their colours from colors() and the ink, and both can
 * add a halo. The digit outlines are the one state kept between calls; the rest is computed afresh
 * from the arguments.
 */
#include "shell/MenuBarBatteryIcon.h"

#include "shell/GlyphIconEngine.h"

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

// Logical units; the pixel ratio is applied when the image is made.
constexpr qreal kImageHeight = 20;
constexpr qreal kTextOnlyHeight = 16;
constexpr qreal kTextOnlyPixelSize = 12;
// Bounds the figure to five whole digits, so a wild reading cannot stretch the label.
constexpr qreal kMaxWatts = 99999;
// Nothing we draw is anywhere near this wide; it keeps a runaway label from asking for a huge image.
constexpr qreal kMaxImageWidth = 2048;

// Our battery symbol at its natural size, and the plug.
constexpr QSizeF kBatterySize{27, 13};
constexpr QSizeF kPlugSize{17, 17};

// Rounds up so that a part-covered last pixel is kept: 13 at a ratio of 1.5 is 19.5 and becomes
// 20. The lower bound of 1 keeps an image from being empty.
int logicalToPixels(qreal logical, qreal dpr) {
    return static_cast<int>(std::ceil(std::clamp(logical * dpr, 1.0, 16384.0)));
}

// NaN and infinity become 1, since clamping NaN would not give a usable ratio; a ratio of 0
// becomes 0.5.
qreal sanePixelRatio(qreal dpr) {
    return std::isfinite(dpr) ? std::clamp(dpr, 0.5, 8.0) : 1.0;
}

// Callers paint in logical units, because the ratio is set on the image. It is bounded here, so
// code that needs the ratio afterwards should read it back from the image instead of using its own
// argument.
QImage transparentImage(QSizeF logical, qreal dpr) {
    dpr = sanePixelRatio(dpr);
    QImage img(logicalToPixels(logical.width(), dpr), logicalToPixels(logical.height(), dpr),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // A new QImage has undefined pixels until it is filled.
    img.fill(Qt::transparent);
    return img;
}

void drawBattery(QPainter& p, const QRectF& r, int bucket, bool bolt, const QColor& color) {
    const qreal h = r.height();
    const qreal stroke = std::max<qreal>(1.0, h / 11.0);
    const qreal nubWidth = std::max<qreal>(1.5, r.width() * 0.075);
    const qreal nubGap = stroke * 0.6;
    // The pen is centred on the path, so the body is inset by half a stroke to stay inside r. The
    // width leaves room for gap and nub, which then end exactly at the right edge: for 27x13 the
    // stroke is about 1.18, the body ends at 23.67 and the nub runs from 24.98 to 27.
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

    const qreal pad = stroke * 1.1;
    const QRectF inner =
        body.adjusted(stroke / 2 + pad, stroke / 2 + pad, -(stroke / 2 + pad), -(stroke / 2 + pad));
    if (bucket > 0 && inner.width() > 0 && inner.height() > 0) {
        QRectF fill = inner;
        // The bucket is a percentage of the inner width, so 25 fills a quarter from the left.
        fill.setWidth(inner.width() * bucket / 100.0);
        // Capped at half the width, or the corners of a narrow fill would be rounder than it has
        // room for.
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

    p.save();
    // The clip protects the outline, which the clearing stroke would otherwise cut through at the
    // top and bottom of the bolt.
    p.setClipRect(body.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.strokePath(path, QPen(Qt::black, stroke * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Clip and Clear mode must both end here; under Clear the fill below would erase the bolt
    // instead of painting it.
    p.restore();
    p.fillPath(path, color);
}

void drawPlug(QPainter& p, const QRectF& r, const QColor& color) {
    // A plug standing upright: two prongs, a head narrowing to the cord.
    const qreal ph = std::min(r.height(), r.width() / 0.62);
    // Keeps the plug at 0.62 of its height whatever the shape of r: a 22x17 box gives a plug about
    // 10.5 wide and 17 high, centred.
    const qreal pw = ph * 0.62;
    const QRectF b(r.center().x() - pw / 2, r.center().y() - ph / 2, pw, ph);
    // Maps fractions of the plug's box, with y running down, to painter coordinates.
    auto at = [&b](qreal x, qreal y) { return QPointF(b.left() + x * b.width(), b.top() + y * b.height()); };

    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const qreal prongW = 0.15 * b.width();
    for (qreal x : {0.22, 0.63}) {
        // The prongs reach down to 0.30 while the head starts at 0.27; the overlap leaves no
        // antialiased seam between them.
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
    // The cord starts at 0.80, just inside the head's lower edge at 0.82, for the same reason.
    p.drawRect(QRectF(at(0.40, 0.80), at(0.60, 1.0)));
}

// "battery.<bucket>[.bolt]" split into its parts; false for other names.
bool parseBatteryName(const QString& name, int* bucket, bool* bolt) {
    static const QString prefix = QStringLiteral("battery.");
    if (!name.startsWith(prefix)) return false;
    // The view points into name and is used only while name is alive. For "battery.75.bolt" it
    // holds "75.bolt" and, after the chop, "75".
    QStringView rest = QStringView(name).mid(prefix.size());
    *bolt = rest.endsWith(QLatin1String(".bolt"));
    if (*bolt) rest.chop(5);
    // Just these five buckets are accepted: "battery.60" fails and leaves *bucket as the caller
    // set it, though *bolt has already been written.
    for (int b : {0, 25, 50, 75, 100}) {
        if (rest == QString::number(b)) {
            *bucket = b;
            return true;
        }
    }
    return false;
}

// ---- the square tray glyph, in device pixels ----

// From this slot size up the glyph carries the level number, this share of the slot high.
constexpr int kDigitsFromSize = 20;
// A 22 pixel slot gives digits 14 pixels high.
constexpr qreal kDigitShare = 0.64;

// On mains power the bolt shows below 100 even when the battery is not charging; at 100 it needs
// charging to be true.
bool hasBolt(const BatteryGlyphState& state) {
    return state.present && (state.charging || (state.onAC && state.level < 100));
}

int batteryBucket(int level) {
    int bucket = 0;
    bool bolt = false;
    // Asks for the plain symbol name and reads the bucket back from it, so the tray glyph and the
    // wide image round levels the same way. If the name does not parse, the bucket stays 0 and the
    // battery is drawn empty.
    parseBatteryName(BatteryMenuChrome::batterySymbol(level, false, false, true), &bucket, &bolt);
    return bucket;
}

// The battery's outline for a battery `thickness` pixels across, and how far its nub stands out.
int batteryStroke(int thickness) {
    // At least one pixel; a battery 9 across gets a 1 pixel outline and, below, a 2 pixel nub.
    return std::max(1, static_cast<int>(std::lround(thickness / 8.0)));
}
int nubDepth(int thickness) {
    return std::max(1, static_cast<int>(std::lround(thickness / 5.0)));
}

// The bold face's digits as outlines at a large size, and the height of a flat-topped digit from
// its top to the baseline: that span is what gets mapped onto whole pixel rows.
struct DigitOutlines {
    // The defaults of height and widest are 1, not 0, because both are used as divisors when no
    // usable outline was found.
    std::array<QPainterPath, 10> paths;
    qreal top = 0; // above the baseline, so negative
    qreal height = 1;
    qreal widest = 1;
};

const DigitOutlines& digitOutlines() {
    // Built on first use and kept for the life of the process, so a later change of the interface
    // font is not picked up.
    static const DigitOutlines outlines = [] {
        DigitOutlines d;
        QFont font = ui::uiFont(13, QFont::Bold);
        font.setPixelSize(400);
        // Hinting would bend the outlines to the grid of the 400 pixel size, and they are scaled
        // to other sizes afterwards.
        font.setHintingPreference(QFont::PreferNoHinting);
        qreal widest = 0;
        for (int i = 0; i < 10; ++i) {
            d.paths.at(static_cast<std::size_t>(i)).addText(0, 0, font, QString::number(i));
            widest = std::max(widest, d.paths.at(static_cast<std::size_t>(i)).boundingRect().width());
        }
        // The 7's top is flat and its stem stands on the baseline.
        const QRectF seven = d.paths[7].boundingRect();
        if (seven.height() > 0 && widest > 0) {
            d.top = seven.top();
            // The baseline is at y = 0, so the negated top is the height above it.
            d.height = -seven.top();
            d.widest = widest;
        }
        return d;
    }();
    return outlines;
}

// The digits in equal cells across box, each scaled so that a flat digit spans exactly the box's
// rows and narrowed (never widened) to fit its cell.
void drawDigits(QPainter& p, const QRect& box, const QString& number, const QColor& color) {
    const DigitOutlines& d = digitOutlines();
    const int n = static_cast<int>(number.size());
    if (n == 0 || box.isEmpty()) return;
    // Must stay the same formula as the spacing in trayLayout(), which sized the box; then the
    // cells here come out as wide as the ones planned there.
    const int space = std::max(1, static_cast<int>(std::lround(box.height() * 0.08)));
    const qreal cell = (box.width() - (n - 1) * space) / static_cast<qreal>(n);
    const qreal ys = box.height() / d.height;
    // Height decides the scale and width can only reduce it, so digits in narrow cells keep their
    // full height.
    const qreal xs = std::min(ys, cell / d.widest);
    for (int i = 0; i < n; ++i) {
        const int digit = number.at(i).digitValue();
        // A character that is not a digit leaves its cell blank.
        if (digit < 0) continue;
        const QPainterPath& path = d.paths.at(static_cast<std::size_t>(digit));
        const QRectF ink = path.boundingRect();
        const qreal cellLeft = box.left() + i * (cell + space);
        QTransform t;
        // Centres the ink in its cell, ignoring the side bearings. As d.top is negative, the
        // baseline lands on the box's bottom edge. The scale set next is applied to the outline
        // before this shift, hence the factors xs and ys here.
        t.translate(cellLeft + (cell - ink.width() * xs) / 2 - ink.left() * xs, box.top() - d.top * ys);
        t.scale(xs, ys);
        p.fillPath(t.map(path), color);
    }
}

// A battery with its nub, every straight edge on the pixel grid. Lying, its nub is on the right
// and it fills from the left; upright, its nub is on top and it fills from the bottom.
void drawSnappedBattery(QPainter& p, const QRect& r, bool upright, int bucket, const QColor& color) {
    p.save();
    // Drawn lying down into length x thickness; an upright one is the same turned a quarter.
    int length = r.width();
    int thickness = r.height();
    if (upright) {
        std::swap(length, thickness);
        // The origin moves to the bottom left corner and x then points up, which puts the nub on
        // top and starts the fill at the bottom. QRect::bottom() is the last row inside, so the
        // edge is one further.
        p.translate(r.left(), r.bottom() + 1);
        p.rotate(-90);
    } else {
        p.translate(r.topLeft());
    }
    const int stroke = batteryStroke(thickness);
    const int nub = nubDepth(thickness);
    // Thickness and nub must differ by an even number: 9 across gives 4, raised to 5, which leaves
    // 2 pixels on either side.
    int nubAcross = static_cast<int>(std::lround(thickness * 0.45));
    if ((thickness - nubAcross) % 2 != 0) ++nubAcross; // centred on whole pixels
    const QRectF body(0, 0, length - nub, thickness);
    const qreal radius = std::min<qreal>(thickness * 0.22, 3.0 * stroke);
    QPainterPath outline;
    outline.addRoundedRect(body, radius, radius);
    outline.addRoundedRect(body.adjusted(stroke, stroke, -stroke, -stroke),
                           std::max<qreal>(0, radius - stroke), std::max<qreal>(0, radius - stroke));
    // Under the odd-even rule the inner rectangle is a hole, leaving a ring as wide as the stroke.
    outline.setFillRule(Qt::OddEvenFill);
    p.fillPath(outline, color);
    p.fillRect(QRectF(length - nub, (thickness - nubAcross) / 2.0, nub, nubAcross), color);

    const int pad = std::max(1, static_cast<int>(std::lround(thickness / 10.0)));
    // Stroke and pad are taken off on both sides, the nub from the length alone. A 16 by 9 battery
    // has stroke 1, nub 2 and pad 1, so 10 by 5 pixels can be filled.
    const QRect inner(stroke + pad, stroke + pad, length - nub - 2 * (stroke + pad),
                      thickness - 2 * (stroke + pad));
    if (bucket > 0 && !inner.isEmpty()) {
        // Snapped to whole pixels, with at least one for a bucket above 0: of 10 pixels, 25
        // percent is 2.5 and fills 3.
        const int filled = std::max(1, static_cast<int>(std::lround(inner.width() * bucket / 100.0)));
        p.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), color);
    }
    p.restore();
}

// Clears a ring round the mark on the battery's body, so the mark stands apart from the fill.
void clearAround(QPainter& p, const QPainterPath& mark, qreal width) {
    p.save();
    // Clear erases whatever the painter's target holds under the stroke, whatever the pen's
    // colour, so save and restore confine it to this one stroke.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.strokePath(mark, QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

void drawBolt(QPainter& p, const QRect& r, bool inside, const QColor& color) {
    const qreal height = r.height();
    // On the body one pixel is left free at either side. A 7x12 mark inside gives a bolt 5 wide; a
    // 4x7 mark beside the battery is used in full.
    const qreal width = std::min<qreal>(r.width() - (inside ? 2 : 0), std::max<qreal>(3, height * 0.62));
    const QRectF box(r.left() + (r.width() - width) / 2, r.top(), width, height);
    static constexpr std::array<QPointF, 6> kBolt{
        {{0.62, 0.00}, {0.00, 0.58}, {0.44, 0.58}, {0.36, 1.00}, {1.00, 0.40}, {0.56, 0.40}}};
    QPolygonF polygon;
    for (const QPointF& pt : kBolt)
        polygon << QPointF(box.left() + pt.x() * box.width(), box.top() + pt.y() * box.height());
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    if (inside) {
        // The ring stays off the battery's outline.
        p.save();
        p.setClipRect(r);
        // Half of the pen falls outside the bolt and forms the visible ring; the inner half is
        // painted over by the fill below.
        clearAround(p, path, std::max<qreal>(2, height / 6));
        p.restore();
    }
    p.fillPath(path, color);
}

// An exclamation mark: a bar and a dot, on whole pixels.
void drawLowMark(QPainter& p, const QRect& r, bool inside, const QColor& color) {
    // The upper bound is raised to 1 for an empty rectangle, because std::clamp needs its low
    // limit not to exceed its high one.
    const int bar = std::clamp(static_cast<int>(std::lround(r.height() * 0.2)), 1, std::max(1, r.width()));
    const int gap = std::max(1, static_cast<int>(std::lround(r.height() / 9.0)));
    const int left = r.left() + (r.width() - bar) / 2;
    // The dot is placed first, on the last rows, and the stem gets what is left above the gap, at
    // least one row. In a mark 12 high the bar is 2 and the gap 1, so the stem takes 9 rows and
    // the dot the last 2.
    const QRect dot(left, r.bottom() + 1 - bar, bar, bar);
    const QRect stem(left, r.top(), bar, std::max(1, dot.top() - gap - r.top()));
    if (inside) {
        p.save();
        p.setClipRect(r);
        // With Clear the black passed to fillRect has no effect on the result; the rectangles only
        // say where to erase.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        const int ring = std::max(1, bar / 2);
        p.fillRect(stem.adjusted(-ring, -ring, ring, ring), Qt::black);
        p.fillRect(dot.adjusted(-ring, -ring, ring, ring), Qt::black);
        p.restore();
    }
    p.fillRect(stem, color);
    p.fillRect(dot, color);
}

// Rings everything drawn with `radius` pixels of the halo colour, under the drawing.
void addHalo(QImage& img, const QColor& halo, int radius) {
    const QImage drawn = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = drawn.width();
    const int h = drawn.height();
    QImage ring(w, h, QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(ring.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int alpha = 0;
            // Takes the largest alpha in a square of 2 * radius + 1 pixels around x, y, cut off at
            // the image edges. With radius 1, an empty pixel beside an opaque one becomes opaque
            // halo, and soft edges give a soft halo. The cost grows with the square of the radius.
            for (int dy = std::max(0, y - radius); dy <= std::min(h - 1, y + radius); ++dy) {
                const auto* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(dy));
                for (int dx = std::max(0, x - radius); dx <= std::min(w - 1, x + radius); ++dx)
                    alpha = std::max(alpha, qAlpha(in[dx]));
            }
            QColor c = halo;
            c.setAlpha(alpha * halo.alpha() / 255);
            // The image format stores premultiplied colour, while QColor::rgba() does not.
            out[x] = qPremultiply(c.rgba());
        }
    }
    QPainter p(&ring);
    p.drawImage(0, 0, drawn);
    p.end();
    ring.setDevicePixelRatio(img.devicePixelRatio());
    img = ring;
}

} // namespace

// Picks the opposite end of the scale from the ink: near black round a light ink, near white round
// a dark one, split at lightness 128.
QColor GlyphInk::haloColor() const {
    return color.lightness() >= 128 ? QColor(0x10, 0x10, 0x12) : QColor(0xF8, 0xF8, 0xF8);
}

// The clues are tried from the most to the least specific: a valid colour given by the tray wins,
// then the colour scheme, then the desktop's window colour. An always dark panel overrides even a
// light scheme. With no clue left, the default ink is used with an outline, so it can be told
// apart from either kind of panel.
GlyphInk MenuBarBatteryIcon::inkFor(const InkClues& clues) {
    if (clues.trayForeground && clues.trayForeground->isValid()) return {*clues.trayForeground};
    const platform::ColorScheme scheme = clues.panelAlwaysDark ? platform::ColorScheme::dark : clues.scheme;
    if (scheme != platform::ColorScheme::noPreference || clues.desktopWindow.isValid())
        return {inkFor(scheme, clues.desktopWindow)};
    return {defaultInk(), true};
}

QColor MenuBarBatteryIcon::inkFor(platform::ColorScheme scheme, const QColor& desktopWindow) {
    switch (scheme) {
    case platform::ColorScheme::dark:
        return defaultInk();
    case platform::ColorScheme::light:
        return lightPanelInk();
    case platform::ColorScheme::noPreference:
        break;
    }
    // Reached without a stated scheme. A light window colour, lightness 128 or more, is taken as a
    // light panel; an invalid one says nothing and gives the default.
    if (!desktopWindow.isValid()) return defaultInk();
    return desktopWindow.lightness() >= 128 ? lightPanelInk() : defaultInk();
}

QString MenuBarBatteryIcon::wattsFigure(double watts) {
    // Not a number is not below 10, so it takes the whole-watt form; it shows as 0, never "nan".
    if (!std::isfinite(watts)) return QStringLiteral("0");
    const double w = std::clamp(watts, -kMaxWatts, kMaxWatts);
    // One decimal below 10 and none from 10 up, to keep the label short.
    return formatFixed(w, w < 10 ? 1 : 0);
}

QString MenuBarBatteryIcon::wattsText(double watts) {
    return wattsFigure(watts) + QLatin1Char('W');
}

// The cases are tested in order. Watts mode ignores the time and power source: "57% " and the
// watts, or the watts alone without a battery. Otherwise a missing battery reads "AC", and mains
// power without charging reads "80% AC" or "100% Full". Charging or running on battery appends the
// time: 125 minutes gives "57% 2h 05m", 45 gives "57% 45m". A time that is absent or outside 1 to
// 65534 is left out.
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
            // The minutes are padded to two digits, so 65 minutes is "1h 05m".
            text += QLatin1Char(' ') + QString::number(m / 60) + QStringLiteral("h ") +
                    QStringLiteral("%1").arg(m % 60, 2, 10, QLatin1Char('0')) + QLatin1Char('m');
        } else {
            text += QLatin1Char(' ') + QString::number(m) + QLatin1Char('m');
        }
    }
    return text;
}

// Longer labels get the smaller size: "57% AC" has 6 characters and takes 12.5, "57% 2h 05m" has
// 10 and takes 11.5.
qreal MenuBarBatteryIcon::labelFontPixelSize(const QString& label) {
    return label.size() <= 6 ? 12.5 : 11.5;
}

QFont MenuBarBatteryIcon::labelFont(qreal pixelSize) {
    QFont font = ui::uiFont(std::clamp(pixelSize, 1.0, 200.0), QFont::DemiBold);
    font.setKerning(true);
    return font;
}

// Uses the same font as drawText(), which layout() relies on when it reserves the width.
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

QSizeF MenuBarBatteryIcon::symbolNaturalSize(const QString& symbolName) {
    int bucket = 0;
    bool bolt = false;
    if (parseBatteryName(symbolName, &bucket, &bolt)) return kBatterySize;
    if (symbolName == QLatin1String("powerplug.fill")) return kPlugSize;
    // The default size counts as empty, which is how canDrawSymbol() recognises an unknown name.
    return {};
}

bool MenuBarBatteryIcon::canDrawSymbol(const QString& symbolName) {
    return !symbolNaturalSize(symbolName).isEmpty();
}

// Returns false and paints nothing for an unknown name. A name with a bolt also erases pixels
// inside rect, so the painter should be on a layer of its own if something lies behind the symbol.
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

MenuBarBatteryIcon::GlyphLayout MenuBarBatteryIcon::layout(const QString& symbolName, const QString& label) {
    GlyphLayout l;
    const QSizeF natural = symbolNaturalSize(symbolName);
    // The plug's natural 17x17 becomes a 22x17 box, in which drawPlug() centres it undistorted;
    // the battery keeps its 27x13.
    l.symbolBox =
        QSizeF(std::clamp<qreal>(natural.width(), 22, 34), std::clamp<qreal>(natural.height(), 13, 18));
    l.fontPixelSize = labelFontPixelSize(label);
    const QSizeF text = measureText(label, l.fontPixelSize);
    l.textWidth = text.width();
    l.textHeight = text.height();
    // The parts are left margin, symbol, gap, text, right margin and one spare unit. With the 27
    // wide battery and a text 40 wide this is 77.
    const qreal width = std::ceil(2 + l.symbolBox.width() + 5 + l.textWidth + 2 + 1);
    l.imageSize = QSize(static_cast<int>(std::min(width, kMaxImageWidth)), static_cast<int>(kImageHeight));
    // Positions are worked out from the bottom edge, as the glyph was designed, then flipped.
    const qreal symbolBottom = std::floor((kImageHeight - l.symbolBox.height()) / 2);
    // For the battery, 13 high, the space below is floor(3.5) = 3, so its top is at 20 - 3 - 13 =
    // 4.
    l.symbolRect = QRectF(QPointF(2, kImageHeight - symbolBottom - l.symbolBox.height()), l.symbolBox);
    const qreal textBottom = std::floor((kImageHeight - l.textHeight) / 2 - 0.5);
    // A text 15 high has floor(2.5 - 0.5) = 2 below it and starts at 3 from the top.
    l.textTopLeft = QPointF(2 + l.symbolBox.width() + 5, kImageHeight - textBottom - l.textHeight);
    return l;
}

MenuBarBatteryIcon::GlyphColors MenuBarBatteryIcon::colors(BatteryMenuChrome::BatteryTint tint,
                                                           const QColor& ink) {
    // The normal tint paints symbol and text in the ink and marks the result as a template; other
    // tints colour the symbol, with near-white text whatever the ink.
    if (tint == Tint::normal) return {ink, ink, true};
    QColor text(Qt::white);
    text.setAlphaF(0.92f);
    return {BatteryMenuChrome::tintColor(tint), text, false};
}

QImage MenuBarBatteryIcon::image(int level, bool charging, bool onAC, bool present, double packageWatts,
                                 std::optional<int> remainingMinutes, MenuBarDisplayMode::Value mode,
                                 const GlyphInk& ink, qreal devicePixelRatio, bool lowPower,
                                 int criticalPercent) {
    const QString text = label(level, charging, onAC, present, packageWatts, remainingMinutes, mode);
    const Tint tint =
        BatteryMenuChrome::batteryTint(level, charging, onAC, present, lowPower, criticalPercent);
    const GlyphColors c = colors(tint, ink.color);
    const QString symbol = BatteryMenuChrome::batterySymbol(level, charging, onAC, present);
    // A symbol name that cannot be drawn still gives a usable image, made of the label alone.
    if (!canDrawSymbol(symbol)) return textOnlyImage(text, c.text, c.isTemplate, devicePixelRatio);

    const GlyphLayout l = layout(symbol, text);
    QImage img = transparentImage(l.imageSize, devicePixelRatio);

    // The symbol goes through a layer of its own: its bolt clears part of the fill.
    QImage layer = transparentImage(l.symbolBox, img.devicePixelRatio());
    {
        // This painter lives in a scope of its own so that it has finished before the layer is
        // drawn into img.
        QPainter lp(&layer);
        drawSymbol(lp, symbol, QRectF(QPointF(0, 0), l.symbolBox), c.symbol);
    }
    QPainter p(&img);
    p.drawImage(l.symbolRect.topLeft(), layer);
    drawText(p, text, l.fontPixelSize, l.textTopLeft, c.text);
    p.end();
    if (ink.outline)
        addHalo(img, ink.haloColor(), std::max(1, static_cast<int>(std::lround(img.devicePixelRatio()))));
    // Set after the halo step, because addHalo() puts a new image in img's place and a text set
    // earlier would be lost.
    img.setText(QStringLiteral("template"), c.isTemplate ? QStringLiteral("1") : QStringLiteral("0"));
    return img;
}

QImage MenuBarBatteryIcon::textOnlyImage(const QString& label, const QColor& ink, bool isTemplate,
                                         qreal devicePixelRatio) {
    const QSizeF text = measureText(label, kTextOnlyPixelSize);
    // Leaves 4 units on either side of the text, up to the width limit.
    const qreal width = std::min(std::ceil(text.width() + 8), kMaxImageWidth);
    QImage img = transparentImage(QSizeF(width, kTextOnlyHeight), devicePixelRatio);
    QPainter p(&img);
    // Placed from the bottom, one unit above the edge: a text 14 high starts at 1.
    drawText(p, label, kTextOnlyPixelSize, QPointF(4, kTextOnlyHeight - 1 - text.height()), ink);
    p.end();
    img.setText(QStringLiteral("template"), isTemplate ? QStringLiteral("1") : QStringLiteral("0"));
    return img;
}

// These are the sizes offered to whoever asks the icon; other sizes can still be drawn.
QList<int> MenuBarBatteryIcon::trayIconSizes() {
    return {16, 20, 22, 24, 32, 48, 64};
}

MenuBarBatteryIcon::TrayLayout MenuBarBatteryIcon::trayLayout(int size, qreal devicePixelRatio,
                                                              const BatteryGlyphState& state) {
    TrayLayout l;
    // An asked size outside 8 to 512 is changed here, so l.pixels, not the argument, gives the
    // side of the image.
    size = std::clamp(size, 8, 512);
    const int px = std::max(1, static_cast<int>(std::lround(size * sanePixelRatio(devicePixelRatio))));
    l.pixels = px;
    // Without a battery the battery rectangle holds the plug, and mark and digits stay empty. At
    // 22 pixels the margin is 1 and the plug gets 20x20.
    if (!state.present) {
        const int margin = static_cast<int>(std::lround(px * 0.05));
        l.battery = QRect(margin, margin, px - 2 * margin, px - 2 * margin);
        return l;
    }
    const bool bolt = hasBolt(state);
    const bool low = state.tint() == Tint::critical;

    // Compares the logical size, not px: a 16 unit slot at ratio 2 has 32 pixels and still shows
    // no number.
    if (size < kDigitsFromSize) {
        // Upright in the whole square, its nub on top; the mark sits on the body.
        const int thickness = std::max(5, static_cast<int>(std::lround(px * 0.58)));
        // At 16 pixels the thickness is 9, giving a battery at x 3 over the full height. A mark
        // then lies inside the outline and below the nub, 7 wide and 12 high.
        l.battery = QRect((px - thickness) / 2, 0, thickness, px);
        if (bolt || low) {
            const int stroke = batteryStroke(thickness);
            const int nub = nubDepth(thickness);
            l.mark =
                QRect(l.battery.left() + stroke, nub + stroke, thickness - 2 * stroke, px - nub - 2 * stroke);
            l.markInside = true;
        }
        return l;
    }

    // The number takes the lower two thirds, the battery and its mark the band above it.
    const int digitHeight = static_cast<int>(std::lround(px * kDigitShare));
    const int gap = std::max(1, static_cast<int>(std::lround(px / 20.0)));
    // At 22 pixels the digits take 14 and the gap 1, leaving a band of 7. The battery is then 15
    // long.
    const int band = px - digitHeight - gap;
    const int batteryLength = std::min(px, static_cast<int>(std::lround(band * 2.1)));
    int markWidth = 0;
    if (bolt)
        markWidth = std::max(3, static_cast<int>(std::lround(band * 0.62)));
    else if (low)
        markWidth = std::max(2, static_cast<int>(std::lround(band * 0.34)));
    const int markGap = markWidth > 0 ? std::max(1, static_cast<int>(std::lround(band * 0.2))) : 0;
    // Mark, gap and battery are centred as one group. With a bolt at 22 pixels they are 4 + 1 + 15
    // = 20 wide and start at 1.
    const int left = std::max(0, (px - (markWidth + markGap + batteryLength)) / 2);
    if (markWidth > 0) l.mark = QRect(left, 0, markWidth, band);
    l.battery = QRect(left + markWidth + markGap, 0, batteryLength, band);

    // Clamping keeps the number to one to three digits without a sign; trayImage() clamps the
    // level in the same way before drawing it.
    const QString number = QString::number(std::clamp(state.level, 0, 100));
    l.digitCount = static_cast<int>(number.size());
    const DigitOutlines& outlines = digitOutlines();
    const int space = std::max(1, static_cast<int>(std::lround(digitHeight * 0.08)));
    int cell = static_cast<int>(std::lround(digitHeight * outlines.widest / outlines.height));
    // Three digits do not fit a square at this height: they are narrowed, never shortened.
    const int room = px - (l.digitCount - 1) * space;
    // At 22 pixels "100" has 22 - 2 = 20 pixels for three cells, so a cell is at most 6 wide;
    // drawDigits() squeezes the outlines to match.
    if (cell * l.digitCount > room) cell = room / l.digitCount;
    const int width = cell * l.digitCount + (l.digitCount - 1) * space;
    l.digits = QRect((px - width) / 2, px - digitHeight, width, digitHeight);
    return l;
}

QImage MenuBarBatteryIcon::trayImage(int size, const BatteryGlyphState& state, const GlyphInk& ink,
                                     qreal devicePixelRatio) {
    // Bounded before the layout and reused for the halo and the final image, so the three agree.
    const qreal dpr = sanePixelRatio(devicePixelRatio);
    const TrayLayout l = trayLayout(size, dpr, state);
    // Drawn in device pixels, so that every edge is placed on the pixel grid.
    QImage img(l.pixels, l.pixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const GlyphColors c = colors(state.tint(), ink.color);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        if (!state.present) {
            drawPlug(p, QRectF(l.battery), c.symbol);
        } else {
            const int bucket = batteryBucket(state.level);
            // Small slots are the ones without digits. The second test is needed for a battery
            // without a mark, where markInside stays false.
            const bool upright = l.markInside || l.digits.isEmpty();
            // The battery has to come before the mark, which erases a ring from it.
            drawSnappedBattery(p, l.battery, upright, bucket, c.symbol);
            if (!l.mark.isEmpty()) {
                if (state.tint() == Tint::critical)
                    drawLowMark(p, l.mark, l.markInside, c.symbol);
                else
                    drawBolt(p, l.mark, l.markInside, c.symbol);
            }
            // The number uses the plain ink even when a tint colours the battery and its mark.
            if (!l.digits.isEmpty())
                drawDigits(p, l.digits, QString::number(std::clamp(state.level, 0, 100)), ink.color);
        }
    }
    // The halo is about one logical pixel wide: 1 device pixel at ratio 1, 2 at ratio 1.5.
    if (ink.outline) addHalo(img, ink.haloColor(), std::max(1, static_cast<int>(std::lround(dpr))));
    // Set last, so that the painting and the halo above work in plain device pixels.
    img.setDevicePixelRatio(dpr);
    return img;
}

QIcon MenuBarBatteryIcon::trayIcon(const BatteryGlyphState& state, const GlyphInk& ink) {
    // QIcon takes ownership of the engine. Nothing is drawn until the icon is asked for a picture.
    return QIcon(new GlyphIconEngine(state, ink));
}

} // namespace tessal
