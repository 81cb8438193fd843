#pragma once

#include "base/Format.h"

#include "app/BatteryMenuChrome.h"
#include "base/Constants.h"
#include "platform/DesktopIntegration.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace tessal {

// Everything a square tray glyph is drawn from but the ink, so that equal states draw equal icons.
struct BatteryGlyphState {
    int level = 0;
    bool charging = false;
    bool onAC = false;
    bool present = false;
    bool lowPower = false;
    int criticalPercent = kCriticalBatteryPercentDefault;

    BatteryMenuChrome::BatteryTint tint() const {
        return BatteryMenuChrome::batteryTint(level, charging, onAC, present, lowPower, criticalPercent);
    }
    bool operator==(const BatteryGlyphState&) const = default;
};

// The menu-bar glyph: a battery symbol drawn by us (outline, nub, a fill that follows the level
// bucket, a bolt while charging or topping up, a plug without a battery) followed by a short label
// ("57% 2h 03m", "96% AC", "57% 7.2W"). Stateless; main thread only (fonts need the GUI thread).
//
// All sizes are logical pixels. The label is sized in fractional pixels (12.5, 11.5) and drawn in
// the bundled UI face through ui::drawText, which rasterises it at the exact size.
struct MenuBarBatteryIcon {
    // How the symbol and the label are coloured. A template glyph is drawn in the panel's own
    // foreground (the ink); a tinted one has its symbol in the tint's colour and white text.
    struct GlyphColors {
        QColor symbol;
        QColor text;
        bool isTemplate = true;
    };

    // Where the parts of a glyph image go, in logical pixels with the origin at the top left.
    struct GlyphLayout {
        QSizeF symbolBox; // the symbol's size clamped to 22...34 x 13...18
        qreal fontPixelSize = 0;
        qreal textWidth = 0;
        qreal textHeight = 0;
        QSize imageSize; // ceil(2 + symbol + 5 + text + 2 + 1) x 20
        QRectF symbolRect;
        QPointF textTopLeft;
    };

    // Light grey, the foreground of the dark panels most desktops use.
    static QColor defaultInk() { return QColor(0xE6, 0xE6, 0xE6); }
    // Near black, for light panels.
    static QColor lightPanelInk() { return QColor(0x1E, 0x1E, 0x20); }
    // The ink for the desktop's colour scheme; without a preference, the one that stands out on
    // the desktop's window colour.
    static QColor inkFor(platform::ColorScheme scheme, const QColor& desktopWindow);

    // The label beside the symbol. Numbers never follow the user's locale.
    static QString label(int level, bool charging, bool onAC, bool present, double packageWatts,
                         std::optional<int> remainingMinutes, MenuBarDisplayMode::Value mode);
    // "7.2W" below 10 W, "12W" from 10 W on (chosen on the unrounded value, so 9.96 gives "10.0W").
    // A value that is not finite shows "0W"; magnitudes are held to 99999 W.
    static QString wattsText(double watts);
    // The number of wattsText alone ("7.2", "12"), for every other place that shows the figure.
    static QString wattsFigure(double watts);

    // 12.5 for labels of up to 6 characters, else 11.5.
    static qreal labelFontPixelSize(const QString& label);
    // The bundled face, semibold, at the exact (fractional) pixel size.
    static QFont labelFont(qreal pixelSize);
    // Width and height of text at a fractional pixel size.
    static QSizeF measureText(const QString& text, qreal pixelSize);
    // Draws text with its line box's top left corner at topLeft.
    static void drawText(QPainter& painter, const QString& text, qreal pixelSize, const QPointF& topLeft,
                         const QColor& color);

    // The symbol's own size before clamping; an empty size for a name we cannot draw.
    static QSizeF symbolNaturalSize(const QString& symbolName);
    static bool canDrawSymbol(const QString& symbolName);
    static GlyphLayout layout(const QString& symbolName, const QString& label);

    static GlyphColors colors(BatteryMenuChrome::BatteryTint tint, const QColor& ink);

    // Symbol and label as one image 20 high; null only when nothing could be drawn. The image
    // carries devicePixelRatio; its logical size is layout().imageSize.
    static QImage image(int level, bool charging, bool onAC, bool present, double packageWatts,
                        std::optional<int> remainingMinutes, MenuBarDisplayMode::Value mode,
                        const QColor& ink, qreal devicePixelRatio, bool lowPower,
                        int criticalPercent = kCriticalBatteryPercentDefault);
    // The label alone, 16 high, when no symbol can be drawn: 12 px font at (4, 1) from the bottom.
    static QImage textOnlyImage(const QString& label, const QColor& ink = defaultInk(),
                                bool isTemplate = true, qreal devicePixelRatio = 1.0);

    // The symbol alone, fitted into rect, in one colour. Returns false for an unknown name.
    static bool drawSymbol(QPainter& painter, const QString& symbolName, const QRectF& rect,
                           const QColor& color);

    // Square icons for a system tray: the symbol (tinted) with the level number under it where it
    // is legible (22 px and up), at each of trayIconSizes().
    static QList<int> trayIconSizes();
    static QImage trayImage(int size, const BatteryGlyphState& state, const QColor& ink = defaultInk());
    static QIcon trayIcon(const BatteryGlyphState& state, const QColor& ink = defaultInk());
};

} // namespace tessal
